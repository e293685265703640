#include <regex>

#include "core/api/api_operations.hpp"
#include "core/api/api_values.hpp"
#include "core/common/time.hpp"
#include "core/journal/events_read.hpp"
#include "core/journal/type_rows.hpp"

namespace velun {
namespace {

bool isTrue(const Json& value) { return value == true || value == 1; }

// "2025-03-01" exactly; anything else is not a date here.
std::optional<std::string> dayParam(const Json& params, const char* key) {
  static const std::regex day(R"(\d{4}-\d{2}-\d{2})");
  auto text = apiText(params, key);
  if (!text || !std::regex_match(*text, day)) return std::nullopt;
  return text;
}

Json journal(Repository& repo, const Json& params, std::string_view) {
  const TimePoint now = repo.now();
  const std::string from = dayParam(params, "from").value_or(localDate(localTimeOnDay(now, 0, 0, -7)));
  const std::string to = dayParam(params, "to").value_or(localDate(localTimeOnDay(now, 0, 0, 1)));
  // The period's ends in the stored form, with the offset the diary writes now.
  const std::string stamp = localIsoTime(now);
  const std::string offset = stamp.substr(stamp.size() - 6);
  const std::string from_at = from + "T00:00:00" + offset;
  const std::string to_at = to + "T00:00:00" + offset;
  const bool with_test = apiFlag(params, "include_test");
  const std::string type = apiText(params, "type").value_or("");
  Json events = Json::array();
  for (const Row& event : listEvents(repo, from_at, to_at, with_test)) {
    if (!type.empty() && textOf(event, "type_code") != type) continue;
    Json entry = {{"id", event["id"]},
                  {"at", event["at"]},
                  {"type", memberOf(event, "type_code")},
                  {"item", memberOf(event, "item_name")},
                  {"amount", memberOf(event, "amount")},
                  {"amount_unit", memberOf(event, "amount_unit")},
                  {"value", memberOf(event, "value")},
                  {"data", memberOf(event, "data")},
                  {"quote", memberOf(event, "quote")},
                  {"note", memberOf(event, "note")},
                  {"from_photo", !memberOf(event, "attachment_id").is_null()},
                  {"created_by", memberOf(event, "created_by")},
                  {"test", isTrue(memberOf(event, "is_test"))}};
    if (!memberOf(event, "at_from").is_null()) entry["from"] = event["at_from"];
    if (const Json& assumed = memberOf(event, "assumed"); assumed.is_array() && !assumed.empty()) entry["assumed"] = assumed;
    if (!textOf(event, "origin").empty()) entry["origin"] = event["origin"];
    events.push_back(std::move(entry));
  }
  return {{"events", std::move(events)},
          {"hidden_test", with_test ? 0 : countTestEvents(repo, from_at, to_at)},
          {"note", with_test ? "тестовые включены (test: true)" : "тестовые скрыты; include_test=true — показать"}};
}

}  // namespace

std::vector<ApiOperation> journalApiOperations() {
  const ApiParam profile{"profile", "программа дневника: id, начало id или имя"};
  const ApiParam user_text{"user_text", "реплика пользователя, из которой взяты записи"};
  const ApiParam import_source{"import_source", "откуда перенесена история (вместо user_text)"};
  return {
      {"journal", "GET", "/journal", false,
       "Записи журнала за период: от from до to (YYYY-MM-DD, to не включается; по умолчанию последние 7 дней).",
       {profile, {"from", "YYYY-MM-DD"}, {"to", "YYYY-MM-DD, не включается"}, {"type", "код типа"},
        {"include_test", "true — с тестовыми"}},
       {}, journal},
      {"record_events", "POST", "/events", true,
       "Записать события по словам пользователя, по тем же правилам, что в чате (как инструмент record_events).",
       {profile, {"events", "массив записей"}, user_text, import_source,
        {"message_id", "отложенная реплика, которую разбираешь"}, {"test", "true — тестовые записи"}},
       {"events"}, apiNotYet("record_events")},
      {"fix_events", "POST", "/events/fix", true, "Исправить записи (как инструмент fix_events).",
       {profile, {"fixes", "массив правок"}, user_text, import_source}, {"fixes"}, apiNotYet("fix_events")},
      {"delete_events", "POST", "/events/delete", true, "Удалить записи по словам пользователя.",
       {profile, {"ids", "id записей или их начала"}, {"quote", "цитата"}, user_text, import_source}, {"ids", "quote"},
       apiNotYet("delete_events")},
  };
}

}  // namespace velun
