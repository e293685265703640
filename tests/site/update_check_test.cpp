#include "core/update/update_check.hpp"

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "core/common/json_read.hpp"
#include "core/net/http_server.hpp"
#include "core/storage/data_rows.hpp"
#include "site/site_process.hpp"
#include "support/repo_fixture.hpp"

namespace velun {
namespace {

using testing::RepoFixture;
using testing::SiteProcess;
using testing::TempDir;

TEST(UpdateCheck, VersionsCompareByTheirFirstThreeNumbers) {
  struct Case {
    const char* a;
    const char* b;
    int expected;
  };
  // Parts compare as numbers: for 0.10.0 against 0.9.9 the second parts are 10 and 9, so the
  // result is 1, where comparing text would put 0.10.0 first. A missing or unreadable part counts
  // as 0, and a fourth part, a leading v and a suffix such as -beta are ignored.
  for (const Case& c : std::vector<Case>{{"v0.2.18", "0.2.18", 0},
                                         {"V1.2.3", "1.2.3", 0},
                                         {"0.2.18-beta", "0.2.18", 0},
                                         {"0.10.0", "0.9.9", 1},
                                         {"1.0", "1.0.0", 0},
                                         {"0.2.17", "0.2.18", -1},
                                         {"1.2.3.9", "1.2.3", 0},
                                         {"x.y", "0.0.0", 0}}) {
    EXPECT_EQ(compareVersions(c.a, c.b), c.expected) << c.a << " vs " << c.b;
  }
}

TEST(UpdateCheck, TheOfferFollowsVersionPostponementAndThisPlatformsEntry) {
  const Json release{{"version", "0.3.1"},
                     {"notes", "быстрее журнал"},
                     {"windows", {{"url", "https://example.org/velunor.exe"}}},
                     {"linux", {{"url", "https://example.org/velunor.deb"}, {"sha256", "ab12"}}}};
  Json offer = updateOffer(release, "0.2.18", "");
  // Comparing the whole object pins the set of keys as well as their values. The url and sha256
  // expected here are those of the linux entry.
  EXPECT_EQ(offer, (Json{{"version", "0.3.1"}, {"current", "0.2.18"}, {"url", "https://example.org/velunor.deb"},
                         {"sha256", "ab12"}, {"notes", "быстрее журнал"}, {"mandatory", false}}));
  EXPECT_TRUE(updateOffer(release, "0.3.1", "").is_null()) << "not newer";
  EXPECT_TRUE(updateOffer(release, "0.2.18", "0.3.1").is_null()) << "postponed";
  EXPECT_FALSE(updateOffer(release, "0.2.18", "0.3.0").is_null()) << "a newer one than the postponed";

  Json mandatory = release;
  // The running 0.2.18 is below min_version 0.3.0, and that outranks the postponed 0.3.1.
  mandatory["min_version"] = "0.3.0";
  offer = updateOffer(mandatory, "0.2.18", "0.3.1");
  ASSERT_TRUE(offer.is_object()) << "mandatory shows even when postponed";
  EXPECT_EQ(offer["mandatory"], true);

  // No entry for this computer (a Windows installer is no use here), or one that is not a web address.
  Json windows_only = release;
  windows_only.erase("linux");
  EXPECT_EQ(updateOffer(windows_only, "0.2.18", "")["url"], "");
  Json odd = release;
  odd["linux"]["url"] = "file:///etc/passwd";
  EXPECT_EQ(updateOffer(odd, "0.2.18", "")["url"], "");
}

// A relay site publishing a release, and a device asking it.
struct ReleaseSite : ::testing::Test {
  // Members are destroyed in reverse order, so site goes before dir deletes the folder it was
  // started on; data also needs dir built first.
  TempDir dir;
  std::filesystem::path data = dir.path() / "site";
  std::unique_ptr<SiteProcess> site;
  RepoFixture fx;
  HttpClient http;

  // The folder must exist before publish, since an ofstream creates the file but no directories.
  // The slash added to store_url must not survive: the offer's site is later compared with the
  // plain url().
  ReleaseSite() {
    std::filesystem::create_directories(data);
    publish(R"({"version": "9.0.0", "notes": "новое", "linux": {"url": "https://example.org/v9.deb"}})");
    site = std::make_unique<SiteProcess>(data, std::vector<std::string>{});
    fx.clock.set(std::chrono::system_clock::now());
    fx.repo->setSetting("store_url", site->url() + "/");
  }
  void publish(const std::string& text) { std::ofstream(data / "release.json") << text; }
  Repository& repo() { return *fx.repo; }

  // Gives the refusal text, or '' when the check returns normally; an exception other than
  // UserError escapes and fails the test.
  std::string failure(bool force) {
    try {
      (void)checkForUpdate(repo(), http, force, false);
    } catch (const UserError& error) {
      return error.what();
    }
    return "";
  }
};

TEST_F(ReleaseSite, ChecksAreCachedForHalfAnHourAndRememberTheirErrors) {
  Json offer = checkForUpdate(repo(), http, false, true);
  ASSERT_TRUE(offer.is_object());
  EXPECT_EQ(offer["version"], "9.0.0");
  EXPECT_EQ(offer["site"], site->url());
  EXPECT_EQ(updateStatusLine(repo())["text"], "есть 9.0.0");

  // Within 30 minutes the stored answer serves: a withdrawn release changes nothing yet.
  std::filesystem::remove(data / "release.json");
  EXPECT_EQ(checkForUpdate(repo(), http, false, false)["version"], "9.0.0");
  // Forcing passes over the stored answer and asks the site, which has no release now. The error
  // reaches the caller and is also kept for the status line.
  EXPECT_EQ(failure(true), "описание выпуска не опубликовано");
  EXPECT_EQ(updateStatusLine(repo())["text"], "не удалось проверить: описание выпуска не опубликовано");
  // A failed start-up check still offers the fresh stored answer.
  EXPECT_EQ(checkForUpdate(repo(), http, false, true)["version"], "9.0.0");

  // Postponed; a forced check ignores that for its own answer without clearing it.
  publish(R"({"version": "9.0.0"})");
  repo().setSetting("update_dismissed", "9.0.0");
  EXPECT_TRUE(checkForUpdate(repo(), http, false, true).is_null());
  EXPECT_EQ(updateStatusLine(repo())["text"], "есть 9.0.0 — ты выбрал «Позже»");
  EXPECT_EQ(checkForUpdate(repo(), http, true, false)["version"], "9.0.0");
  EXPECT_EQ(repo().getSetting("update_dismissed"), "9.0.0");

  // An hour later the cache is stale; a check time in the future (the clock was set back) is stale too.
  publish(R"({"version": "0.0.1"})");
  fx.clock.set(repo().now() + std::chrono::hours(1));
  EXPECT_TRUE(checkForUpdate(repo(), http, false, false).is_null());
  EXPECT_EQ(updateStatusLine(repo())["text"], "стоит последняя версия");
  // Five hours ahead gives an age of minus five hours, which a bare test for under 30 minutes
  // would take as fresh.
  repo().setSetting("update_checked_at", localIsoTime(repo().now() + std::chrono::hours(5)));
  publish("это не JSON");
  // Unlike the forced check above, this one returns null instead of throwing, and the error shows
  // only in the status line.
  EXPECT_TRUE(checkForUpdate(repo(), http, false, false).is_null());
  EXPECT_EQ(updateStatusLine(repo())["text"],
            "не удалось проверить: описание выпуска не читается: нужен объект JSON с полем version");
}

TEST_F(ReleaseSite, TheDeviceReportIsWrittenOncePerVersionAndDay) {
  EXPECT_EQ(updateStatusLine(repo())["text"], "ещё не проверялось");
  EXPECT_TRUE(reportDeviceVersion(repo()));
  EXPECT_FALSE(reportDeviceVersion(repo()));
  // The pinned zone has no daylight saving, so 25 hours lands on a later date whatever time the
  // test starts at.
  fx.clock.set(repo().now() + std::chrono::hours(25));
  EXPECT_TRUE(reportDeviceVersion(repo()));
  // Another device of the group reported an older version earlier.
  writeDataRow(repo(), "shared_settings", "device:other",
               dumpJson(Json{{"label", "Android · Pixel 7"}, {"version", "0.1.0"}, {"at", "2025-01-01T10:00:00+03:00"}}));
  writeDataRow(repo(), "shared_settings", "device:broken", "не json");
  const Json devices = deviceVersions(repo());
  // The unreadable row is left out, and this device's two reports count as one entry.
  ASSERT_EQ(devices.size(), 2u);
  EXPECT_EQ(devices[0]["me"], true);
  EXPECT_EQ(devices[0]["label"], "ПК");
  EXPECT_EQ(devices[1]["label"], "Android · Pixel 7");
}

// Another device's row is outside input: the tab gets texts, never the row's own values.
TEST_F(ReleaseSite, AnOddDeviceRowIsReadAsTexts) {
  writeDataRow(repo(), "shared_settings", "device:odd",
               dumpJson(Json{{"label", 7}, {"version", "0.2.0"}, {"at", Json::array()}, {"extra", "x"}}));
  EXPECT_EQ(deviceVersions(repo()),
            Json::array({Json{{"label", ""}, {"version", "0.2.0"}, {"at", ""}, {"me", false}}}));
  // Nothing heard from the site yet.
  EXPECT_EQ(knownVersion(repo()), "");
}

// What the site never does, from a small scripted server: non-JSON errors, slow answers, a closed port.
TEST(UpdateCheckErrors, EachFailureHasItsText) {
  RepoFixture fx;
  HttpClient http;
  HttpServer server;
  std::atomic<int> requests = 0;
  server.routes().Get("/api/velunor/release", [&](const httplib::Request& req, httplib::Response& res) {
    ++requests;
    if (req.has_param("slow")) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    res.status = 503;
    res.set_content("<html>Service Unavailable</html>", "text/html");
  });
  const int port = server.listen("127.0.0.1");
  const std::string base = "http://127.0.0.1:" + std::to_string(port);
  fx.repo->setSetting("store_url", base);
  const auto refusal = [&] {
    try {
      (void)checkForUpdate(*fx.repo, http, true, false);
    } catch (const UserError& error) {
      return std::string(error.what());
    }
    return std::string();
  };
  EXPECT_EQ(refusal(), "Сайт ответил 503");
  server.stop();
  // Only the start of the text is pinned, because what follows the colon depends on the connection
  // error.
  EXPECT_EQ(refusal().rfind("Сайт не отвечает (" + base + "): ", 0), 0u) << refusal();

  // Two background checks within 30 minutes ask once.
  HttpServer good;
  good.routes().Get("/api/velunor/release", [&](const httplib::Request&, httplib::Response& res) {
    ++requests;
    res.set_content(R"({"success": true, "message": "", "data": {"version": "0.0.1"}})", "application/json");
  });
  fx.repo->setSetting("store_url", "http://127.0.0.1:" + std::to_string(good.listen("127.0.0.1")));
  // The counter is shared with the 503 server, so it restarts from zero. The first check asks and
  // the second uses the stored answer, giving 1.
  requests = 0;
  (void)checkForUpdate(*fx.repo, http, false, false);
  (void)checkForUpdate(*fx.repo, http, false, false);
  EXPECT_EQ(requests, 1);
}

}  // namespace
}  // namespace velun
