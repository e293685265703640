/*
 * Runs the tools that store predictions, void them, open or change hypotheses and link evidence,
 * against a repository from ToolFixture. The tests compare the reply texts, mostly whole, and then
 * look into the stored rows, so a refusal is shown both to say why and to leave nothing behind.
 * Ids made by one call are shortened and passed to the next, which makes the order of calls within
 * a test matter.
 */
#include <gtest/gtest.h>

#include "core/assistant/tools/version_tools.hpp"
#include "core/common/ids.hpp"
#include "core/journal/events_write.hpp"
#include "core/journal/evidence.hpp"
#include "core/journal/hypotheses.hpp"
#include "core/journal/predictions.hpp"
#include "tool_fixture.hpp"

namespace velun {
namespace {

using testing::ToolFixture;

struct Case {
  Json args;
  std::string content;
  bool failed;
};

// Counts rows of every state straight from the table, so a refused call that still stored
// something would show up.
int predictionCount(ToolFixture& f) { return f.repo->db().scalar("SELECT count(*) FROM predictions").get<int>(); }

// Builds the bracketed short id as the tools print it, since real ids are known only at run time.
std::string tag(const std::string& id) { return "[" + shortId(id) + "]"; }

TEST(VersionTools, PredictStoresOnlyAWholePrediction) {
  ToolFixture f;
  ToolContext ctx = f.turn("");
  // A valid prediction by itself: low is text with a decimal comma and high is a number, and both
  // forms are accepted.
  const Json base = {{"type", "glucose"}, {"low", "5,5"}, {"high", 7.5}, {"criteria", "выше 7,5 — растёт"}};
  // Overwrites keys in a copy of base, leaving base intact for the next row. A refusal row changes
  // or adds a single key, so its message can come from that key alone.
  const auto with = [&](Json changes) {
    Json args = base;
    args.update(changes);
    return args;
  };
  // The numbers are chosen against the 5,5–7,5 corridor: low 8 exceeds high 7.5, and center 9 lies
  // outside. Blank criteria count as missing.
  const Case refusals[] = {
      {with({{"type", "pulse"}}), "Нет типа «pulse».", true},
      {with({{"low", 8}}), "Нужен коридор low ≤ high.", true},
      {with({{"center", 9}}), "Центр — число внутри коридора.", true},
      {with({{"criteria", "  "}}), "Нужны критерии — что будет значить результат, заявленные до замера.", true},
      {with({{"target", "в обед"}}), "Не понял момент «в обед».", true},
      {with({{"hypothesis_id", "abcd1234"}}), "Версии [abcd1234] нет.", true},
      {with({{"about", {"abcd1234"}}}), "about: записи [abcd1234] нет.", true},
  };
  for (const Case& c : refusals) {
    const ToolResult result = predictTool(c.args, ctx);
    EXPECT_EQ(result.content, c.content);
    EXPECT_TRUE(result.failed);
  }
  // Checked after all the refusals, so one count covers every row of the table above.
  EXPECT_EQ(predictionCount(f), 0);

  // With no target the prediction waits for the next reading of its type. The center comes as text
  // and is still read as the number 6.
  const ToolResult next = predictTool(with({{"center", "6"}}), ctx);
  const std::string id = next.extra["prediction"]["id"];
  EXPECT_EQ(next.content, "Прогноз записан " + tag(id) +
                              ": Сахар 5,5–7,5 (центр 6) на следующий замер. Закроется сам первым замером этого типа.");
  const std::string hypothesis = saveHypothesis(*f.repo, {{"title", "утром растёт"}});
  // The clock stands at 09:00, so 11:30 is still ahead and falls on the same day. With the 30
  // minutes named in the reply, a reading from 11:00 on can close it.
  const ToolResult timed = predictTool(with({{"target", "11:30"}, {"hypothesis_id", shortId(hypothesis)}}), ctx);
  EXPECT_FALSE(timed.failed) << timed.content;
  EXPECT_NE(timed.content.find(": Сахар 5,5–7,5 к ср 05.03 (сегодня) 11:30. Закроется сам первым замером этого типа "
                               "не раньше чем за 30 мин до срока."),
            std::string::npos)
      << timed.content;
  const auto stored = findPredictionByPrefix(*f.repo, timed.extra["prediction"]["id"].get<std::string>());
  ASSERT_TRUE(stored);
  // The call passed a short id, but the row holds the full one: the prefix is resolved before
  // storing.
  EXPECT_EQ((*stored)["hypothesis_id"], hypothesis);
  EXPECT_EQ((*stored)["message_id"], "anchor-message");
}

TEST(VersionTools, VoidPredictionNeedsAnOpenOneAndAReason) {
  ToolFixture f;
  ToolContext ctx = f.turn("");
  const Json prediction = predictTool({{"type", "glucose"}, {"low", 5}, {"high", 7}, {"criteria", "к"}}, ctx).extra["prediction"];
  const std::string id = prediction["id"];
  // The rows run in order on the same prediction: the third voids it, so the fourth finds it
  // closed. The third also shows the reason's final "!" giving way to the full stop of the reply.
  const Case cases[] = {
      {{{"id", "ffff0000"}, {"reason", "x"}}, "Прогноза [ffff0000] нет.", true},
      {{{"id", shortId(id)}, {"reason", " "}}, "Нужна причина: что изменилось после постановки.", true},
      {{{"id", shortId(id)}, {"reason", "принял таблетку!"}}, "Прогноз " + tag(id) + " снят: принял таблетку.", false},
      {{{"id", shortId(id)}, {"reason", "ещё раз"}}, "Прогноз уже закрыт (void).", true},
  };
  for (const Case& c : cases) {
    const ToolResult result = voidPredictionTool(c.args, ctx);
    EXPECT_EQ(result.content, c.content);
    EXPECT_EQ(result.failed, c.failed) << c.content;
  }
}

TEST(VersionTools, SetHypothesisChecksThenKeepsWhatTheCallLeavesOut) {
  ToolFixture f;
  ToolContext ctx = f.turn("");
  // An unknown id is reported whether the call sets a status or only the pin. Without an id the
  // call means a new version, which is why the missing title is the complaint in the fifth row.
  const Case refusals[] = {
      {{{"title", "x"}, {"status", "maybe"}}, "Статус: testing | probable | established | rejected.", true},
      {{{"title", "x"}, {"status", "rejected"}}, "Снятой версии нужна причина (closed_reason).", true},
      {{{"title", "x"}, {"status", "established"}}, "Установленной версии нужно основание (basis).", true},
      {{{"id", "abcd1234"}, {"status", "testing"}}, "Версии [abcd1234] нет.", true},
      {{{"status", "testing"}}, "Новой версии нужен title.", true},
      {{{"id", "abcd1234"}, {"pinned", true}}, "Версии [abcd1234] нет.", true},
  };
  for (const Case& c : refusals) EXPECT_EQ(setHypothesisTool(c.args, ctx).content, c.content);
  EXPECT_EQ(f.repo->db().scalar("SELECT count(*) FROM hypotheses"), 0);

  // No id is given, so the tool creates the version and marks it with isNew.
  const ToolResult opened = setHypothesisTool(
      {{"title", "утром сахар растёт без еды"}, {"status", "testing"}, {"details", "механизм"}, {"author", "user"}}, ctx);
  const std::string id = opened.extra["hypothesis"]["id"];
  EXPECT_EQ(opened.content, "Версия заведена " + tag(id) + ": утром сахар растёт без еды — testing.");
  EXPECT_EQ(opened.extra["hypothesis"]["isNew"], true);

  // The title is left out and details is blank; the reply still prints the stored title.
  const ToolResult rejected =
      setHypothesisTool({{"id", shortId(id)}, {"status", "rejected"}, {"closed_reason", "не подтвердилось"}, {"details", " "}}, ctx);
  EXPECT_EQ(rejected.content, "Версия обновлена " + tag(id) + ": утром сахар растёт без еды — rejected.");
  // Reopens the rejected version with nothing but a status, so the checks below see what such a
  // call keeps and what it clears.
  setHypothesisTool({{"id", shortId(id)}, {"status", "testing"}}, ctx);
  auto row = findHypothesisByPrefix(*f.repo, id);
  ASSERT_TRUE(row);
  EXPECT_EQ((*row)["details"], "механизм");  // a blank or missing text leaves it as it was
  EXPECT_EQ((*row)["author"], "user");
  EXPECT_TRUE((*row)["closed_reason"].is_null());  // back to testing clears the closing reason

  // The pin takes the text "true" as well as a boolean, and a call with only an id and a pin gets
  // a reply of its own.
  EXPECT_EQ(setHypothesisTool({{"id", shortId(id)}, {"pinned", "true"}}, ctx).content, "Версия " + tag(id) + " закреплена.");
  EXPECT_EQ((*findHypothesisByPrefix(*f.repo, id))["pinned"], 1);
  EXPECT_EQ(setHypothesisTool({{"id", shortId(id)}, {"pinned", false}}, ctx).content, "Версия " + tag(id) + " откреплена.");
}

TEST(VersionTools, LinkEvidenceLinksTheGoodLinksAndNamesTheRest) {
  ToolFixture f;
  ToolContext ctx = f.turn("");
  const std::string hypothesis = saveHypothesis(*f.repo, {{"title", "утром растёт"}});
  const std::string event =
      insertEvent(*f.repo, {{"type_id", f.typeId("glucose")}, {"at", "2025-03-05T07:30:00+03:00"}, {"data", {{"value", 7.9}}}});
  // The version is looked up before the links are examined, so an unknown id wins over an empty
  // list.
  EXPECT_EQ(linkEvidenceTool({{"hypothesis_id", "abcd"}, {"links", Json::array()}}, ctx).content, "Версии [abcd] нет.");
  EXPECT_EQ(linkEvidenceTool({{"hypothesis_id", shortId(hypothesis)}}, ctx).content, "links пуст.");

  // One good link and three bad ones, with a different fault in each: an unknown record, a role
  // outside the two allowed, and an empty note.
  const Json links = {{{"event_id", shortId(event)}, {"role", "for"}, {"note", "натощак 7,9"}},
                      {{"event_id", "ffff0000"}, {"role", "for"}, {"note", "x"}},
                      {{"event_id", shortId(event)}, {"role", "maybe"}, {"note", "x"}},
                      {{"event_id", shortId(event)}, {"role", "against"}, {"note", ""}}};
  // The links go in as JSON text here and as a real array in the last call; the tool reads both.
  const ToolResult mixed = linkEvidenceTool({{"hypothesis_id", shortId(hypothesis)}, {"links", links.dump()}}, ctx);
  EXPECT_EQ(mixed.content, "К версии «утром растёт» привязано: " + tag(event) +
                               " за. Не привязано: записи [ffff0000] нет | [" + shortId(event) +
                               "]: role — for | against | [" + shortId(event) + "]: нужна note — почему");
  // One link that worked is enough for the call to succeed; the last call, where none did, is the
  // failed one.
  EXPECT_FALSE(mixed.failed);
  // A single row shows that the two refused links to the same event added nothing.
  EXPECT_EQ(listEvidence(*f.repo, hypothesis).size(), 1u);

  const ToolResult none = linkEvidenceTool(
      {{"hypothesis_id", shortId(hypothesis)}, {"links", {{{"event_id", "ffff0000"}, {"role", "for"}, {"note", "x"}}}}}, ctx);
  EXPECT_EQ(none.content, "Не привязано: записи [ffff0000] нет");
  EXPECT_TRUE(none.failed);
}

}  // namespace
}  // namespace velun
