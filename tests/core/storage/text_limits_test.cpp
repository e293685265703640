/*
 * Checks the length limits on stored text, for single values and for whole rows. Lengths are
 * counted in characters, and a refusal is a UserError whose message names the field by its label.
 * The table of cases compares that message, with an empty string standing for acceptance.
 */
#include "core/storage/text_limits.hpp"

#include <gtest/gtest.h>

#include "core/common/errors.hpp"

namespace velun {
namespace {

// Catches UserError alone; an exception of another kind escapes and fails the test.
std::string refusal(std::string_view table, std::string_view column, const Json& value) {
  try {
    checkStoredText(table, column, value);
  } catch (const UserError& error) {
    return error.what();
  }
  return "";
}

std::string repeat(const std::string& piece, size_t times) {
  std::string text;
  for (size_t count = 0; count < times; ++count) text += piece;
  return text;
}

TEST(TextLimits, CountCharactersNotBytesAndNameTheField) {
  struct Case {
    const char* what;
    std::string table, column;
    Json value;
    std::string refusal;
  };
  // Each ж takes two bytes, so 64 of them pass at 128 bytes and the 65th is refused. The list
  // holds 1000 letters, but its brackets and quotes make the text 1004 characters, over the limit
  // of 1000.
  const Case cases[] = {
      {"a code at its limit", "types", "code", repeat("a", 64), ""},
      {"a Cyrillic code at its limit (128 bytes)", "types", "code", repeat("ж", 64), ""},
      {"one over", "types", "code", repeat("ж", 65), "«Код типа» длиннее 64 знаков — сократите."},
      {"a list counts as its text", "items", "aliases", Json::array({repeat("x", 1000)}),
       "«Другие названия» длиннее 1000 знаков — сократите."},
      {"numbers and nothing pass", "types", "name", nullptr, ""},
      {"a column without a limit", "types", "id", repeat("x", 100'000), ""},
      {"a reply", "messages", "text", repeat("я", 20'001), "«Реплика» длиннее 20000 знаков — сократите."},
  };
  for (const auto& c : cases) EXPECT_EQ(refusal(c.table, c.column, c.value), c.refusal) << c.what;
}

TEST(TextLimits, EveryLimitHasALabelAndRowsAreCheckedColumnByColumn) {
  for (const TextLimit& limit : storedTextLimits()) {
    EXPECT_FALSE(limit.label.empty()) << limit.table << "." << limit.column;
    EXPECT_GT(limit.maxChars, 0u) << limit.table << "." << limit.column;
  }
  EXPECT_NO_THROW(checkStoredRow("measures", Json{{"name", "кружка"}, {"amount", 250}, {"unit", "мл"}}));
  // The name is fine and the unit has 41 characters: one long column is enough to refuse the row.
  EXPECT_THROW(checkStoredRow("measures", Json{{"name", "кружка"}, {"unit", repeat("м", 41)}}), UserError);
}

}  // namespace
}  // namespace velun
