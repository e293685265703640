// Hostile requests through the way the local API reads one into its parameters: the target (path and
// query) up to the first line break, the body after it. Nothing may crash or throw anything but ApiError,
// and what is read must keep the rules the operations rely on.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/api/api_request.hpp"
#include "core/api/api_values.hpp"
#include "core/common/errors.hpp"
#include "core/common/text.hpp"

namespace {

void check(bool holds) {
  if (!holds) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const size_t line = input.find('\n');
  const std::string_view target = input.substr(0, line);
  const std::string_view body = line == std::string_view::npos ? std::string_view() : input.substr(line + 1);
  try {
    const velun::ApiTarget read = velun::parseApiTarget(target);
    check(!read.path.empty());
    check(read.path == "/" || read.path.back() != '/');
    check(read.path.find('?') == std::string::npos);
    for (const auto& [name, value] : read.query.items()) {
      check(velun::isValidUtf8(name) && value.is_string() && velun::isValidUtf8(value.get<std::string>()));
    }
    const velun::Json params = velun::apiParams(read, body);
    check(params.is_object());
    for (const auto& [name, value] : params.items()) {
      (void)velun::apiFlag(params, name);
      (void)velun::apiText(params, name);
      const long long limit = velun::apiLimit(params, name, 50, 500);
      check(limit >= 1 && limit <= 500);
      try {
        (void)velun::apiJsonValue(params, name);
      } catch (const velun::ApiError& error) {
        check(error.status() == 400);
      }
    }
  } catch (const velun::ApiError& error) {
    check(error.status() == 400);
  }
  return 0;
}
