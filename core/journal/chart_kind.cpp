/*
 * Chooses how a record type is drawn on a chart, first from its setting and what its records hold,
 * then from its main field, aggregate and band.
 */
#include "core/journal/chart_kind.hpp"

#include "core/common/json_read.hpp"
#include "core/journal/field_values.hpp"
#include "core/journal/type_rows.hpp"

namespace velun {

bool isNumericKind(std::string_view kind) { return kind == "number" || kind == "int" || kind == "scale"; }

bool hasNumericMainField(const Json& type) {
  const Json* field = findField(type, textOf(type, "main_field"));
  return field && isNumericKind(textOf(*field, "kind"));
}

Band bandOf(const Json& type) {
  return {parseNumber(type.value("band_low", Json())), parseNumber(type.value("band_high", Json()))};
}

std::string autoChartKind(const Json& type) {
  if (!hasNumericMainField(type)) return "marks";
  const std::string aggregate = textOf(type, "aggregate");
  // An aggregate wins over a band, so a type with both draws bars.
  if (!aggregate.empty() && aggregate != "none") return "bars";
  if (bandOf(type).any()) return "band";
  return "line";
}

// The order of tests matters: "none" beats everything, and records with neither value nor span
// give marks even under a set kind. An empty period skips that test and still gets the setting or
// the automatic kind.
std::string chartKind(const Json& type, std::span<const KindProbe> records) {
  const std::string setting = textOf(type, "chart");
  if (setting == "none") return "none";
  bool any_value = false, any_span = false;
  for (const KindProbe& record : records) {
    any_value = any_value || record.value;
    any_span = any_span || record.span;
  }
  // Nothing a line or a bar could stand on: whatever the setting, the records are marks.
  if (!records.empty() && !any_value && !any_span) return "marks";
  if (!setting.empty() && setting != "auto") return setting;
  if (any_span) return "spans";
  return autoChartKind(type);
}

}  // namespace velun
