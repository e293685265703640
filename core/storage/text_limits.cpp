/*
 * Caps the length of stored texts from one table of limits, enforced twice: by checks that writers
 * call before storing, and by SQLite triggers built from the same table. Both refuse with the same
 * sentence from refusalOf, which lets isStoredTextRefusal recognise a refusal by its text.
 * installTextLimitTriggers compares the triggers in the database with the wanted ones and rebuilds
 * them when they differ. It needs the schema in place, since limits on columns it cannot find get
 * no trigger.
 */
#include "core/storage/text_limits.hpp"

#include <algorithm>
#include <string>

#include "core/common/errors.hpp"
#include "core/common/json_read.hpp"
#include "core/common/text.hpp"
#include "core/storage/database.hpp"

namespace velun {
namespace {

// Codes are machine names; names are what a list shows; notes and quotes are a few paragraphs;
// prompts and documents are pages. Everything here also goes into model requests, so it is paid for.
constexpr size_t kCode = 64;
constexpr size_t kUnit = 40;
constexpr size_t kGoalTitle = 120;  // as the goal templates cut theirs
constexpr size_t kName = 200;
constexpr size_t kReminder = 500;
constexpr size_t kLine = 1'000;
constexpr size_t kNote = 5'000;
constexpr size_t kReply = 20'000;
constexpr size_t kPrompt = 50'000;
// These sizes count characters, not bytes. Each one also appears in the refusal text and trigger
// SQL, so changing it makes the next installTextLimitTriggers rebuild the triggers.
constexpr size_t kDocument = 1'000'000;

}  // namespace

// Built on the first call and unchanged afterwards, so limitTriggers can keep pointers to its
// entries.
const std::vector<TextLimit>& storedTextLimits() {
  static const std::vector<TextLimit> limits = {
      {"profiles", "name", "Название программы", kName},
      {"profiles", "description", "Описание программы", kLine},
      {"types", "code", "Код типа", kCode},
      {"types", "name", "Название типа", kName},
      {"types", "grp", "Группа типа", kName},
      {"types", "hint", "Подсказка типа", kLine},
      {"type_fields", "code", "Код поля", kCode},
      {"type_fields", "name", "Название поля", kName},
      {"type_fields", "unit", "Единица поля", kUnit},
      {"type_fields", "short", "Краткая подпись поля", kUnit},
      {"type_fields", "options", "Варианты поля", kNote},
      {"type_fields", "formula", "Формула поля", kLine},
      {"type_proposals", "reason", "Причина предложения", kLine},
      {"type_proposals", "payload", "Предложение типа", kPrompt},
      {"items", "name", "Название в справочнике", kName},
      {"items", "aliases", "Другие названия", kLine},
      {"items", "basis_unit", "Единица", kUnit},
      {"items", "portion_name", "Название порции", kName},
      {"items", "data", "Значения в справочнике", kNote},
      {"measures", "name", "Название меры", kName},
      {"measures", "unit", "Единица меры", kUnit},
      {"measures", "note", "Заметка к мере", kLine},
      {"rules", "text", "Правило", kLine},
      {"events", "note", "Заметка к записи", kNote},
      {"events", "quote", "Цитата записи", kNote},
      {"events", "amount_unit", "Единица записи", kUnit},
      {"events", "data", "Поля записи", kReply},
      {"hypotheses", "title", "Версия", kLine},
      {"hypotheses", "basis", "Основание версии", kNote},
      {"hypotheses", "details", "Подробности версии", kNote},
      {"hypotheses", "closed_reason", "Почему версия снята", kLine},
      {"evidence", "note", "Заметка к свидетельству", kLine},
      {"predictions", "criteria", "Условие прогноза", kLine},
      {"predictions", "assumptions", "Допущения прогноза", kLine},
      {"predictions", "closed_note", "Заметка к итогу прогноза", kLine},
      // Answers of the model and session summaries are not typed by anyone.
      {"messages", "text", "Реплика", kReply, "NEW.role = 'user'"},
      {"attachments", "title", "Название вложения", kName},
      {"prompts", "code", "Код промпта", kCode},
      {"prompts", "name", "Название промпта", kName},
      {"prompt_revisions", "body", "Промпт", kPrompt},
      {"prompt_revisions", "reason", "Причина правки промпта", kLine},
      {"documents", "title", "Название документа", kName},
      {"document_revisions", "body", "Документ", kDocument},
      {"document_revisions", "reason", "Причина правки документа", kLine},
      {"quick_buttons", "label", "Название кнопки", kName},
      {"quick_buttons", "icon", "Значок кнопки", kUnit},
      {"quick_buttons", "events", "Записи кнопки", kReply},
      {"person", "data", "Обо мне", kPrompt},
      {"reminders", "text", "Текст напоминания", kReminder},
      {"reminders", "expects", "Чего ждёт напоминание", kLine},
      {"goals", "title", "Название цели", kGoalTitle},
      {"goals", "note", "Заметка к цели", kLine},
  };
  return limits;
}

namespace {

// The wording is part of the trigger SQL and of the match in isStoredTextRefusal, so it must
// depend on the limit alone and never on the refused value.
std::string refusalOf(const TextLimit& limit) {
  return "«" + std::string(limit.label) + "» длиннее " + std::to_string(limit.maxChars) + " знаков — сократите.";
}

}  // namespace

void checkStoredText(std::string_view table, std::string_view column, const Json& value) {
  if (value.is_null() || value.is_boolean() || value.is_number()) return;
  const auto& limits = storedTextLimits();
  const auto found = std::find_if(limits.begin(), limits.end(),
                                  [&](const TextLimit& limit) { return limit.table == table && limit.column == column; });
  if (found == limits.end()) return;
  const std::string dumped = value.is_string() ? std::string() : dumpJson(value);
  // Arrays and objects are measured as their JSON text, while a string is bound by reference
  // without a copy. For a limit of 200, a name of 200 Cyrillic letters takes 400 bytes, fails the
  // byte test, is counted as 200 characters and passes; one letter more is refused.
  const std::string& text = value.is_string() ? value.get_ref<const std::string&>() : dumped;
  // Bytes bound characters from above: most texts need no counting.
  if (text.size() <= found->maxChars || utf8Length(text) <= found->maxChars) return;
  throw UserError(refusalOf(*found));
}

// Compares the whole text, so a refusal with anything added around it is not recognised.
bool isStoredTextRefusal(std::string_view text) {
  const auto& limits = storedTextLimits();
  return std::any_of(limits.begin(), limits.end(), [&](const TextLimit& limit) { return refusalOf(limit) == text; });
}

// Columns without a limit pass, and the first text that is too long throws, leaving the rest
// unchecked.
void checkStoredRow(std::string_view table, const Json& row) {
  if (!row.is_object()) return;
  for (const auto& [column, value] : row.items()) checkStoredText(table, column, value);
}

}  // namespace velun

namespace velun {
namespace {

// Writes an SQL string literal by doubling quotes, so it's becomes 'it''s'. The trigger body is
// fixed text and cannot take bound parameters.
std::string sqlText(std::string_view text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("''") : std::string(1, c);
  return out + "'";
}

// Two triggers per table (`_limit_ins`, `_limit_upd`), as the CREATE statements SQLite keeps. An update
// checks only the columns it changes, so a row kept from before a limit can still be marked or deleted.
// Limits of texts kept inside another table's row (the quick buttons live in the person record) are
// checked by their writers only.
std::vector<std::pair<std::string, std::string>> limitTriggers(Database& db) {
  std::vector<std::pair<std::string, std::string>> triggers;
  std::vector<const TextLimit*> stored;
  std::vector<std::string_view> tables;
  for (const TextLimit& limit : storedTextLimits()) {
    // A missing table has no columns here, so it counts 0 just like a missing column. Skipping
    // both matters because a trigger naming an absent column would fail.
    const Json found = db.scalar("SELECT count(*) FROM pragma_table_info(?) WHERE name = ?", {limit.table, limit.column});
    if (found != 1) continue;
    stored.push_back(&limit);
    if (std::find(tables.begin(), tables.end(), limit.table) == tables.end()) tables.push_back(limit.table);
  }
  for (std::string_view table : tables) {
    for (const bool update : {false, true}) {
      const std::string name = std::string(table) + (update ? "_limit_upd" : "_limit_ins");
      std::string body;
      for (const TextLimit* stored_limit : stored) {
        const TextLimit& limit = *stored_limit;
        if (limit.table != table) continue;
        const std::string column = "NEW." + std::string(limit.column);
        // RAISE runs only if the WHERE holds. A NULL column has a NULL length, which makes the
        // comparison not true, so it passes, as does a text of exactly maxChars.
        body += " SELECT RAISE(ABORT, " + sqlText(refusalOf(limit)) + ") WHERE length(" + column + ") > " +
                std::to_string(limit.maxChars);
        // IS NOT treats NULL as an ordinary value, so going from NULL to a long text counts as a
        // change; with <> it would slip through.
        if (update) body += " AND " + column + " IS NOT OLD." + std::string(limit.column);
        if (!limit.onlyWhere.empty()) body += " AND " + std::string(limit.onlyWhere);
        body += ";";
      }
      // Received rows, written while applying is 1, are not measured. The name must keep its
      // suffix, since installTextLimitTriggers finds old triggers by it.
      triggers.emplace_back(name, "CREATE TRIGGER " + name + " BEFORE " + (update ? "UPDATE" : "INSERT") + " ON " +
                                      std::string(table) + " WHEN (SELECT applying FROM sync_flag) = 0 BEGIN" + body +
                                      " END");
    }
  }
  return triggers;
}

}  // namespace

void installTextLimitTriggers(Database& db) {
  const auto wanted = limitTriggers(db);
  Json kept = Json::object();
  // An underscore is a wildcard in LIKE, so it is escaped to match only the literal suffixes.
  for (const Row& row : db.select("SELECT name, sql FROM sqlite_master WHERE type = 'trigger' AND "
                                  "(name LIKE '%\\_limit\\_ins' ESCAPE '\\' OR name LIKE '%\\_limit\\_upd' ESCAPE '\\')")) {
    kept[row["name"].get<std::string>()] = row["sql"];
  }
  // Wanted names are unique, one per table and kind, so equal counts plus a match for each wanted
  // trigger mean that no stale one is left over.
  const bool same = kept.size() == wanted.size() && std::all_of(wanted.begin(), wanted.end(), [&](const auto& trigger) {
                      return kept.contains(trigger.first) && kept[trigger.first] == trigger.second;
                    });
  if (same) return;
  // Dropping and creating share one transaction, so a failure in between does not leave the tables
  // without their limits. The drop covers every trigger found, including those of tables that no
  // longer have a limit.
  db.transaction([&] {
    for (const auto& [name, sql] : kept.items()) db.execute("DROP TRIGGER IF EXISTS " + name);
    for (const auto& [name, sql] : wanted) db.execute(sql);
  });
}

}  // namespace velun
