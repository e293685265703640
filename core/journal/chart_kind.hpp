#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/common/json.hpp"

namespace velun {

/// Whether a field kind holds a number a chart can draw.
[[nodiscard]] bool isNumericKind(std::string_view kind);

/// Whether the type's main field holds such a number.
[[nodiscard]] bool hasNumericMainField(const Json& type);

/// The type's normal band on the chart; either bound may be missing.
struct Band {
  std::optional<double> low, high;
  [[nodiscard]] bool any() const { return low || high; }
};
[[nodiscard]] Band bandOf(const Json& type);

/// What chartKind looks at in a record: whether it has a value and a span.
struct KindProbe {
  bool value = false;
  bool span = false;
};

/// The kind the type draws with "авто" and no records looked at: marks, bars, band or line.
[[nodiscard]] std::string autoChartKind(const Json& type);

/// The kind to draw for the type and its records of the period: none, marks, the setting, spans, then auto.
[[nodiscard]] std::string chartKind(const Json& type, std::span<const KindProbe> records);

}  // namespace velun
