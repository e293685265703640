/*
 * Turns stored messages, their records and the usage saved with each answer into the JSON that the
 * chat screen draws. chatView loads the messages once, fetches the records of the user and quick
 * messages together, then walks the messages in order while AnswerRecords remembers which replies
 * the next answer speaks for. An answer's destinations come from two sources: the records as they
 * stand now, and the dest object that runTurn stored with the message. Smaller functions beside it
 * give chips for records, cards for proposed types, the cost sentence and the note about a missing
 * connection.
 */
#include "core/assistant/chat_view.hpp"

#include <algorithm>
#include <map>

#include "core/assistant/chat_presets.hpp"
#include "core/assistant/connection_settings.hpp"
#include "core/common/chat_markdown.hpp"
#include "core/common/json_read.hpp"
#include "core/common/text.hpp"
#include "core/common/time.hpp"
#include "core/journal/documents.hpp"
#include "core/journal/event_line.hpp"
#include "core/journal/events_read.hpp"
#include "core/journal/journal_view.hpp"
#include "core/journal/type_rows.hpp"
#include "core/journal/types.hpp"
#include "core/journal/versions_view.hpp"
#include "core/storage/chat_messages.hpp"

namespace velun {
namespace {

// chipText hands both lengths to cutText, and chip compares with the longer one: a text of 48
// characters has no title, one of 49 carries its full wording there.
constexpr size_t kChipLength = 46;
constexpr size_t kChipLongest = 48;

using TypesById = std::map<std::string, Row>;

TypesById typesById(const Repository& repo) {
  TypesById types;
  for (Row& type : loadTypes(repo, true)) {
    const std::string id = textOf(type, "id");  // read before the move: the right side is evaluated first
    types[id] = std::move(type);
  }
  return types;
}

// Takes the stored text of a JSON value; a null column or a value that is not an object gives an
// empty object, so callers can read keys with defaults and need no checks.
Json parsedObject(const Json& text) {
  if (!text.is_string()) return Json::object();
  Json value = parseJson(text.get<std::string>());
  return value.is_object() ? value : Json::object();
}

// A record whose type is not in the map is shown by the type name it carries, without its values.
std::string lineOf(const Row& event, const TypesById& types) {
  const auto type = types.find(textOf(event, "type_id"));
  return type == types.end() ? textOf(event, "type_name") : eventLine(event, type->second);
}

Json chip(std::string text, const Json& open = nullptr) {
  Json made = {{"text", chipText(text)}};
  if (utf8Length(text) > kChipLongest) made["title"] = std::move(text);
  if (!open.is_null()) made["open"] = open;
  return made;
}

// Only a string item_id makes a target; the null returned otherwise tells chip to leave out the
// open key.
Json itemTarget(const Row& event) {
  const Json& item = event.contains("item_id") ? event["item_id"] : Json();
  return item.is_string() ? Json{{"kind", "item"}, {"id", item}} : Json();
}

// Keeps the strings and drops everything else, so callers may take each element as a string
// unchecked; a value that is not an array, null included, gives an empty list.
Json textsOf(const Json& values) {
  Json texts = Json::array();
  if (!values.is_array()) return texts;
  for (const auto& value : values) {
    if (value.is_string()) texts.push_back(value);
  }
  return texts;
}

// "HH:MM" of a record, with its day ("вчера 22:30") when it lies on another day than the message it is
// shown under.
std::string whenOf(const Json& at, TimePoint message_at, TimePoint now) {
  const auto time = at.is_string() ? parseIsoTime(at.get<std::string>()) : std::nullopt;
  if (!time) return "";
  const std::string clock = clockTime(*time);
  // The message's day decides whether a day is shown, while now decides how it is worded. A 22:30
  // record under a message sent the next morning always gets its day, and opening the chat later
  // changes only the word.
  return calendarDaysBetween(message_at, *time) == 0 ? clock : dayWord(*time, now) + " " + clock;
}

// "✓ {HH:MM} {text}" under an answer; "+ из фото" for values read from an attachment.
Json journalChip(const Row& event, const TypesById& types, TimePoint message_at, TimePoint now) {
  std::string text = whenOf(event["at"], message_at, now) + " " + lineOf(event, types);
  Json made = chip("✓ " + text, itemTarget(event));
  if (event.contains("attachment_id") && event["attachment_id"].is_string()) made["photo"] = "из фото";
  return made;
}

// A change the answer made to the journal, said whole: cut, it would lose what changed.
Json changeChip(const char* kind, std::string text) { return {{"text", std::move(text)}, {"kind", kind}}; }

// Splits at spaces only and skips the empty pieces, so two spaces in a row still separate just two
// words: at the second space end equals start and nothing is added. After the last space find
// returns npos, which min turns into the text's length.
std::vector<std::string> wordsOf(const std::string& text) {
  std::vector<std::string> words;
  for (size_t start = 0; start < text.size();) {
    const size_t end = std::min(text.find(' ', start), text.size());
    if (end > start) words.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return words;
}

// "исправлено: 07:00 сахар 6,2 → 7,1": what both versions share is said once, then the old and the new rest.
std::string fixedText(const std::string& before, const std::string& after) {
  const std::vector<std::string> old_words = wordsOf(before);
  const std::vector<std::string> new_words = wordsOf(after);
  // Only the common beginning is shared. «07:00 сахар 6,2» against «08:00 сахар 6,2» differs in
  // the first word, so shared stays 0 and both versions appear in full; «сахар 6,2» against «сахар
  // 6,2 утром» shares two words and reads «сахар 6,2 — → утром».
  size_t shared = 0;
  while (shared < old_words.size() && shared < new_words.size() && old_words[shared] == new_words[shared]) ++shared;
  // Two versions can read the same when the change lies outside the line; then the line is said
  // once, without an arrow.
  if (shared == old_words.size() && shared == new_words.size()) return "исправлено: " + after;
  const auto part = [](const std::vector<std::string>& words, size_t from, size_t to) {
    std::vector<std::string> picked(words.begin() + static_cast<long>(from), words.begin() + static_cast<long>(to));
    return joinText(picked, " ");
  };
  const std::string head = part(new_words, 0, shared);
  const std::string old_rest = part(old_words, shared, old_words.size());
  const std::string new_rest = part(new_words, shared, new_words.size());
  return "исправлено: " + (head.empty() ? "" : head + " ") + (old_rest.empty() ? "—" : old_rest) + " → " +
         (new_rest.empty() ? "—" : new_rest);
}

// The journal line of an answer: records its replies hold now, then what it corrected, deleted and was refused.
Json journalLine(const Json& dest, const Rows& events, const TypesById& types, TimePoint message_at, TimePoint now) {
  const Json fixed = dest.value("fixed", Json::array());
  const auto whenText = [&](const Json& version) {
    const std::string when = whenOf(version.value("at", Json()), message_at, now);
    return (when.empty() ? "" : when + " ") + version.value("line", "");
  };
  Json chips = Json::array();
  for (const Row& event : events) {
    // A corrected record is said once, as the correction.
    const bool corrected =
        std::any_of(fixed.begin(), fixed.end(), [&](const Json& fix) { return fix["id"] == event["id"]; });
    if (!corrected) chips.push_back(journalChip(event, types, message_at, now));
  }
  for (const auto& fix : fixed) {
    chips.push_back(changeChip("fixed", fixedText(whenText(fix.value("before", Json::object())),
                                                  whenText(fix.value("after", Json::object())))));
  }
  for (const auto& gone : dest.value("deleted", Json::array())) {
    const std::string when = whenOf(gone.value("at", Json()), message_at, now);
    chips.push_back(changeChip("deleted", "удалено: " + gone.value("line", "") + (when.empty() ? "" : " " + when)));
  }
  for (const auto& text : textsOf(dest.value("refused", Json()))) {
    chips.push_back(changeChip("refused", "не записано: " + text.get<std::string>()));
  }
  // An answer with no records and an empty dest gets no journal line at all. If dest holds
  // anything, such as a new item, the line stays and its note says that nothing was recorded.
  if (chips.empty() && dest.empty()) return nullptr;
  Json line = {{"label", "Журнал"}, {"chips", chips}};
  if (chips.empty()) line["note"] = "— ничего не записано";
  // The offer to record a meal appears only when there are no records, and only for the first new
  // item; the trailing space leaves the text ready to be continued.
  if (events.empty()) {
    for (const auto& item : dest.value("items", Json::array())) {
      if (item.value("isNew", false)) {
        line["ate"] = {{"label", "съел?"}, {"text", "Съел " + item.value("name", "") + " "}};
        break;
      }
    }
  }
  return line;
}

// The ids go out in one call and the rows are grouped afterwards, keeping their order within each
// message. Messages without records have no entry, so lookups must allow for a miss.
std::map<std::string, Rows> eventsOfMessages(const Repository& repo, const std::vector<std::string>& ids) {
  std::map<std::string, Rows> by_message;
  for (Row& event : eventsByMessages(repo, ids)) {
    const std::string message = textOf(event, "message_id");
    by_message[message].push_back(std::move(event));
  }
  return by_message;
}

void addLine(Json& lines, const char* label, Json chips) {
  if (!chips.empty()) lines.push_back({{"label", label}, {"chips", std::move(chips)}});
}

// The destinations block of an answer: where what the person said went.
Json destinationLines(const Json& dest, const Rows& events, const TypesById& types, TimePoint message_at,
                      TimePoint now) {
  Json lines = Json::array();
  // Added directly and not through addLine, which would drop a journal line that has a note but no
  // chips.
  if (Json journal = journalLine(dest, events, types, message_at, now); !journal.is_null()) lines.push_back(journal);

  Json items = Json::array();
  for (const auto& item : dest.value("items", Json::array())) {
    const std::string name = item.value("name", "");
    const Json open = item.contains("id") ? Json{{"kind", "item"}, {"id", item["id"]}} : Json();
    items.push_back(chip((item.value("isNew", false) ? "+ " : "изм. ") + name, open));
  }
  addLine(lines, "Справочник", items);

  Json scans = Json::array();
  for (const auto& scan : dest.value("scans", Json::array())) {
    scans.push_back(chip("скан: " + scan.value("title", ""), {{"kind", "document"}}));
  }
  addLine(lines, "Документы", scans);

  Json reminders = Json::array();
  for (const auto& reminder : dest.value("reminders", Json::array())) {
    reminders.push_back(chip("⏰ " + clockTime(reminder.value("at", "")) + " " + reminder.value("text", "")));
  }
  for (const auto& text : textsOf(dest.value("remindersClosed", Json()))) {
    reminders.push_back(chip("закрыто: " + text.get<std::string>()));
  }
  addLine(lines, "Напоминания", reminders);

  Json versions = Json::array();
  for (const auto& version : dest.value("hypotheses", Json::array())) {
    // The status in words: a code such as "testing" means nothing to the person.
    const std::string status = toLowerText(hypothesisStatusLabel(version.value("status", "")));
    versions.push_back(chip((version.value("isNew", false) ? "+ " : "") + version.value("title", "") +
                            (status.empty() ? "" : " · " + status)));
  }
  if (dest.value("predictions", 0) > 0) versions.push_back(chip("прогнозов: " + std::to_string(dest.value("predictions", 0))));
  addLine(lines, "Версии", versions);

  Json rules = Json::array();
  for (const auto& text : textsOf(dest.value("rules", Json()))) rules.push_back(chip("+ " + text.get<std::string>()));
  addLine(lines, "Правила", rules);

  Json measures = Json::array();
  for (const auto& name : textsOf(dest.value("measures", Json()))) measures.push_back(chip(name.get<std::string>()));
  addLine(lines, "Меры", measures);

  Json profile = Json::array();
  for (const auto& text : textsOf(dest.value("profile", Json()))) {
    profile.push_back(chip(text.get<std::string>(), {{"kind", "person"}}));
  }
  addLine(lines, "Профиль", profile);
  return lines;
}

// Accepts two shapes: a bare query string or an object with a query key. Empty queries are
// skipped, and the title is set on each chip, long or short, because its wording differs from the
// chip's own.
Json searchChips(const Json& searches) {
  Json chips = Json::array();
  if (!searches.is_array()) return chips;
  for (const auto& search : searches) {
    const std::string query = search.is_string() ? search.get<std::string>() : search.value("query", "");
    if (query.empty()) continue;
    chips.push_back({{"text", chipText("поиск: " + query)}, {"title", "Искал в интернете: " + query}});
  }
  return chips;
}

Json attachmentViews(const Repository& repo, const std::string& message_id) {
  Json views = Json::array();
  for (const Row& file : attachmentsByMessage(repo, message_id)) {
    const std::string mime = textOf(file, "mime");
    const std::string data = textOf(file, "data");
    const std::string title = textOf(file, "title");
    // Only image data addresses reach an <img>; anything else is named, never loaded.
    if (mime.starts_with("image/") && data.starts_with("data:image/")) {
      views.push_back({{"id", file["id"]}, {"image", data}, {"title", title}});
    } else {
      views.push_back({{"id", file["id"]}, {"label", "PDF · " + title}, {"title", title}});
    }
  }
  return views;
}

// The parse tag and the test tag are independent, so a test reply that still waits gets both. A
// reply with any other status, parsed ones included, has no parse tag.
Json userTags(const Row& message) {
  Json tags = Json::array();
  const std::string status = textOf(message, "parse_status");
  if (status == "pending") {
    Json tag = {{"text", "ждёт разбора"}, {"kind", "pending"}};
    const std::string error = textOf(message, "parse_error");
    if (!error.empty()) tag["title"] = "Последняя попытка: " + error;
    tags.push_back(tag);
  } else if (status == "deferred") {
    tags.push_back({{"text", "отложено"},
                    {"kind", "deferred"},
                    {"title", "Отложено без ИИ — разберётся по кнопке «Разобрать сейчас» или внешней программой через локальный API"}});
  }
  if (flagOf(message, "is_test")) tags.push_back({{"text", "тест"}, {"kind", "test"}});
  return tags;
}

// Only money the gateway reported: a turn without a reported cost counts 0 and shows none.
Json moneyOf(const Json& cost) {
  return cost.is_number() && cost.get<double>() > 0 ? Json(formatRubles(cost.get<double>())) : Json();
}

// Which messages' records an answer shows: replies parsed later (`done`) since the previous answer and
// the last reply parsed in its own turn; a session mark starts over.
class AnswerRecords {
 public:
  // Has to be called for each message in chat order, before take for an answer. Pending and
  // deferred replies leave no trace, and other roles change nothing. With reply A parsed later
  // ("done") and reply B with an empty status ahead of an answer, take returns A and then B.
  void see(const Row& message) {
    const std::string role = textOf(message, "role");
    if (role == "session") {
      clear();
    } else if (role == "user") {
      const std::string status = textOf(message, "parse_status");
      if (status == "done") done_.push_back(textOf(message, "id"));
      if (status.empty()) own_ = textOf(message, "id");
    }
  }
  // Empties the state, so a reply's records are shown under one answer only. clear runs even after
  // the move because a moved-from vector has no promised contents.
  std::vector<std::string> take() {
    std::vector<std::string> ids = std::move(done_);
    if (!own_.empty()) ids.push_back(own_);
    clear();
    return ids;
  }

 private:
  void clear() {
    done_.clear();
    own_.clear();
  }
  std::vector<std::string> done_;
  std::string own_;
};

// Commands from the presets come first and win: a built-in with exactly the same name is left out,
// so a preset called «отчёт» replaces the report action. A preset that names no kind inserts its
// text.
Json commandsOf(const Json& presets, const std::string& doc_title) {
  Json commands = Json::array();
  std::vector<std::string> own;
  for (const auto& command : presets.value("commands", Json::array())) {
    const std::string name = command.value("name", "");
    own.push_back(name);
    commands.push_back({{"name", name},
                        {"description", command.value("desc", "")},
                        {"kind", command.value("kind", "insert")},
                        {"text", command.value("text", "")}});
  }
  const std::string document = doc_title.empty() ? "Открыть главный документ программы" : "Открыть «" + doc_title + "»";
  // Each run command carries an action for the screen to carry out, each insert command the text
  // to put in; only the new session asks for confirmation.
  const Json builtins = Json::array({
      {{"name", "новая"},
       {"description", "Новая сессия — модель забудет переписку (журнал и документы останутся)"},
       {"kind", "run"},
       {"action", "new"},
       {"confirm", "Новая сессия: модель забудет переписку. Журнал, документы и версии останутся. Начать?"}},
      {{"name", "сжать"}, {"description", "Сжать разговор в краткое содержание"}, {"kind", "run"}, {"action", "compact"}},
      {{"name", "модель"}, {"description", "Сменить модель для чата"}, {"kind", "run"}, {"action", "model"}},
      {{"name", "прогноз"}, {"description", "Поставить прогноз до замера"}, {"kind", "insert"},
       {"text", "Поставь прогноз до замера: "}},
      {{"name", "напомни"}, {"description", "Напоминание через 30 минут"}, {"kind", "insert"},
       {"text", "Напомни через 30 минут: "}},
      {{"name", "версии"}, {"description", "Что сейчас проверяется, прогнозы"}, {"kind", "run"}, {"action", "versions"}},
      {{"name", "документ"}, {"description", document}, {"kind", "run"}, {"action", "document"}},
      {{"name", "отчёт"}, {"description", "Отчёт за сегодня"}, {"kind", "run"}, {"action", "report"}},
      {{"name", "синхр"}, {"description", "Синхронизировать сейчас"}, {"kind", "run"}, {"action", "sync"}},
      {{"name", "отложить"}, {"description", "Сохранить реплику без ИИ — разобрать потом"}, {"kind", "insert"},
       {"text", "/отложить "}},
      {{"name", "разобрать"},
       {"description", "Разобрать отложенные реплики (ИИ был недоступен) — с любого устройства"},
       {"kind", "run"},
       {"action", "parse"}},
      {{"name", "тест"}, {"description", "Режим теста — включить или выключить"}, {"kind", "run"}, {"action", "test"}},
      {{"name", "цена"}, {"description", "Сколько стоила сессия и сегодняшний день"}, {"kind", "run"}, {"action", "costs"}},
  });
  for (const auto& command : builtins) {
    if (std::find(own.begin(), own.end(), command["name"].get<std::string>()) == own.end()) commands.push_back(command);
  }
  return commands;
}

// Counts the profile's test messages that are not deleted, whatever their age, so the number can
// exceed what the query limit would show.
long long hiddenTestMessages(const Repository& repo) {
  return repo.db()
      .scalar("SELECT count(*) FROM messages WHERE profile_id = ? AND deleted = 0 AND is_test = 1", {repo.profileId()})
      .get<long long>();
}

}  // namespace

std::string chipText(std::string_view text) {
  return cutText(text, kChipLongest, kChipLength);
}

// Unlike the chips under an answer, these carry no time and no photo mark, so no message time is
// needed.
Json recordChips(const Repository& repo, const Rows& events) {
  const TypesById types = typesById(repo);
  Json chips = Json::array();
  for (const Row& event : events) chips.push_back(chip("✓ " + lineOf(event, types), itemTarget(event)));
  return chips;
}

Json proposalCards(const Json& proposals) {
  Json cards = Json::array();
  if (!proposals.is_array()) return cards;
  for (const auto& proposal : proposals) {
    // Entries that are not objects are skipped rather than failing the whole list; the fields
    // below are read just as tolerantly.
    if (!proposal.is_object()) continue;
    std::vector<std::string> names;
    const Json fields = proposal.value("fields", Json::array());
    for (const auto& field : fields.is_array() ? fields : Json::array()) {
      if (field.is_object()) names.push_back(textOf(field, "name"));
    }
    cards.push_back({{"title", "ИИ предлагает новый тип"},
                     {"text", "«" + textOf(proposal, "name") + "» — " + textOf(proposal, "reason")},
                     {"fields", "Поля: " + joinText(names, ", ")},
                     {"proposal", proposal}});
  }
  return cards;
}

// The three numbers default to zero, so missing statistics read as no replies and no cost. The
// word after the count changes with the number, as Russian requires.
std::string costsText(const Repository& repo) {
  const Json stats = sessionStats(repo);
  const long long replies = stats.value("n", 0LL);
  return "Сессия: " + std::to_string(replies) + " " + std::string(pluralRu(replies, "реплика", "реплики", "реплик")) +
         ", " + formatRubles(stats.value("cost", 0.0)) +
         ". Сегодня всего: " + formatRubles(stats.value("today", 0.0)) + ".";
}

// Without an address and key nothing reaches a model: a newcomer is told so, with the way to fix it.
Json connectionNote(const Repository& repo) {
  if (connectionSetUp(repo)) return nullptr;
  return {{"text", "ИИ не подключён — реплики сохраняются и ждут разбора."}, {"link", "Подключение ИИ"}};
}

Json chatView(Repository& repo, const ChatViewQuery& query) {
  // Either test mode or the query's flag brings test messages in; the same two values later decide
  // the test note.
  const bool with_test = repo.testMode() || query.showTest;
  const Rows messages = listMessages(repo, query.limit, with_test);
  const TypesById types = typesById(repo);

  std::vector<std::string> with_records;
  for (const Row& message : messages) {
    // Records are looked up for user and quick messages, so only these ids are asked for;
    // assistant rows borrow the records of the replies before them.
    const std::string role = textOf(message, "role");
    if (role == "user" || role == "quick") with_records.push_back(textOf(message, "id"));
  }
  const auto records = eventsOfMessages(repo, with_records);
  const auto recordsOf = [&](const std::string& id) -> const Rows& {
    // Returned by reference, so the empty result has to outlive the call; a local one would
    // dangle.
    static const Rows none;
    const auto found = records.find(id);
    return found == records.end() ? none : found->second;
  };

  Json rows = Json::array();
  AnswerRecords answer_records;
  for (const Row& message : messages) {
    const std::string id = textOf(message, "id");
    const std::string role = textOf(message, "role");
    const std::string time = clockTime(textOf(message, "at"));
    // Called before the role is handled: a session mark thereby clears what earlier replies left,
    // and an assistant row finds the replies above it already noted.
    answer_records.see(message);
    Json row = {{"id", id}, {"role", role}, {"time", time}};
    if (role == "session") {
      const Json usage = parsedObject(message["usage"]);
      // assembleFromSnapshot tests the session's mark for the same kind and passes its text to the
      // model, so the summary shown here is the one the model is given.
      const bool compact = usage.value("kind", "") == "compact";
      row["label"] = (compact ? "разговор сжат" : "новая сессия") + std::string(" · ") + time;
      if (compact) {
        row["summaryTitle"] = "что модель помнит из прежнего разговора";
        row["summary"] = textOf(message, "text");
      }
    } else if (role == "quick") {
      row["text"] = textOf(message, "text");
      row["meta"] = "кнопкой · " + time;
      Json chips = Json::array();
      for (const Row& event : recordsOf(id)) chips.push_back(chip("✓ " + lineOf(event, types), itemTarget(event)));
      // A press stays undoable for as long as the chat shows it, not only while the bar's notice lasts.
      row["remove"] = {{"label", "удалить"},
                       {"confirm", "Удалить нажатие «" + textOf(message, "text") + "» в " + time +
                                       (chips.empty() ? "?" : " вместе с его записями?")}};
      row["chips"] = chips;
    } else if (role == "user") {
      const std::string text = textOf(message, "text");
      // «(вложение)» is compared exactly and becomes null, so a reply of files alone shows no
      // words.
      row["text"] = text == "(вложение)" ? Json() : Json(text);
      row["attachments"] = attachmentViews(repo, id);
      row["tags"] = userTags(message);
    } else if (role == "assistant") {
      Rows events;
      for (const auto& source : answer_records.take()) {
        for (const Row& event : recordsOf(source)) events.push_back(event);
      }
      // Records of several replies are merged here, so they need sorting by time. An unreadable
      // time parses to an empty optional, which compares below every real time and puts that
      // record first.
      std::sort(events.begin(), events.end(), [](const Row& a, const Row& b) {
        return parseIsoTime(textOf(a, "at")) < parseIsoTime(textOf(b, "at"));
      });
      const Json usage = parsedObject(message["usage"]);
      const TimePoint message_at = parseIsoTime(textOf(message, "at")).value_or(repo.now());
      row["destinations"] =
          destinationLines(usage.value("dest", Json::object()), events, types, message_at, repo.now());
      row["searches"] = searchChips(usage.value("searches", Json()));
      const std::string text = textOf(message, "text");
      // runTurn stores exactly this text when the model's rounds left no words; null keeps it out
      // of the chat, leaving the destinations to speak.
      row["html"] = text == "(записано)" ? Json() : Json(answerHtml(text));
      row["cost"] = moneyOf(message["cost"]);
    }
    rows.push_back(std::move(row));
  }

  Json presets = chatPresets(repo);
  const auto main_document = getDocument(repo, "main");
  const std::string doc_title = main_document ? textOf(*main_document, "title") : "";
  // Empty strings and missing preset keys are treated alike: both lead to the built-in wording
  // below.
  const std::string placeholder = presets.value("placeholder", "");
  const std::string hint = presets.value("hint", "");
  // The hint is for an empty chat only, and hidden test messages are counted only when they are in
  // fact hidden. In test mode there is no test note.
  return {{"title", "Чат"},
          {"date", dayInWords(repo.now())},
          {"hint", rows.empty() ? Json(hint.empty() ? "Пиши как есть — я разложу по журналу." : hint) : Json()},
          {"placeholder", (placeholder.empty() ? "Что было?" : placeholder) + " «/» — команды"},
          {"placeholderFiles", "Что это? Можно без текста"},
          {"commands", commandsOf(presets, doc_title)},
          {"stats", sessionStats(repo)},
          {"connection", connectionNote(repo)},
          {"test", repo.testMode() ? Json() : testNote(query.showTest, query.showTest ? 0 : hiddenTestMessages(repo))},
          {"messages", rows}};
}

}  // namespace velun
