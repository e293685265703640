/*
 * Turns the command line into SiteOptions, or into a Russian text about the first thing found
 * wrong. Arguments are taken from left to right as a name and its value, and each value is checked
 * as it is read, so the last of a repeated option wins. Rules that involve several options wait
 * until the loop has ended, which lets the options come in any order. Nothing is opened or created
 * here: paths and addresses are only recorded.
 */
#include "site/site_options.hpp"

#include <cctype>
#include <charconv>
#include <optional>
#include <string_view>
#include <system_error>

namespace velun::site {
namespace {

// 86400 seconds. The refusal prints this same constant, so the bound and its message stay in step.
constexpr long long kMaxTimeWindow = 24 * 60 * 60;

// The whole text must be one number above zero. from_chars skips no spaces and takes no plus sign,
// and comparing `end` refuses a tail: "600" gives 600, while "600s", "+5", "0", "" and a number
// too large for long long give nothing.
std::optional<long long> positiveNumber(std::string_view text) {
  long long value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value <= 0) return std::nullopt;
  return value;
}

// "HOST:PORT", with an IPv6 host in brackets.
bool readListen(std::string_view text, SiteOptions& options) {
  // Split at the last colon, since an IPv6 host holds colons of its own: "[::1]:8080" gives the
  // host "[::1]", brackets kept, and the port 8080.
  const size_t colon = text.rfind(':');
  if (colon == std::string_view::npos || colon == 0) return false;
  const std::string_view port_text = text.substr(colon + 1);
  int port = 0;
  const auto [end, error] = std::from_chars(port_text.data(), port_text.data() + port_text.size(), port);
  if (port_text.empty() || error != std::errc() || end != port_text.data() + port_text.size() || port < 0 ||
      port > 65535) {
    return false;
  }
  // Written only once every check has passed, so a refused text leaves the options as they were.
  // Port 0 is accepted.
  options.host = std::string(text.substr(0, colon));
  options.port = port;
  return true;
}

// A password written into the address would sit in the process list and in shell histories; libpq
// reads it from the password file or the service file instead.
bool carriesPassword(std::string_view url) {
  // Lowered so that the search ignores case. The word is refused wherever it stands, which covers
  // keyword text such as "host=db password=x" as well as a "?password=x" at the end of a URL.
  std::string lowered(url);
  for (char& c : lowered) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (lowered.find("password") != std::string::npos) return true;
  const size_t scheme = lowered.find("://");
  if (scheme == std::string::npos) return false;
  const std::string_view rest = std::string_view(lowered).substr(scheme + 3);
  const std::string_view authority = rest.substr(0, rest.find_first_of("/?"));
  const size_t at = authority.rfind('@');
  return at != std::string_view::npos && authority.substr(0, at).find(':') != std::string_view::npos;
}

}  // namespace

std::string siteUsage() {
  return "использование: velunor-site (--data-dir КАТАЛОГ | --database postgresql://…) [--listen АДРЕС:ПОРТ] "
         "[--time-window СЕКУНДЫ] [--page-bytes БАЙТЫ] [--db-connections ЧИСЛО] [--retention all|superseded]\n"
         "       velunor-site --database postgresql://… --publish-release ФАЙЛ.json";
}

std::variant<SiteOptions, std::string> parseSiteOptions(int argc, const char* const* argv) {
  SiteOptions options;
  bool has_data_dir = false;
  for (int index = 1; index < argc; ++index) {
    const std::string_view name = argv[index];
    // Checked before the value is looked for, so a mistyped last argument is reported as unknown,
    // not as lacking a value. The final else below takes whatever is left to be --page-bytes, so a
    // new option needs both a name here and a branch of its own.
    const bool known = name == "--data-dir" || name == "--listen" || name == "--time-window" || name == "--page-bytes" ||
                       name == "--database" || name == "--db-connections" || name == "--publish-release" ||
                       name == "--retention";
    if (!known) return "неизвестный параметр " + std::string(name);
    if (index + 1 >= argc) return "после " + std::string(name) + " нужно значение";
    const std::string_view value = argv[++index];
    if (name == "--data-dir") {
      if (value.empty()) return std::string("--data-dir: пустой путь");
      options.dataDir = std::filesystem::path(value);
      has_data_dir = true;
    } else if (name == "--database") {
      if (value.empty()) return std::string("--database: пустой адрес");
      // The text is not repeated: it may hold the very password refused here.
      if (carriesPassword(value)) {
        return std::string("--database: пароль в адресе не принимается — укажите его в файле PGPASSFILE или в службе (service=)");
      }
      options.database = std::string(value);
    } else if (name == "--db-connections") {
      const auto count = positiveNumber(value);
      if (!count || *count > 1000) return std::string("--db-connections: ожидается целое число от 1 до 1000");
      options.databaseConnections = static_cast<size_t>(*count);
    } else if (name == "--publish-release") {
      if (value.empty()) return std::string("--publish-release: пустой путь");
      options.publishRelease = std::filesystem::path(value);
    } else if (name == "--retention") {
      if (value == "all") {
        options.retention = Retention::All;
      } else if (value == "superseded") {
        options.retention = Retention::DropSuperseded;
      } else {
        return std::string("--retention: ожидается all (хранить всё) или superseded (удалять замещённые версии записи)");
      }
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
  // Empty values were refused in the loop, so an empty field here means that the option was not
  // given.
  if (!options.publishRelease.empty() && options.database.empty()) {
    return std::string("--publish-release: описание выпуска публикуется в PostgreSQL (--database); "
                       "без базы положите его в release.json каталога данных");
  }
  if (!has_data_dir && options.database.empty()) {
    return std::string("нужен --data-dir (каталог, где сервер хранит данные) или --database (адрес PostgreSQL)");
  }
  return options;
}

}  // namespace velun::site
