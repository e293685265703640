// Charts over a year of readings every five minutes, held in memory: the journal's band chart of the year
// (daily bins) and the report's day curve over the same year, each against a bare loop that writes the
// same figures as SVG path text and does nothing else.
#include <benchmark/benchmark.h>

#include <charconv>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/bench_size.hpp"
#include "bench/bench_summary.hpp"
#include "core/charts/journal_charts.hpp"
#include "core/charts/report_charts.hpp"
#include "core/common/time.hpp"

namespace {

using velun::TimePoint;

// The charts get this width and the bare loops scale their x by it, so both sides spread the same
// period over the same range.
constexpr double kWidth = 900;

// One series in two shapes: `records` for the band chart and `readings` for the day curve. A
// single loop fills both, so each benchmark sees the same instants and values.
struct Year {
  TimePoint from, to;
  velun::Rows types;
  std::vector<velun::ChartRecord> records;
  std::vector<velun::CurveReading> readings;

  Year() {
    const int days = velun::bench::sized(365, 14);
    // `to` is a local midnight and is itself left out of the data. `from` is found by stepping
    // back calendar days, not multiples of 24 hours, so it stays on a local midnight even where
    // the clocks change.
    to = velun::startOfLocalDay(*velun::parseIsoTime("2025-12-31T12:00:00+03:00"));
    from = velun::localTimeOnDay(to, 0, 0, -days);
    types.push_back(velun::Json::parse(R"({"code": "glucose", "name": "Сахар", "main_field": "value",
      "aggregate": "none", "threshold_rel": 0.2, "band_low": 3, "band_high": 8.5,
      "fields": [{"code": "value", "name": "Глюкоза", "kind": "number", "unit": "ммоль/л"}]})"));
    // At 288 readings a day, 365 days give 105,120 readings and the smoke run's 14 days give
    // 4,032, if no clock change falls between.
    int n = 0;
    for (TimePoint at = from; at < to; at += std::chrono::minutes(5), ++n) {
      // A sawtooth from 4.5 (n % 97 = 0) to 10.9 (n % 97 = 96), passing the type's `band_high` of
      // 8.5 after remainder 60. As 288 is no multiple of 97, the days do not repeat each other:
      // the second starts at remainder 94.
      const double value = 4.5 + (n % 97) / 15.0;
      records.push_back({.at = at, .value = value, .type = 0});
      readings.push_back({at, value});
    }
  }
};

// Built on the first call, which each benchmark makes before its timed loop, then shared by all of
// them. Nothing may alter the vectors afterwards, because the band chart holds pointers into
// `records`.
Year& year() {
  static Year kept;
  return kept;
}

// Two fixed decimals whatever the locale: 4.5 becomes "4.50". The coordinates written here stay
// between 0 and 900, at most six characters, so the buffer has ample room.
void appendNumber(std::string& out, double value) {
  char buf[32];
  auto [end, error] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, 2);
  out.append(buf, end);
}

// The axis and the list of records are prepared once, outside the timing; an iteration pays for
// the theme and the drawing.
void BM_YearBandChart(benchmark::State& state) {
  Year& y = year();
  const velun::XAxis axis = velun::journalXAxis("year", y.from, y.to);
  velun::JournalChart chart{false, 0, "Сахар", "band", {}};
  for (const auto& record : y.records) chart.records.push_back(&record);
  for (auto _ : state) benchmark::DoNotOptimize(velun::drawJournalChart(chart, y.types, axis, kWidth, velun::journalTheme()));
  state.counters["readings"] = static_cast<double>(y.records.size());
}

// Bins by local day exactly as cheaply as a chart can (the day's bounds once per day) and writes the
// means, lows and highs as three paths.
void BM_YearBandBare(benchmark::State& state) {
  Year& y = year();
  // The period in seconds, the divisor that turns an offset from `y.from` into a fraction of the
  // width.
  const double span = std::chrono::duration<double>(y.to - y.from).count();
  for (auto _ : state) {
    struct Bin {
      TimePoint start, end;
      double sum = 0, low = 0, high = 0;
      int n = 0;
    };
    // Declared inside the timed loop, so growing the vector counts towards the bare cost too.
    std::vector<Bin> bins;
    TimePoint start, end;
    for (const auto& record : y.records) {
      // Relies on the records being in time order: a day is closed for good once a record reaches
      // its `end`, which already belongs to the next day.
      if (bins.empty() || record.at >= end) {
        start = velun::startOfLocalDay(record.at);
        end = velun::localTimeOnDay(start, 0, 0, 1);
        // Low and high start from the day's first value, since starting from 0 would pin every low
        // at 0. The count starts at 0 because the same record is added just below, so no bin is
        // left with n = 0 when the mean is divided.
        bins.push_back({start, end, 0, *record.value, *record.value, 0});
      }
      Bin& bin = bins.back();
      bin.sum += *record.value;
      bin.low = std::min(bin.low, *record.value);
      bin.high = std::max(bin.high, *record.value);
      ++bin.n;
    }
    std::string svg = "<svg>";
    for (int line = 0; line < 3; ++line) {
      svg += "<path d=\"";
      for (const Bin& bin : bins) {
        // Each point sits in the middle of its day: with 365 equal days the first lies at 0.5 /
        // 365 * 900, about 1.23.
        const double x = std::chrono::duration<double>(bin.start + (bin.end - bin.start) / 2 - y.from).count() / span * kWidth;
        const double v = line == 0 ? bin.sum / bin.n : line == 1 ? bin.low : bin.high;
        svg += 'L';
        appendNumber(svg, x);
        svg += ' ';
        // SVG's y grows downwards, so the value is subtracted: 4.5 lands at 105 and 10.9 at 41.
        appendNumber(svg, 150 - v * 10);
      }
      svg += "\"/>";
    }
    svg += "</svg>";
    benchmark::DoNotOptimize(svg);
  }
}

void BM_YearDayCurve(benchmark::State& state) {
  Year& y = year();
  for (auto _ : state) benchmark::DoNotOptimize(velun::dayCurveChart(y.from, y.to, y.readings, {}, kWidth));
}

// No binning here: every reading becomes a point of one path, so the text grows with the readings
// and not with the days.
void BM_YearDayCurveBare(benchmark::State& state) {
  Year& y = year();
  const double span = std::chrono::duration<double>(y.to - y.from).count();
  for (auto _ : state) {
    std::string svg = "<svg><path d=\"";
    for (const auto& reading : y.readings) {
      svg += 'L';
      appendNumber(svg, std::chrono::duration<double>(reading.at - y.from).count() / span * kWidth);
      svg += ' ';
      // The same flip at a larger scale: 4.5 lands at 159 and 10.9 at 43.8.
      appendNumber(svg, 240 - reading.value * 18);
    }
    svg += "\"/></svg>";
    benchmark::DoNotOptimize(svg);
  }
}

// The initialiser registers the lambda before `main` starts; it runs only after the benchmarks,
// when their times have been kept.
[[maybe_unused]] const bool kSummary = velun::bench::addSummary([](const velun::bench::Measurements& kept) {
  const struct {
    const char *what, *ours, *bare;
  } pairs[] = {{"year band chart (daily bins)", "BM_YearBandChart", "BM_YearBandBare"},
               {"report day curve over a year", "BM_YearDayCurve", "BM_YearDayCurveBare"}};
  for (const auto& pair : pairs) {
    // The lookup takes the first name that contains the text, and "BM_YearDayCurve" is also part
    // of "BM_YearDayCurveBare". When both ran, the shorter name comes first in the map's order and
    // is the one found; keep that in mind when renaming.
    const double ours = velun::bench::secondsOf(kept, pair.ours),
                 bare = velun::bench::secondsOf(kept, pair.bare);
    // A time of 0 means the benchmark did not run, for instance because of a filter; the pair is
    // then left out.
    if (ours > 0 && bare > 0) {
      std::printf("%s: ours %.2f ms, bare loop %.2f ms, ratio %.2f (goal <= 3.00)\n", pair.what, ours * 1e3,
                  bare * 1e3, ours / bare);
    }
  }
});

}  // namespace

// The unit only shapes the console table: the reporter converts times back to seconds before the
// summary reads them.
BENCHMARK(BM_YearBandChart)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_YearBandBare)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_YearDayCurve)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_YearDayCurveBare)->Unit(benchmark::kMillisecond);
