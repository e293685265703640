/*
 * Checks the limits on stored text at two levels: the functions a writer can call before saving,
 * and the database itself. The first two tests need no database; they pass values straight to the
 * checks and compare the messages. The last one opens a fixture database and runs plain SQL, so a
 * refusal there comes from the database and must carry the same kind of user-facing message.
 */
#include "core/storage/text_limits.hpp"

#include <gtest/gtest.h>

#include "core/common/errors.hpp"
#include "core/storage/capture.hpp"
#include "support/repo_fixture.hpp"

namespace velun {
namespace {

// Turns the outcome into text so that one table can hold both kinds of case: an empty result means
// the value was accepted. Only UserError is caught; another exception escapes and fails the test.
std::string refusal(std::string_view table, std::string_view column, const Json& value) {
  try {
    checkStoredText(table, column, value);
  } catch (const UserError& error) {
    return error.what();
  }
  return "";
}

// Here `times` counts pieces, not bytes: "ж" takes two bytes in UTF-8, so 64 repeats make 128
// bytes but 64 characters.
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
  // The description is printed on failure, since the long values would not show which case broke.
  for (const auto& c : cases) EXPECT_EQ(refusal(c.table, c.column, c.value), c.refusal) << c.what;
}

TEST(TextLimits, EveryLimitHasALabelAndRowsAreCheckedColumnByColumn) {
  for (const TextLimit& limit : storedTextLimits()) {
    EXPECT_FALSE(limit.label.empty()) << limit.table << "." << limit.column;
    EXPECT_GT(limit.maxChars, 0u) << limit.table << "." << limit.column;
  }
  EXPECT_NO_THROW(checkStoredRow("measures", Json{{"name", "кружка"}, {"amount", 250}, {"unit", "мл"}}));
  // The name is fine and only the unit is too long, at 41 characters, so a check that stopped at
  // the first column would miss it.
  EXPECT_THROW(checkStoredRow("measures", Json{{"name", "кружка"}, {"unit", repeat("м", 41)}}), UserError);
}

// The database holds the limits itself, so a writer that never calls checkStoredText is refused all the
// same; rows received from another device are taken as sent, and a row kept from before can still change.
TEST(TextLimits, TheDatabaseRefusesWhatNoWriterChecked) {
  testing::RepoFixture fx;
  Database& db = fx.db();
  const std::string insert = "INSERT INTO rules (id, text, scope, updated_at, profile_id) VALUES (?, ?, 'person', '2025', '')";
  const std::string long_rule = repeat("я", 1001);
  try {
    db.execute(insert, {"r1", long_rule});
    ADD_FAILURE() << "an over-long rule went in";
  } catch (const UserError& error) {
    EXPECT_STREQ(error.what(), "«Правило» длиннее 1000 знаков — сократите.");
  }
  EXPECT_NO_THROW(db.execute(insert, {"r2", repeat("я", 1000)}));
  EXPECT_THROW(db.execute("UPDATE rules SET text = ? WHERE id = 'r2'", {long_rule}), UserError);

  // The same insert that was refused for r1 has to pass inside applyGuarded, which leaves a row
  // over the limit for the next update.
  applyGuarded(db, [&] { db.execute(insert, {"r3", long_rule}); });
  EXPECT_NO_THROW(db.execute("UPDATE rules SET deleted = 1 WHERE id = 'r3'")) << "its text is not what changes";
  EXPECT_NO_THROW(db.execute("INSERT INTO messages (id, role, text, at, updated_at) VALUES ('m1', 'assistant', ?, '2025', '2025')",
                             {repeat("я", 20'001)}))
      << "the model's answers are not typed by anyone";
  // r1 is absent because its insert threw, and r2 survives its refused update.
  EXPECT_EQ(db.scalar("SELECT group_concat(id) FROM rules ORDER BY id"), "r2,r3");
}

}  // namespace
}  // namespace velun
