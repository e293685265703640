#include "core/api/api_operations.hpp"

namespace velun {

std::vector<ApiOperation> reminderApiOperations() {
  return {
      {"reminders", "GET", "/reminders", false, "Напоминания: ждущие и прозвеневшие (или done / cancelled).",
       {{"status", "done или cancelled"}}, {}, apiNotYet("reminders")},
      {"remind", "POST", "/reminders", true, "Поставить напоминание (как инструмент remind).",
       {{"text", "о чём"}, {"at", "когда"}, {"repeat", "повтор"}}, {"text"}, apiNotYet("remind")},
      {"cancel_reminder", "POST", "/reminders/cancel", true, "Снять или отметить выполненным напоминание.",
       {{"id", "напоминание"}, {"done", "true — выполнено"}}, {"id"}, apiNotYet("cancel_reminder")},
  };
}

}  // namespace velun
