/*
 * Keeps the maximum length of each limited text column in one table and refuses values that exceed
 * it. checkStoredRow passes every column of a JSON row to checkStoredText, which finds the limit
 * by table and column name. A value that is too long raises a UserError naming the place in
 * Russian; nothing is ever shortened. Names without an entry pass unchecked, so a misspelled table
 * or column silently has no limit.
 */
#include "core/storage/text_limits.hpp"

#include <algorithm>
#include <string>

#include "core/common/errors.hpp"
#include "core/common/json_read.hpp"
#include "core/common/text.hpp"

namespace velun {
namespace {

// Codes are machine names; names are what a list shows; notes and quotes are a few paragraphs;
// prompts and documents are pages. Everything here also goes into model requests, so it is paid for.
constexpr size_t kCode = 64;
// Also bounds a field's short caption and a button's icon, not just units.
constexpr size_t kUnit = 40;
constexpr size_t kName = 200;
constexpr size_t kLine = 1'000;
constexpr size_t kNote = 5'000;
// Also bounds the JSON kept in events.data and quick_buttons.events, where keys and punctuation
// use up part of the allowance.
constexpr size_t kReply = 20'000;
constexpr size_t kPrompt = 50'000;
constexpr size_t kDocument = 1'000'000;

}  // namespace

// The list is built on the first call and lives until the program ends, so callers may keep the
// reference. Being local to the function, it is ready even for a call made during static
// initialization.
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
      {"messages", "text", "Реплика", kReply},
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
  };
  return limits;
}

void checkStoredText(std::string_view table, std::string_view column, const Json& value) {
  // These values have no text to measure, so they pass even in a column that has a limit.
  if (value.is_null() || value.is_boolean() || value.is_number()) return;
  const auto& limits = storedTextLimits();
  const auto found = std::find_if(limits.begin(), limits.end(),
                                  [&](const TextLimit& limit) { return limit.table == table && limit.column == column; });
  if (found == limits.end()) return;
  // The dump needs a named variable of its own because the reference below may point to it; a
  // temporary would be gone before the length is measured. Strings skip the dump, as it would add
  // quotes and escapes to the count.
  const std::string dumped = value.is_string() ? std::string() : dumpJson(value);
  // Binding to the string inside the JSON value avoids copying it, which matters for documents of
  // up to a million characters.
  const std::string& text = value.is_string() ? value.get_ref<const std::string&>() : dumped;
  // Bytes bound characters from above: most texts need no counting.
  if (text.size() <= found->maxChars || utf8Length(text) <= found->maxChars) return;
  // Reached only when the character count itself is over the limit. For a limit of 200, a name of
  // 150 Cyrillic letters takes 300 bytes, fails the byte test, is counted as 150 and passes; 201
  // letters are refused.
  throw UserError("«" + std::string(found->label) + "» длиннее " + std::to_string(found->maxChars) +
                  " знаков — сократите.");
}

// The first column over its limit throws, so the error names one column even if several are too
// long. Only columns present in the row are examined, which lets a partial update be checked as
// well.
void checkStoredRow(std::string_view table, const Json& row) {
  // Anything but an object has no column names to look up and is let through.
  if (!row.is_object()) return;
  for (const auto& [column, value] : row.items()) checkStoredText(table, column, value);
}

}  // namespace velun
