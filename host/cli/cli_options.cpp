/*
 * Turns the command line into a CliOptions, or into a Russian message that main prints before
 * exiting with code 2. Arguments are read once from left to right, and the first one that cannot
 * be read ends the parse, so the caller gets either complete options or an error. The help and
 * version texts are built here as plain strings and printed by main. Nothing here opens a file or
 * reads the environment.
 */
#include "host/cli/cli_options.hpp"

#include <string_view>

namespace velun {

std::variant<CliOptions, std::string> parseCliOptions(int argc, const char* const* argv) {
  CliOptions options;
  for (int idx = 1; idx < argc; ++idx) {
    const std::string_view arg = argv[idx];
    const bool takes_value = arg == "--data-dir" || arg == "--smoke-test" || arg == "--smoke-style";
    // Checked before the branches, so each argv[++idx] below stays inside argc. For "velunor
    // --data-dir" argc is 2 and idx is 1: 1 + 1 >= 2 returns the message.
    if (takes_value && idx + 1 >= argc) return "после " + std::string(arg) + " нужно значение";
    if (arg == "--help" || arg == "-h") {
      options.action = CliOptions::Action::Help;
    } else if (arg == "--version") {
      options.action = CliOptions::Action::Version;
    } else if (arg == "--address") {
      options.action = CliOptions::Action::Address;
    } else if (arg == "--serve") {
      options.serve = true;
    } else if (arg == "--data-dir") {
      // Stepping idx keeps the loop from reading the value as a switch. The value is taken as it
      // stands: "--data-dir --serve" names a folder called "--serve".
      const std::string_view value = argv[++idx];
      if (value.empty()) return std::string("--data-dir: пустой путь");
      options.dataDir = std::filesystem::path(value);
    } else if (arg == "--print-ready") {
      options.printReady = true;
    } else if (arg == "--smoke-test") {
      options.smokeScreenshot = std::filesystem::path(argv[++idx]);
    } else if (arg == "--smoke-style") {
      options.smokeStyle = argv[++idx];
    } else {
      return "неизвестный параметр " + std::string(arg) + " (velunor --help покажет все)";
    }
  }
  // Help and version answer whatever else was asked, so that they always work.
  return options;
}

// Written by hand and not derived from parseCliOptions, so a new switch needs its line added here.
// The text ends with its own newline; main adds none.
std::string cliHelp() {
  return "ИИ-велунор — дневник самоконтроля с ИИ-помощником.\n"
         "\n"
         "использование: velunor [ПАРАМЕТРЫ]\n"
         "\n"
         "Без параметров открывает окно дневника; если окно уже открыто, показывает его.\n"
         "\n"
         "Параметры:\n"
         "  --serve              без окна: печатает адрес, который открывается в любом браузере\n"
         "  --address            печатает адрес уже запущенного «velunor --serve» с этой папкой данных\n"
         "  --data-dir КАТАЛОГ   папка данных вместо обычной\n"
         "  --version            печатает версию\n"
         "  -h, --help           эта справка\n"
         "\n"
         "Для проверок и замеров:\n"
         "  --smoke-test СНИМОК.png  сохраняет снимок окна, когда страница готова, и закрывается\n"
         "  --smoke-style CSS        стили поверх страницы для этого снимка\n"
         "  --print-ready            печатает «ready», когда страница показала главный экран\n"
         "\n"
         "Переменные окружения:\n"
         "  VELUNOR_HOME         папка данных (иначе $XDG_DATA_HOME/velunor, иначе ~/.local/share/velunor)\n"
         "  XDG_DATA_HOME        см. выше\n"
         "  XDG_CONFIG_HOME      где искать user-dirs.dirs (папка «Загрузки») и autostart\n"
         "  XDG_RUNTIME_DIR      где «--serve» оставляет свой адрес для «--address»\n"
         "  VELUNOR_DOWNLOADS    папка для отчётов вместо «Загрузок»\n"
         "  VELUNOR_KEYRING      «file» — ключ устройства в файле, без связки ключей\n"
         "  VELUNOR_STORE_URL    сайт для проверки обновлений, пока в настройках нет своего\n"
         "  VELUNOR_VOICE_INPUT  «1» — голосовой ввод в этом запуске\n"
         "  HOME                 домашняя папка\n"
         "\n"
         "Коды выхода: 0 — всё хорошо, 1 — не запустился, 2 — неверные параметры.\n";
}

std::string cliVersion() { return std::string("velunor ") + VELUN_VERSION; }

}  // namespace velun
