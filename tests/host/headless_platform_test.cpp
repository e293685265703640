/*
 * Checks that notifications raised while no page listens are kept, then published as `notify`
 * events on the shared AppState once pageListening(true) is called.
 */
#include "host/platform/headless/headless_platform.hpp"

#include <gtest/gtest.h>

namespace velun {
namespace {

TEST(HeadlessPlatform, KeepsNotificationsUntilAPageListens) {
  AppState state;
  std::vector<std::string> shown;
  HeadlessPlatform platform(state);
  platform.notify("таблетка", "ИИ-велунор · ПК");  // at start: no page yet
  const int listener = state.subscribe([&](const AppEvent& event) {
    if (event.name == "notify") shown.push_back(event.data["title"].get<std::string>());
  });
  EXPECT_TRUE(shown.empty());
  platform.pageListening(true);
  platform.notify("сахар", "ИИ-велунор · ПК");
  // The kept title comes first: it is released when listening starts, before the second notify()
  // call.
  EXPECT_EQ(shown, (std::vector<std::string>{"таблетка", "сахар"}));

  platform.pageListening(false);
  platform.notify("вечер", "ИИ-велунор · ПК");
  EXPECT_EQ(shown.size(), 2u) << "kept for the next page";
  platform.pageListening(true);
  EXPECT_EQ(shown.back(), "вечер");
  state.unsubscribe(listener);

  // Of the three answers tried, granted alone permits notifications; undecided and empty ones do
  // not.
  EXPECT_TRUE(platform.notificationsAllowed("granted"));
  EXPECT_FALSE(platform.notificationsAllowed("default"));
  EXPECT_FALSE(platform.notificationsAllowed(""));
}

}  // namespace
}  // namespace velun
