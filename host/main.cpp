/*
 * Starts the program either as a desktop window or, with --serve, as a server for a browser. Both
 * modes share one AppCore and one BridgeServer and differ in the platform object and in what the
 * main thread waits for. The hooks, the notifier and the bridge are set up first, then app.start()
 * runs on its own thread while the main thread runs the window or polls for a signal. Shutdown
 * joins that thread, then stops the bridge, then the core.
 */
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <thread>

#include "core/app/app_core.hpp"
#include "core/storage/store.hpp"
#include "host/bridge/bridge_server.hpp"
#include "host/platform/headless/headless_platform.hpp"
#include "host/platform/linux/desktop_window.hpp"

namespace {

struct Options {
  bool serve = false;
  std::optional<std::filesystem::path> dataDir;
  std::optional<std::filesystem::path> smokeScreenshot;
  std::string smokeStyle;
  bool printReady = false;  // for the start-up benchmark
};

// An unknown argument, or an option whose value is missing because it comes last, prints the usage
// and gives nullopt, which main turns into exit code 2.
std::optional<Options> parseArgs(int argc, char** argv) {
  Options options;
  for (int idx = 1; idx < argc; ++idx) {
    const std::string arg = argv[idx];
    if (arg == "--serve") {
      options.serve = true;
    } else if (arg == "--data-dir" && idx + 1 < argc) {
      options.dataDir = argv[++idx];
    } else if (arg == "--print-ready") {
      options.printReady = true;
    } else if (arg == "--smoke-test" && idx + 1 < argc) {
      options.smokeScreenshot = argv[++idx];
    } else if (arg == "--smoke-style" && idx + 1 < argc) {
      options.smokeStyle = argv[++idx];
    } else {
      std::cerr << "использование: velunor [--serve] [--data-dir КАТАЛОГ] [--smoke-test СНИМОК.png [--smoke-style CSS]]\n";
      return std::nullopt;
    }
  }
  return options;
}

// The handler only sets this flag, as little else is allowed inside a signal handler; the loop in
// main polls it every 100 ms.
volatile std::sig_atomic_t g_stop = 0;

void onSignal(int) { g_stop = 1; }

}  // namespace

int main(int argc, char** argv) {
  auto options = parseArgs(argc, argv);
  if (!options) return 2;
  if (!options->serve && !velun::initDesktop(argc, argv)) {
    std::cerr << "Не удалось открыть окно: нет графического экрана. Запустите «velunor --serve» и откройте адрес в "
                 "браузере.\n";
    return 1;
  }

  std::filesystem::path data_dir;
  try {
    data_dir = options->dataDir.value_or(velun::defaultDataDirectory());
  } catch (const std::exception& error) {
    std::cerr << error.what() << "\n";
    return 1;
  }

  // Declared before platform and bridge, which may hold references into it, so it is destroyed
  // after them.
  velun::AppCore app({.dataDir = data_dir});
  std::unique_ptr<velun::Platform> platform;
  if (options->serve) platform = std::make_unique<velun::HeadlessPlatform>(app.state());
  else platform = std::make_unique<velun::DesktopPlatform>();
  // Another site for the release check (a self-hosted one, or a test's loopback): used while the
  // diary has no address of its own.
  const char* site = std::getenv("VELUNOR_STORE_URL");
  // An unset variable becomes an empty string, since std::string must not be built from null. The
  // address is written to the settings only when none is stored.
  app.hooks().startUpdates = [override = std::string(site ? site : "")](velun::AppCore& core) {
    if (!override.empty()) {
      velun::Repository repo = core.repo();
      if (repo.getSetting("store_url").empty()) repo.setSetting("store_url", override);
    }
    core.updates().start();
  };
  // Voice input is off unless the person turns it on for this start.
  if (const char* voice = std::getenv("VELUNOR_VOICE_INPUT"); voice && std::string(voice) == "1") {
    app.state().update({{"voiceInput", true}});
  }
  // The lambda refers to the unique_ptr itself, so platform must still exist whenever a reminder
  // rings.
  app.reminders().setNotify(
      [&platform](const std::string& title, const std::string& body) { platform->notify(title, body); });
  velun::BridgeServer bridge(app, *platform);
  try {
    bridge.start();
  } catch (const std::exception& error) {
    std::cerr << error.what() << "\n";
    return 1;
  }

  if (options->printReady) {
    app.state().subscribe([](const velun::AppEvent& event) {
      if (event.name == "page-ready") std::cout << "ready" << std::endl;
    });
  }

  // The page shows its loading screen while the database opens.
  std::thread starter([&app] { app.start(); });
  int code = 0;
  if (options->serve) {
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    std::cout << "ИИ-велунор: откройте " << bridge.entryUrl() << std::endl;
    while (!g_stop) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  } else {
    // The origin has no trailing slash; the window code adds one when it compares addresses.
    velun::DesktopOptions desktop{bridge.entryUrl(), "http://127.0.0.1:" + std::to_string(bridge.port()),
                                  options->smokeScreenshot, options->smokeStyle};
    code = velun::runDesktopWindow(app.state(), *platform, desktop);
  }
  // A std::thread destroyed while joinable terminates the process, and stopping must not overlap
  // with a start still in progress.
  starter.join();
  // Goes before app.stop(), because request handlers call into the core.
  bridge.stop();
  app.stop();
  return code;
}
