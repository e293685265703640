/*
 * Decides whether the gap between two readings matters, by the type's own threshold or by the
 * default. An absolute threshold wins over a relative one, and a threshold that is not a number
 * counts as unset.
 */
#include "core/journal/significance.hpp"

#include <cmath>

namespace velun {
namespace {

const Json* numberAt(const Json& type, const char* key) {
  if (!type.is_object()) return nullptr;
  auto found = type.find(key);
  return found != type.end() && found->is_number() ? &*found : nullptr;
}

// 6,3 − 5,3 comes out of binary arithmetic a hair below 1; a difference equal to the threshold counts.
bool reaches(double diff, double threshold) { return diff >= threshold - 1e-9 * std::fmax(1.0, std::fabs(threshold)); }

}  // namespace

bool hasThreshold(const Json& type) { return numberAt(type, "threshold_abs") || numberAt(type, "threshold_rel"); }

bool isSignificant(const Json& type, double a, double b) {
  const double diff = std::fabs(b - a);
  if (const Json* absolute = numberAt(type, "threshold_abs")) return reaches(diff, absolute->get<double>());
  const Json* relative = numberAt(type, "threshold_rel");
  const double rel = relative ? relative->get<double>() : DEFAULT_THRESHOLD_REL;
  // With 0.2, the values 5 and 6 differ by 1 against 0.2 * 11 / 2 = 1.1 and do not count; 5 and
  // 6.2 differ by 1.2 against 1.12 and do.
  return reaches(diff, rel * (a + b) / 2);
}

}  // namespace velun
