/*
 * Computes sugar figures for a period and renders them as HTML tiles. glucoseStats filters the
 * readings, counts them against the range for the unit, then makes a second pass for the spread
 * around the mean. renderGlucoseStats takes that object with the same unit, which there only
 * selects the range label.
 */
#include "core/assistant/report_glucose.hpp"

#include <cmath>
#include <set>

#include "core/common/html.hpp"
#include "core/common/text.hpp"
#include "core/common/time.hpp"

namespace velun {
namespace {

// Converts a mean in mmol/L for the GMI formula, which works in mg/dL: 7.0 becomes 126.112. The
// note under the tiles spells this factor out too, so both must change together.
constexpr double kMgPerMmol = 18.016;
// Besides giving too few readings no figures, this keeps the divisor n - 1 of the sample SD above
// zero.
constexpr size_t kLeastReadings = 10;
// The GMI tile writes this 14 in its own text; change both together.
constexpr size_t kGmiDays = 14;

double round1(double value) { return std::round(value * 10) / 10; }

bool isMgDl(std::string_view unit) { return unit == "мг/дл"; }

std::string number(const Json& value) { return value.is_number() ? formatNumber(value.get<double>(), 1) : "—"; }

// Label, figure and note are escaped here, so callers pass plain text, not markup.
void appendTile(std::string& out, std::string_view label, std::string_view figure, std::string_view note) {
  out += "<div class=\"stat\"><span class=\"m\">";
  appendEscapedHtml(out, label);
  out += "</span><b>";
  appendEscapedHtml(out, figure);
  out += "</b><span class=\"m\">";
  appendEscapedHtml(out, note);
  out += "</span></div>";
}

}  // namespace

std::optional<Json> glucoseStats(std::span<const GlucoseReading> readings, std::string_view unit, TimePoint from,
                                 TimePoint to) {
  if (unit != "ммоль/л" && !isMgDl(unit)) return std::nullopt;
  if (calendarDaysBetween(from, to) <= 1) return std::nullopt;
  const double low = isMgDl(unit) ? 70 : 3.9, high = isMgDl(unit) ? 180 : 10.0;
  size_t n = 0, in_range = 0, below = 0, above = 0;
  double sum = 0;
  std::set<std::string> days;
  LocalDayCursor day;
  for (const GlucoseReading& reading : readings) {
    // The period includes from and excludes to. The second pass must keep this same condition, or
    // the deviations would cover other readings than n and the mean.
    if (reading.at < from || reading.at >= to || !std::isfinite(reading.value)) continue;
    ++n;
    sum += reading.value;
    if (reading.value < low) {
      ++below;
    } else if (reading.value > high) {
      ++above;
    } else {
      ++in_range;
    }
    // A set, so several readings on one local day count as one day.
    days.insert(day.of(reading.at));
  }
  if (n < kLeastReadings) return std::nullopt;
  const double mean = sum / static_cast<double>(n);
  double squares = 0;
  for (const GlucoseReading& reading : readings) {
    if (reading.at < from || reading.at >= to || !std::isfinite(reading.value)) continue;
    squares += (reading.value - mean) * (reading.value - mean);
  }
  const double sd = std::sqrt(squares / static_cast<double>(n - 1));
  // Each share is rounded by itself, so the three may not add up to 100: 4, 4 and 4 of 12 give
  // 33.3 each, 99.9 together.
  const auto share = [&](size_t count) { return round1(100.0 * static_cast<double>(count) / static_cast<double>(n)); };
  const double mean_mg = isMgDl(unit) ? mean : mean * kMgPerMmol;
  // Rounding happens only here; CV and GMI are computed from the unrounded mean and SD. A mean of
  // 7.0 mmol/L gives 3.31 + 0.02392 × 126.112 = 6.33, stored as 6.3.
  return Json{{"n", n},
              {"days", days.size()},
              {"mean", round1(mean)},
              {"sd", round1(sd)},
              {"cv", round1(sd / mean * 100)},
              {"in_range", share(in_range)},
              {"below", share(below)},
              {"above", share(above)},
              {"gmi", days.size() >= kGmiDays ? Json(round1(3.31 + 0.02392 * mean_mg)) : Json()}};
}

std::string renderGlucoseStats(const Json& stats, std::string_view unit) {
  const std::string days = std::to_string(stats.value("days", 0));
  std::string out = "<h2>Сахар за период</h2>\n<div class=\"stats\">";
  appendTile(out, isMgDl(unit) ? "в диапазоне 70–180 мг/дл" : "в диапазоне 3,9–10 ммоль/л",
             number(stats["in_range"]) + " %",
             "ниже " + number(stats["below"]) + " % · выше " + number(stats["above"]) + " % · n=" +
                 std::to_string(stats.value("n", 0)));
  appendTile(out, "вариабельность (CV)", number(stats["cv"]) + " %",
             "SD " + number(stats["sd"]) + " · среднее " + number(stats["mean"]));
  if (stats["gmi"].is_number()) {
    appendTile(out, "GMI", number(stats["gmi"]) + " %", "за " + days + " дн. с замерами");
  } else {
    appendTile(out, "GMI", "—", "нужно 14 дней с замерами, есть " + days);
  }
  out += "</div>\n<p class=\"note\">Доля замеров, а не время по датчику: при редких замерах это оценка. CV = SD / "
         "среднее. GMI = 3,31 + 0,02392 × среднее в мг/дл (ммоль/л × 18,016).</p>";
  return out;
}

}  // namespace velun
