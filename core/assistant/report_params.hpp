#pragma once

#include <optional>
#include <string>

#include "core/common/clock.hpp"
#include "core/common/json.hpp"
#include "core/storage/repository.hpp"

namespace velun {

/// A report's parameters resolved: values by name (a day as YYYY-MM-DD, an item's id, a number or a text;
/// null for none), the texts the page shows for them, and the period they give ([from, to), either open).
struct ReportParams {
  Json values = Json::object();
  Json labels = Json::object();
  std::optional<TimePoint> from, to;
};

/// The given values over the definition's defaults: a day ("today" or none is today), an item of the
/// catalogue by id, name or alias, a number with a comma or a point, a text. The period: a `date` makes
/// that day; `from`/`to` make [from, the day after to); `days` > 0 the last days up to tomorrow. Throws
/// UserError with the parameter's label when a value cannot be read.
[[nodiscard]] ReportParams resolveReportParams(const Repository& repo, const Json& definition, const Json& given,
                                               TimePoint now);

/// The local day a date parameter's value names: none, "" or "today" is today; a text beginning
/// YYYY-MM-DD is that day; anything else names none.
[[nodiscard]] std::optional<TimePoint> reportParamDay(const Json& value, TimePoint now);

/// "ср, 5 марта": how a report shows a day.
[[nodiscard]] std::string reportDayLabel(TimePoint day);

}  // namespace velun
