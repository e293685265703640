#include "core/app/update_service.hpp"

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <thread>

#include "core/app/app_core.hpp"
#include "core/net/http_server.hpp"
#include "support/temp_dir.hpp"

namespace velun {
namespace {

// Start, focus and resume at once: the check under way is joined, not repeated.
TEST(UpdateService, ChecksAtOnceMakeOneRequest) {
  HttpServer slow;
  std::atomic<int> requests = 0;
  slow.routes().Get("/api/velunor/release", [&](const httplib::Request&, httplib::Response& res) {
    ++requests;
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    res.set_content(R"({"success": true, "message": "", "data": {"version": "99.0.0"}})", "application/json");
  });
  const int port = slow.listen("127.0.0.1");
  testing::TempDir dir;
  AppCore app{{.dataDir = dir.path()}};
  app.start();
  app.repo().setSetting("store_url", "http://127.0.0.1:" + std::to_string(port));

  Json first;
  std::thread startup([&] { first = app.updates().checkNow(true, true); });
  // Asked again once the first check is at the site, however long the machine took to get it there.
  for (int wait = 0; wait < 2000 && requests == 0; ++wait) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  const Json second = app.updates().checkNow(true, false);
  startup.join();
  EXPECT_EQ(requests, 1);
  EXPECT_EQ(first["version"], "99.0.0");
  EXPECT_EQ(second, first);
  EXPECT_EQ(app.state().get("update")["version"], "99.0.0");
  app.stop();
}

}  // namespace
}  // namespace velun
