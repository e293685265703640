// What the desktop window keeps in the core: its place on the screen and the login entry.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "core/app/autostart.hpp"
#include "core/app/window_place.hpp"
#include "support/repo_fixture.hpp"
#include "support/rpc_calls.hpp"
#include "support/temp_dir.hpp"

namespace velun {
namespace {

// The nullopt of a first start can be seen only before saveWindowPlace has stored anything, so
// that check comes first. The table then reuses the same repository, each row replacing the stored
// value.
TEST(WindowPlace, ComesBackAsSavedAndABrokenValueIsNoPlace) {
  testing::RepoFixture fx;
  EXPECT_EQ(readWindowPlace(*fx.repo), std::nullopt) << "first start: the window's own default";
  // A y of -20 has to come back unchanged: a small negative coordinate is still a place, unlike
  // the 99999999 in the table.
  const WindowPlace placed{.width = 900, .height = 700, .x = 40, .y = -20, .maximized = true};
  saveWindowPlace(*fx.repo, placed);
  EXPECT_EQ(readWindowPlace(*fx.repo), placed);

  struct Case {
    const char* stored;
    std::optional<WindowPlace> read;
  };
  const WindowPlace only_size{.width = 800, .height = 600, .x = std::nullopt, .y = std::nullopt, .maximized = false};
  const WindowPlace smallest{.width = 360, .height = 560, .x = std::nullopt, .y = std::nullopt, .maximized = false};
  // An unusable size rejects the whole value, a bad position drops both coordinates but keeps the
  // size, and a maximized that is no boolean reads as false. A width of 100 is raised to 360, yet
  // a width of 0 gives no place at all.
  const Case cases[] = {
      // Smaller than the window may be: raised to its minimum.
      {R"({"width":100,"height":200})", smallest},
      // Only one coordinate, or one off any screen: placed by the desktop instead.
      {R"({"width":800,"height":600,"x":10})", only_size},
      {R"({"width":800,"height":600,"x":10,"y":99999999})", only_size},
      {R"({"width":800,"height":600,"maximized":"yes"})", only_size},
      {R"({"width":0,"height":600})", std::nullopt},
      {R"({"width":800.5,"height":600})", std::nullopt},
      {R"({"height":600})", std::nullopt},
      {R"([800,600])", std::nullopt},
      {"не JSON", std::nullopt},
  };
  for (const Case& c : cases) {
    // Written straight to the setting, past saveWindowPlace, so that broken text reaches the
    // reader.
    fx.repo->setSetting("window_place", c.stored);
    EXPECT_EQ(readWindowPlace(*fx.repo), c.read) << c.stored;
  }
}

// Line breaks are kept, so the tests can match whole lines. A file that cannot be opened gives an
// empty string.
std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(Autostart, TheSwitchWritesAndRemovesTheLoginEntry) {
  testing::TempDir config;
  const auto folder = config.path() / "autostart";
  const auto entry = folder / "app.velunor.Velunor.desktop";
  EXPECT_FALSE(autostartEnabled(folder));
  setAutostart(folder, true, "/opt/my apps/velunor");
  EXPECT_TRUE(autostartEnabled(folder));
  const std::string text = readFile(entry);
  // The path holds a space, so it must be quoted to stay one argument; the line break in the
  // search proves that nothing follows it.
  EXPECT_NE(text.find("Exec=\"/opt/my apps/velunor\"\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Icon=app.velunor.Velunor\n"), std::string::npos) << text;
  // The desktop's own settings may switch an entry off without removing it.
  std::ofstream(entry, std::ios::app) << "Hidden=true\n";
  // The file still exists here, so the answer has to come from its content, not from its presence.
  EXPECT_FALSE(autostartEnabled(folder));
  setAutostart(folder, false, "/usr/bin/velunor");
  EXPECT_FALSE(std::filesystem::exists(entry));
  setAutostart(folder, false, "/usr/bin/velunor");  // already off: nothing to do, no error
}

TEST(Autostart, OfferedOnTheRemindersTabOnlyWhereTheWindowRuns) {
  testing::TempDir dir;
  AppCore app{{.dataDir = dir.path() / "data"}};
  app.start();
  testing::NoDesktop browser_tab;
  EXPECT_FALSE(testing::callRpc(app, browser_tab, "notifySettings").contains("autostart"));
  EXPECT_EQ(testing::rpcRefusal(app, browser_tab, "saveAutostart", {{"on", true}}),
            "запуск при входе в систему есть только у окна приложения");

  testing::NoDesktop window;
  // The login folder is the one difference from browser_tab: with it set, the same operations
  // offer the switch.
  window.loginFolder = dir.path() / "autostart";
  EXPECT_EQ(testing::callRpc(app, window, "notifySettings")["autostart"], false);
  EXPECT_EQ(testing::callRpc(app, window, "saveAutostart", {{"on", true}})["autostart"], true);
  const std::string text = readFile(*window.loginFolder / "app.velunor.Velunor.desktop");
  // On Linux this link names the running binary, here the test program itself.
  const std::string exec = "Exec=" + std::filesystem::read_symlink("/proc/self/exe").string() + "\n";
  EXPECT_NE(text.find(exec), std::string::npos) << "the program that runs now starts at login: " << text;
  EXPECT_EQ(testing::callRpc(app, window, "saveAutostart", {{"on", false}})["autostart"], false);
  app.stop();
}

}  // namespace
}  // namespace velun
