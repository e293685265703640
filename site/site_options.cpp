/*
 * Turns the command line into SiteOptions or into a text for the operator. parseSiteOptions walks
 * the arguments in name and value pairs, starting from the defaults, and stops at the first
 * problem; the helpers check numbers and the listen address. Only the data folder has to be given,
 * and a repeated option overrides the earlier one.
 */
#include "site/site_options.hpp"

#include <charconv>
#include <optional>
#include <string_view>
#include <system_error>

namespace velun::site {
namespace {

constexpr long long kMaxTimeWindow = 24 * 60 * 60;

std::optional<long long> positiveNumber(std::string_view text) {
  long long value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be a number above zero: "10s" fails on `end`, an empty or overflowing text
  // on `error`, and "0" on the last test.
  if (error != std::errc() || end != text.data() + text.size() || value <= 0) return std::nullopt;
  return value;
}

// "HOST:PORT", with an IPv6 host in brackets.
bool readListen(std::string_view text, SiteOptions& options) {
  // The last colon separates the port, so "[::1]:8080" splits into "[::1]" and "8080". The
  // brackets stay in the host for the printed address; main strips them before binding.
  const size_t colon = text.rfind(':');
  if (colon == std::string_view::npos || colon == 0) return false;
  const std::string_view port_text = text.substr(colon + 1);
  int port = 0;
  const auto [end, error] = std::from_chars(port_text.data(), port_text.data() + port_text.size(), port);
  // Port 0 is allowed and is also the default; main prints the port that listen returns rather
  // than this one. The options are changed only after the port has passed.
  if (port_text.empty() || error != std::errc() || end != port_text.data() + port_text.size() || port < 0 ||
      port > 65535) {
    return false;
  }
  options.host = std::string(text.substr(0, colon));
  options.port = port;
  return true;
}

}  // namespace

std::string siteUsage() {
  return "использование: velunor-site --data-dir КАТАЛОГ [--listen АДРЕС:ПОРТ] [--time-window СЕКУНДЫ] "
         "[--page-bytes БАЙТЫ]";
}

std::variant<SiteOptions, std::string> parseSiteOptions(int argc, const char* const* argv) {
  SiteOptions options;
  bool has_data_dir = false;
  for (int index = 1; index < argc; ++index) {
    const std::string_view name = argv[index];
    const bool known = name == "--data-dir" || name == "--listen" || name == "--time-window" || name == "--page-bytes";
    if (!known) return "неизвестный параметр " + std::string(name);
    if (index + 1 >= argc) return "после " + std::string(name) + " нужно значение";
    // Takes the next argument whatever it looks like and moves the index past it, so a value
    // starting with dashes is not read as an option.
    const std::string_view value = argv[++index];
    if (name == "--data-dir") {
      if (value.empty()) return std::string("--data-dir: пустой путь");
      options.dataDir = std::filesystem::path(value);
      has_data_dir = true;
    } else if (name == "--listen") {
      if (!readListen(value, options)) return std::string("--listen: ожидается АДРЕС:ПОРТ, например 127.0.0.1:8080");
    } else if (name == "--time-window") {
      // Beyond a day the stamp no longer keeps an old captured request from being sent again.
      const auto seconds = positiveNumber(value);
      if (!seconds || *seconds > kMaxTimeWindow) {
        return "--time-window: ожидается целое число секунд от 1 до " + std::to_string(kMaxTimeWindow);
      }
      options.timeWindow = std::chrono::seconds(*seconds);
    } else {
      const auto bytes = positiveNumber(value);
      if (!bytes) return std::string("--page-bytes: ожидается целое число байт больше 0");
      options.pageBytes = static_cast<size_t>(*bytes);
    }
  }
  // Tracked by a flag and checked after the loop, because the options may come in any order.
  if (!has_data_dir) return std::string("нужен --data-dir: каталог, где сервер хранит данные");
  return options;
}

}  // namespace velun::site
