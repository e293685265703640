/*
 * Lets a program outside the application list, set and cancel reminders. The table at the end ties
 * each method and path to a handler. Listing reads the reminder rows itself, while setting and
 * cancelling go through runApiTool and pass on the message the tool produced.
 */
#include "core/api/api_operations.hpp"
#include "core/api/api_tools.hpp"
#include "core/api/api_values.hpp"
#include "core/journal/type_rows.hpp"
#include "core/reminders/reminders.hpp"

namespace velun {
namespace {

Json remindersOp(Repository& repo, const Json& params, std::string_view) {
  const std::string status = apiText(params, "status").value_or("");
  // Only the exact words "done" and "cancelled" select by status. A missing status or any other
  // text, such as "Done", falls back to the bell list without an error.
  const Rows rows = status == "done" || status == "cancelled" ? listReminders(repo, status) : listBellReminders(repo);
  Json list = Json::array();
  for (const Row& reminder : rows) {
    list.push_back({{"id", reminder["id"]},
                    {"at", memberOf(reminder, "at")},
                    {"text", memberOf(reminder, "text")},
                    {"repeat", memberOf(reminder, "repeat")},
                    {"status", memberOf(reminder, "status")},
                    {"missed", isMissed(reminder)},
                    {"fired_at", memberOf(reminder, "fired_at")},
                    {"created_by", memberOf(reminder, "created_by")}});
  }
  return list;
}

Json remindOp(Repository& repo, const Json& params, std::string_view) {
  const ToolResult result = runApiTool(repo, "remind", params, {});
  // The new reminder's id comes from the tool result's extra data, since content holds only the
  // message text.
  return {{"id", memberOf(result.extra, "reminderId")}, {"message", result.content}};
}

Json cancelReminderOp(Repository& repo, const Json& params, std::string_view) {
  // The 404 is passed here and not in remindOp, which leaves that argument at its default.
  return {{"message", runApiTool(repo, "cancel_reminder", params, {}, 404).content}};
}

}  // namespace

std::vector<ApiOperation> reminderApiOperations() {
  return {
      {"reminders", "GET", "/reminders", false, "Напоминания: ждущие и прозвеневшие (или done / cancelled).",
       {{"status", "done или cancelled"}}, {}, remindersOp},
      {"remind", "POST", "/reminders", true, "Поставить напоминание (как инструмент remind).",
       {{"text", "о чём"}, {"at", "когда"}, {"repeat", "повтор"}}, {"text"}, remindOp},
      {"cancel_reminder", "POST", "/reminders/cancel", true, "Снять или отметить выполненным напоминание.",
       {{"id", "напоминание"}, {"done", "true — выполнено"}}, {"id"}, cancelReminderOp},
  };
}

}  // namespace velun
