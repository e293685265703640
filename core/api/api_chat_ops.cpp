#include "core/api/api_operations.hpp"

namespace velun {

std::vector<ApiOperation> chatApiOperations() {
  const ApiParam ids{"ids", "id реплик или их начала: массив или через запятую"};
  return {
      {"chat", "GET", "/chat", false,
       "Чат приложения. Хранится весь (ничего не удаляется); session=true — только текущая сессия, как её видит ИИ "
       "чата (после последней «новой сессии»/«сжать», с сжатым содержанием). role: user | assistant | session "
       "(граница сессии). pending: true — реплика ещё не разобрана (ИИ был недоступен), см. pending_messages.",
       {{"limit", "сколько сообщений, до 500 (по умолчанию 50)"}, {"session", "true — текущая сессия"},
        {"include_test", "true — с тестовыми"}},
       {}, apiNotYet("chat")},
      {"pending_messages", "GET", "/chat/pending", false, "Неразобранные и отложенные реплики.", {}, {},
       apiNotYet("pending_messages")},
      {"parse_pending", "POST", "/chat/pending/parse", true, "Разобрать отложенные реплики ИИ приложения.", {ids}, {},
       apiNotYet("parse_pending")},
      {"mark_parsed", "POST", "/chat/pending/done", true, "Отметить реплики разобранными (после record_events).",
       {ids, {"reply", "ответ, который добавить в чат"}}, {"ids"}, apiNotYet("mark_parsed")},
      {"stream_log", "GET", "/stream_log", false, "Журнал запросов к модели.",
       {{"id", "запрос по id"}, {"message", "все запросы по реплике"}, {"limit", "сколько (по умолчанию 50)"}}, {},
       apiNotYet("stream_log")},
  };
}

}  // namespace velun
