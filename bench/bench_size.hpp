#pragma once

// One switch for every benchmark's size: the full size for `make bench`, a small one for the smoke run
// that the test suite makes (`velun_bench --smoke`: every benchmark once, to see it still runs).

namespace velun::bench {

/// True in the test suite's smoke run.
[[nodiscard]] bool smokeRun();

/// `full` for a measuring run, `smoke` for the test suite's.
template <typename T>
[[nodiscard]] T sized(T full, T smoke) {
  return smokeRun() ? smoke : full;
}

}  // namespace velun::bench
