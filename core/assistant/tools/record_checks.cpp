/*
 * Reads and judges the arguments of one record before anything is stored. Arguments of the wrong
 * shape are treated as not given, while faults come back as texts, so a caller can gather several
 * and join them into one refusal. recordOne in record_events.cpp uses the helpers in that way and
 * reads its new row back through writtenEvent.
 */
#include "core/assistant/tools/record_checks.hpp"

#include "core/assistant/tools/tool_rules.hpp"
#include "core/common/text.hpp"
#include "core/journal/events_read.hpp"
#include "core/journal/field_values.hpp"
#include "core/journal/type_rows.hpp"

namespace velun {

std::optional<std::string> quoteProblem(const ToolContext& ctx, std::string_view type_code, std::string_view quote) {
  const std::string code(type_code);
  if (trim(quote).empty()) return code + ": нет quote";
  // A blank quote was answered above, so "missing" and "not found" stay two different messages.
  if (quoteFound(quote, ctx.quoteText)) return std::nullopt;
  const std::string where = ctx.importing ? "в источнике дословно" : "в реплике дословно — записывай только сказанное";
  return code + ": quote «" + std::string(quote) + "» не найден " + where;
}

Json amountArgument(const Json& args, std::vector<std::string>& problems) {
  // Not giving an amount is no problem; only a value that cannot be read as a number adds one.
  if (!args.is_object() || !args.contains("amount") || isEmptyInput(args["amount"])) return nullptr;
  if (auto number = parseNumber(args["amount"])) return *number;
  problems.push_back("не понял количество «" + valueText(args["amount"]) + "»");
  return nullptr;
}

Json givenFields(const Json& args) {
  Json given = Json::object();
  const Json fields = args.is_object() ? args.value("fields", Json()) : Json();
  if (!fields.is_object()) return given;
  for (const auto& [code, raw] : fields.items()) {
    if (!isEmptyInput(raw)) given[code] = raw;
  }
  return given;
}

Json assumedArgument(const Json& args) {
  const Json assumed = args.is_object() ? args.value("assumed", Json()) : Json();
  if (assumed.is_array()) return assumed;
  // A lone "amount" becomes ["amount"]; a number, object or boolean counts as nothing assumed.
  return assumed.is_string() ? Json::array({assumed}) : Json::array();
}

std::optional<Row> activeType(const Rows& types, std::string_view code) {
  for (const Row& type : types) {
    if (textOf(type, "code") == code) return type;
  }
  return std::nullopt;
}

Row writtenEvent(const Repository& repo, const std::string& id) {
  auto row = findEventByPrefix(repo, id);
  // When the lookup finds nothing, the caller still gets a row with the id.
  return row ? *row : Row{{"id", id}};
}

std::string joinProblems(const std::vector<std::string>& problems) {
  std::string joined;
  for (const auto& problem : problems) joined += (joined.empty() ? "" : "; ") + problem;
  return joined;
}

}  // namespace velun
