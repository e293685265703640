/*
 * Starts the diary in a window or, with --serve, as a server for any browser. Help, version and
 * --address are answered first, before a lock is taken or a window opened. Otherwise the order is:
 * the folder lock, the core, the platform, the hooks between them, the bridge, and then a thread
 * that opens the database while the page already loads. The main thread stays in the GTK loop or
 * waits for a signal. Shutdown joins that thread, stops the bridge and then the core; objects are
 * destroyed in reverse order of declaration, so the lock outlives the core.
 */
#include <glib.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <variant>

#include "core/app/app_core.hpp"
#include "core/app/window_place.hpp"
#include "core/storage/store.hpp"
#include "host/bridge/bridge_server.hpp"
#include "host/cli/cli_options.hpp"
#include "host/instance/serve_lock.hpp"
#include "host/platform/headless/headless_platform.hpp"
#include "host/platform/linux/desktop_window.hpp"

namespace {

// The handler does nothing but set this flag, which is about all a signal handler may do; the
// --serve loop looks at it every 100 ms.
volatile std::sig_atomic_t g_stop = 0;

void onSignal(int) { g_stop = 1; }

std::filesystem::path dataFolder(const velun::CliOptions& options) {
  return options.dataDir.value_or(velun::defaultDataDirectory());
}

}  // namespace

int main(int argc, char** argv) {
  const auto parsed = velun::parseCliOptions(argc, argv);
  if (const auto* problem = std::get_if<std::string>(&parsed)) {
    std::cerr << *problem << "\n";
    return 2;
  }
  const velun::CliOptions options = std::get<velun::CliOptions>(parsed);
  if (options.action == velun::CliOptions::Action::Help) {
    std::cout << velun::cliHelp();
    return 0;
  }
  if (options.action == velun::CliOptions::Action::Version) {
    std::cout << velun::cliVersion() << "\n";
    return 0;
  }

  std::filesystem::path data_dir;
  try {
    data_dir = dataFolder(options);
  } catch (const std::exception& error) {
    std::cerr << error.what() << "\n";
    return 1;
  }
  if (options.action == velun::CliOptions::Action::Address) {
    bool ok = false;
    const std::string answer = velun::runningAddress(data_dir, ok);
    (ok ? std::cout : std::cerr) << answer << "\n";
    return ok ? 0 : 1;
  }

  // The window's class on X11 ("Velunor") is what the desktop entry's StartupWMClass names.
  g_set_prgname("velunor");
  // Declared out here because run is called near the end of main; stays empty with --serve.
  std::optional<velun::DesktopApplication> desktop;
  if (!options.serve) {
    if (!velun::initDesktop(argc, argv)) {
      std::cerr << "Не удалось открыть окно: нет графического экрана. Запустите «velunor --serve» и откройте адрес в "
                   "браузере.\n";
      return 1;
    }
    desktop.emplace();
    // Comes before the folder lock: a second window start should raise the open window, not end
    // with the message that the folder is busy.
    if (desktop->raiseRunning()) {
      std::cout << "ИИ-велунор уже открыт: показываю его окно.\n";
      return 0;
    }
  }

  std::string holder;
  auto folder_lock = velun::DataFolderLock::take(data_dir, holder);
  // An empty holder means that the lock file could not be opened. The start then goes on without a
  // lock, and folder_lock is tested again before describe.
  if (!folder_lock && !holder.empty()) {
    std::cerr << velun::folderBusyMessage(data_dir, holder) << "\n";
    return 1;
  }

  velun::AppCore app({.dataDir = data_dir});
  std::unique_ptr<velun::Platform> platform;
  // Borrowed from platform, which owns the object; kept because the reminder buttons are wired
  // through the concrete type.
  velun::DesktopPlatform* desktop_platform = nullptr;
  if (options.serve) {
    platform = std::make_unique<velun::HeadlessPlatform>(app.state());
  } else {
    auto owned = std::make_unique<velun::DesktopPlatform>();
    desktop_platform = owned.get();
    platform = std::move(owned);
  }
  // Another site for the release check (a self-hosted one, or a test's loopback): used while the
  // diary has no address of its own.
  const char* site = std::getenv("VELUNOR_STORE_URL");
  app.hooks().startUpdates = [override = std::string(site ? site : "")](velun::AppCore& core) {
    if (!override.empty()) {
      velun::Repository repo = core.repo();
      // An address already in the settings wins over the variable.
      if (repo.getSetting("store_url").empty()) repo.setSetting("store_url", override);
    }
    core.updates().start();
  };
  // Voice input is off unless the person turns it on for this start.
  if (const char* voice = std::getenv("VELUNOR_VOICE_INPUT"); voice && std::string(voice) == "1") {
    app.state().update({{"voiceInput", true}});
  }
  app.reminders().setNotify([&platform](const velun::ReminderNotice& notice) { platform->notifyReminder(notice); });
  if (desktop_platform) {
    // The action is called from a libnotify callback, so exceptions are caught here and do not
    // unwind through C code.
    desktop_platform->onReminderAction([&app](const std::string& id, bool done) {
      try {
        (void)app.reminders().act(id, done ? velun::ReminderService::NoticeAction::Done
                                           : velun::ReminderService::NoticeAction::Snooze);
      } catch (const std::exception& error) {
        std::cerr << error.what() << "\n";
      }
    });
  }
  velun::BridgeServer bridge(app, *platform);
  try {
    // The port is known once this returns, so the origin is built after it. No thread has been
    // started by main yet, which is why a failure can simply return.
    bridge.start();
  } catch (const std::exception& error) {
    std::cerr << error.what() << "\n";
    return 1;
  }
  const std::string origin = "http://127.0.0.1:" + std::to_string(bridge.port());
  if (folder_lock) folder_lock->describe(origin + "/");

  // Subscribed before the starter thread runs and before a window loads the page. The std::endl
  // flushes, so a reader on a pipe sees the line at once.
  if (options.printReady) {
    app.state().subscribe([](const velun::AppEvent& event) {
      if (event.name == "page-ready") std::cout << "ready" << std::endl;
    });
  }

  // The page shows its loading screen while the database opens.
  std::thread starter([&app] { app.start(); });
  int code = 0;
  if (options.serve) {
    // Installed before the address is published, so a stop requested from then on still removes
    // the address file. The window mode sets its own handlers inside run.
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    (void)velun::writeAddressFile(data_dir, bridge.entryUrl());
    std::cout << "ИИ-велунор: откройте " << bridge.entryUrl() << std::endl;
    while (!g_stop) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    velun::removeAddressFile(data_dir);
  } else {
    velun::removeAddressFile(data_dir);  // one a killed server left behind
    velun::DesktopOptions window{bridge.entryUrl(), origin, options.smokeScreenshot, options.smokeStyle, {}, {}};
    // Without a readable place the window keeps its default size.
    window.loadPlace = [&app]() -> std::optional<velun::WindowPlace> {
      try {
        return velun::readWindowPlace(app.repo());
      } catch (const std::exception&) {
        return std::nullopt;
      }
    };
    // Called while the window is being destroyed, from a GTK signal handler; a failed save is
    // reported and the shutdown goes on.
    window.savePlace = [&app](const velun::WindowPlace& place) {
      try {
        velun::Repository repo = app.repo();
        velun::saveWindowPlace(repo, place);
      } catch (const std::exception& error) {
        std::cerr << "размер окна не сохранён: " << error.what() << "\n";
      }
    };
    code = desktop->run(app.state(), *platform, window);
  }
  // Workers end and the database closes here, which folds its write-ahead log back into the file.
  starter.join();
  // Request handlers use the core, so the bridge stops first. The join above has already made sure
  // that app.start is not running beside app.stop.
  bridge.stop();
  app.stop();
  return code;
}
