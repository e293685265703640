/*
 * Renders a stored JSON value as bare text for the model, leaving arrays, objects and the
 * remaining numbers to dump().
 */
#include "core/assistant/model_text.hpp"

#include <cmath>

namespace velun {

std::string modelValue(const Json& value) {
  if (value.is_null()) return "";
  if (value.is_string()) return value.get<std::string>();
  if (value.is_boolean()) return value.get<bool>() ? "true" : "false";
  if (value.is_number_float()) {
    // Below 1e15 a double holds whole numbers exactly and the cast fits long long; 2.5 goes to
    // dump().
    const double number = value.get<double>();
    // 60.0 reads as 60, as any person would write it.
    if (std::isfinite(number) && number == std::trunc(number) && std::fabs(number) < 1e15) {
      return std::to_string(static_cast<long long>(number));
    }
  }
  return value.dump();
}

}  // namespace velun
