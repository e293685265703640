/*
 * Shares one system clock, built thread-safely on first use.
 */
#include "core/common/clock.hpp"

namespace velun {

const Clock& systemClock() {
  static const SystemClock clock;
  return clock;
}

}  // namespace velun
