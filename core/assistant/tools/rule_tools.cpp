/*
 * Adds and removes the user's standing rules, and does either only when the given quote is found
 * in the user's words. addRuleTool stores the text under a scope and confirms it. deleteRuleTool
 * looks for the rule by the start of its id and deletes it when exactly one fits.
 */
#include "core/assistant/tools/person_tools.hpp"
#include "core/assistant/tools/tool_rules.hpp"
#include "core/common/ids.hpp"
#include "core/journal/rules.hpp"
#include "core/journal/type_rows.hpp"

namespace velun {

ToolResult addRuleTool(const Json& args, ToolContext& ctx) {
  const std::string text = textArgument(args, "text");
  if (text.empty()) return refused("Нет текста правила.");
  if (!quoteFoundSimple(textArgument(args, "quote"), ctx.quoteText)) {
    return refused("quote не найден в словах пользователя — правило записывается только по ним.");
  }
  const std::string scope = textArgument(args, "scope");
  addRule(ctx.repo, text, scope);
  // A missing or unknown scope is confirmed as a personal rule.
  const char* saved = scope == "program" ? "Правило программы сохранено: "
                      : scope == "app"   ? "Правило приложения сохранено: "
                                         : "Личное правило сохранено: ";
  return {saved + withFullStop(text), false, {{"rule", {{"text", text}}}}};
}

ToolResult deleteRuleTool(const Json& args, ToolContext& ctx) {
  if (!quoteFoundSimple(textArgument(args, "quote"), ctx.quoteText)) {
    return refused("quote не найден в словах пользователя — правило убирается только по ним.");
  }
  const std::string asked = textArgument(args, "id");
  // Compared as text, never as a pattern: "____" must not match every rule. The built-in application
  // rules are not stored and cannot be removed.
  std::vector<Row> matches;
  // A shorter or malformed id leaves the list empty and gets the same answer as an id that fits no
  // rule.
  if (asked.size() >= 4 && isIdPrefix(asked)) {
    for (Row& rule : listRules(ctx.repo)) {
      if (textOf(rule, "id").starts_with(asked)) matches.push_back(std::move(rule));
    }
  }
  if (matches.empty()) return refused("Правила [" + asked + "] нет.");
  // With two or more candidates nothing is deleted; the model has to send a longer prefix.
  if (matches.size() > 1) return refused("Под этот id подходит несколько правил — дай длиннее.");
  deleteRule(ctx.repo, textOf(matches[0], "id"));
  return {"Правило убрано: " + textOf(matches[0], "text"), false, Json::object()};
}

}  // namespace velun
