#include "core/api/api_values.hpp"

#include <charconv>

#include "core/common/errors.hpp"
#include "core/common/json_read.hpp"
#include "core/common/text.hpp"
#include "core/journal/type_rows.hpp"

namespace velun {

bool apiFlag(const Json& params, std::string_view key) {
  const Json& value = memberOf(params, key);
  if (value.is_boolean()) return value.get<bool>();
  if (value.is_number()) return value.get<double>() == 1;
  if (value.is_string()) return value.get<std::string>() == "true" || value.get<std::string>() == "1";
  return false;
}

std::optional<std::string> apiText(const Json& params, std::string_view key) {
  const Json& value = memberOf(params, key);
  if (value.is_string()) return value.get<std::string>();
  if (value.is_number() || value.is_boolean()) return value.dump();
  return std::nullopt;
}

Json readApiJson(std::string_view text, std::string_view what) {
  if (auto problem = jsonLimitProblem(text)) throw ApiError(400, std::string(what) + " — не JSON: " + *problem);
  try {
    return Json::parse(text);
  } catch (const Json::parse_error& error) {
    throw ApiError(400, std::string(what) + " — не JSON: ошибка на байте " + std::to_string(error.byte));
  } catch (const Json::exception&) {
    // A number no double holds (2e621) is read as an error of its own kind, not a syntax error.
    throw ApiError(400, std::string(what) + " — не JSON: число вне допустимого диапазона");
  }
}

Json apiJsonValue(const Json& params, std::string_view key) {
  const Json& value = memberOf(params, key);
  if (!value.is_string()) return value;
  const std::string text = trim(value.get<std::string>());
  if (!text.starts_with('[') && !text.starts_with('{')) return value;
  return readApiJson(text, key);
}

long long apiLimit(const Json& params, std::string_view key, long long fallback, long long most) {
  long long number = fallback;
  const Json& value = memberOf(params, key);
  if (value.is_number()) {
    // A number past the range of long long (1e300) has no conversion: it is the most.
    const double given = value.get<double>();
    number = given >= static_cast<double>(most) ? most : given >= 1 ? static_cast<long long>(given) : fallback;
  } else if (value.is_string()) {
    const std::string text = trim(value.get<std::string>());
    long long parsed = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), parsed);
    if (error == std::errc() && end == text.data() + text.size()) number = parsed;
  }
  // Below one would reach SQLite as LIMIT 0 or -1 (unlimited): it counts as not given.
  if (number < 1) number = fallback;
  return std::min(number, most);
}

bool apiUnconfirmedShrink(const Json& params, size_t before, size_t after) {
  return before > 200 && after * 2 < before && !apiFlag(params, "shrink_ok");
}

}  // namespace velun
