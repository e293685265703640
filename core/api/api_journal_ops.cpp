#include "core/api/api_operations.hpp"

namespace velun {

std::vector<ApiOperation> journalApiOperations() {
  const ApiParam profile{"profile", "программа дневника: id, начало id или имя"};
  const ApiParam user_text{"user_text", "реплика пользователя, из которой взяты записи"};
  const ApiParam import_source{"import_source", "откуда перенесена история (вместо user_text)"};
  return {
      {"journal", "GET", "/journal", false,
       "Записи журнала за период: от from до to (YYYY-MM-DD, to не включается; по умолчанию последние 7 дней).",
       {profile, {"from", "YYYY-MM-DD"}, {"to", "YYYY-MM-DD, не включается"}, {"type", "код типа"},
        {"include_test", "true — с тестовыми"}},
       {}, apiNotYet("journal")},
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
