/*
 * Pins the order in which chartKind tries its rules for a record type and its records. Each row is
 * built so that the rule under test competes with later ones, and the expected kind shows which of
 * them won. autoChartKind is then asked directly, with the type alone.
 */
#include "core/journal/chart_kind.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace velun {
namespace {

// The defaults lead to "line" for a numeric kind. `settings` replaces whole top-level keys, so
// passing "aggregate" overrides the "none" set here.
Json typeWith(const char* main_kind, Json settings = Json::object()) {
  Json type = {{"code", "t"},
               {"name", "Тип"},
               {"main_field", "value"},
               {"aggregate", "none"},
               {"fields", Json::array({{{"code", "value"}, {"name", "Значение"}, {"kind", main_kind}}})}};
  type.update(settings);
  return type;
}

TEST(ChartKind, FirstMatchingRuleWins) {
  const std::vector<KindProbe> values{{true, false}, {true, false}};
  const std::vector<KindProbe> bare{{false, false}};
  const std::vector<KindProbe> spans{{false, true}, {true, false}};
  const std::vector<KindProbe> none;
  struct Case {
    const char* what;
    Json type;
    const std::vector<KindProbe>& records;
    const char* kind;
  };
  // Rows follow the precedence. A chosen "line" gives way to "marks" for `bare`, whose one record
  // has neither value nor span, but survives `none`: an empty list does not count as records
  // without values.
  const Case cases[] = {
      {"the setting none wins over everything", typeWith("number", {{"chart", "none"}}), values, "none"},
      {"analyses are never charted", typeWith("number", {{"chart", "none"}}), bare, "none"},
      {"no values and no spans are marks, whatever the setting", typeWith("number", {{"chart", "line"}}), bare,
       "marks"},
      {"a chosen kind is kept", typeWith("number", {{"chart", "bars"}}), values, "bars"},
      {"a chosen kind is kept with no records", typeWith("number", {{"chart", "line"}}), none, "line"},
      {"auto with a span draws spans", typeWith("enum"), spans, "spans"},
      {"an empty setting is auto", typeWith("number", {{"chart", ""}}), spans, "spans"},
      {"a main field that is no number", typeWith("text"), values, "marks"},
      {"a type that adds up per day", typeWith("number", {{"aggregate", "day"}}), values, "bars"},
      {"a normal band", typeWith("number", {{"band_low", 3}}), values, "band"},
      {"a band bound given as text", typeWith("scale", {{"band_high", "8,5"}}), values, "band"},
      {"otherwise a line", typeWith("int"), values, "line"},
  };
  for (const Case& each : cases) EXPECT_EQ(chartKind(each.type, each.records), each.kind) << each.what;
  EXPECT_EQ(autoChartKind(typeWith("number", {{"aggregate", "hour_day"}})), "bars");
}

}  // namespace
}  // namespace velun
