/*
 * Deletes the journal records named by id prefix and tells what went and what stayed. The user's
 * quote is checked once, before any id is looked at; after that each id passes lookup, the day
 * rule and deletion on its own, so a refused one does not stop the rest. The text goes into
 * `content`, while `extra` carries the ids and journal lines of the deleted records.
 */
#include <vector>

#include "core/assistant/tools/journal_tools.hpp"
#include "core/assistant/tools/tool_rules.hpp"
#include "core/common/text.hpp"
#include "core/common/time.hpp"
#include "core/journal/event_line.hpp"
#include "core/journal/events_read.hpp"
#include "core/journal/events_write.hpp"
#include "core/journal/field_values.hpp"
#include "core/journal/type_rows.hpp"
#include "core/journal/types.hpp"

namespace velun {
namespace {

// "[a1b2c3d4] Сахар 08:00 (6,1)", "[…] Еда Гречка 13:10 (34)".
std::string deletedLine(const Row& event) {
  std::string line = idTag(event) + " " + textOf(event, "type_name");
  if (const std::string name = textOf(event, "item_name"); !name.empty()) line += " " + name;
  line += " " + clockTime(textOf(event, "at"));
  if (auto value = parseNumber(event.value("value", Json()))) line += " (" + formatNumber(*value) + ")";
  return line;
}

std::string joined(const std::vector<std::string>& parts) {
  std::string text;
  for (const auto& part : parts) text += (text.empty() ? "" : ", ") + part;
  return text;
}

}  // namespace

ToolResult deleteEvents(const Json& args, ToolContext& ctx) {
  ToolResult result;
  // Set first so that the early returns count as failures; the end of the function replaces it
  // with the real outcome.
  result.failed = true;
  result.extra = {{"deleted", Json::array()}, {"removed", Json::array()}};
  if (!quoteFoundSimple(textArgument(args, "quote"), ctx.quoteText)) {
    result.content = "quote не найден в словах пользователя — удаляется только по ним.";
    return result;
  }
  const Json ids = args.is_object() ? args.value("ids", Json()) : Json();
  if (!ids.is_array() || ids.empty()) {
    result.content = "ids пуст.";
    return result;
  }
  std::vector<std::string> deleted, missing;
  for (const Json& entry : ids) {
    const std::string id = idArgument(entry);
    // An empty id is never used as a prefix for the lookup.
    auto event = id.empty() ? std::nullopt : findEventByPrefix(ctx.repo, id);
    if (!event) {
      missing.push_back("[" + id + "] нет");
      continue;
    }
    if (auto refusal = lastDayRefusal(*event, id, ctx.now)) {
      missing.push_back(*refusal);
      continue;
    }
    // Deletion takes the full id of the row found, not the prefix given. The row was read
    // beforehand, so the lines below can still be written from it.
    deleteEvent(ctx.repo, textOf(*event, "id"));
    deleted.push_back(deletedLine(*event));
    result.extra["deleted"].push_back((*event)["id"]);
    // The chat says what went, in the journal's words.
    const auto type = loadType(ctx.repo, textOf(*event, "type_id"));
    result.extra["removed"].push_back(
        {{"at", (*event)["at"]}, {"line", type ? eventLine(*event, *type) : toLowerText(textOf(*event, "type_name"))}});
  }
  std::vector<std::string> lines;
  if (!deleted.empty()) lines.push_back("Удалено: " + joined(deleted) + ".");
  if (!missing.empty()) lines.push_back("Не найдено: " + joined(missing));
  // `ids` is not empty and each entry lands in one of the two lists, so there is at least one line
  // for front().
  result.content = lines.size() == 2 ? lines[0] + "\n" + lines[1] : lines.front();
  // One deletion is enough for success, even when other ids were refused.
  result.failed = deleted.empty();
  return result;
}

}  // namespace velun
