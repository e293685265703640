/*
 * Builds the text of the app rules and the bare system prompt and compares both in full. The rules
 * come from built-in ones merged with rows stored in the repository, while the prompt is assembled
 * from a parts structure alone.
 */
#include <gtest/gtest.h>

#include "core/assistant/system_prompt.hpp"
#include "core/common/ids.hpp"
#include "core/journal/rules.hpp"
#include "support/repo_fixture.hpp"

namespace velun {
namespace {

TEST(SystemPromptTest, StoredAppRuleWithTheBuiltInIdReplacesIt) {
  testing::RepoFixture fx;
  const std::string builtin_id = builtinAppRules()[0]["id"].get<std::string>();
  // The row is inserted directly because it has to carry the built-in id, while addRule hands back
  // the id of the rule it adds.
  fx.repo->db().execute(
      "INSERT INTO rules (id, text, since, scope, updated_at, device_id, profile_id) VALUES (?, ?, ?, 'app', ?, ?, ?)",
      {builtin_id, "Сначала перечитать журнал.", fx.repo->nowIso(), fx.repo->nowIso(), fx.repo->deviceId(),
       fx.repo->profileId()});
  const std::string added = addRule(*fx.repo, "Отвечать коротко.", "app");

  // The stored text appears once under the shared id, ahead of the added rule.
  EXPECT_EQ(rulesText(*fx.repo), "Правила приложения (для всех пользователей):\n- [" + shortId(builtin_id) +
                                     "] Сначала перечитать журнал.\n- [" + shortId(added) + "] Отвечать коротко.");
}

TEST(SystemPromptTest, BarePromptKeepsTheBaseRulesAndTheTypesPart) {
  SystemPromptParts parts;
  parts.profileName = "Пустая";
  // Without types the heading still ends the prompt, and the profile name alone adds nothing.
  EXPECT_EQ(buildSystemPrompt(parts), basePrompt() + "\n\nТипы записей (код «название»: поля):\n");
}

}  // namespace
}  // namespace velun
