/*
 * HttpClient is run against a real httplib server on the loopback, so sockets, chunks and time
 * limits behave as they do in use. A test registers its routes, calls serve() to start the
 * listening thread, and then sends requests from the test thread. Values touched by both threads
 * are atomic. Between them the tests cover collected and streamed answers, retries, cancelling,
 * time-outs and a refused connection.
 */
#include "core/net/http_client.hpp"

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <thread>

namespace velun {
namespace {

using namespace std::chrono_literals;

// A loopback server whose routes each test sets up.
class HttpClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Small chunks leave at once instead of being held back to be joined, which the streaming test
    // depends on.
    server.set_tcp_nodelay(true);
    // The system picks a free port, and binding here makes it known before the listening thread
    // exists.
    port = server.bind_to_any_port("127.0.0.1");
  }
  // Call it after the routes are registered, as the server reads them from its own thread. The
  // wait keeps a request or an early stop() from reaching a server that is not running yet.
  void serve() {
    thread = std::thread([this] { server.listen_after_bind(); });
    while (!server.is_running()) std::this_thread::sleep_for(1ms);
  }
  void TearDown() override {
    // Stopping makes listen_after_bind return, and only then can the join end. Destroying a thread
    // that is still joinable would terminate the program.
    server.stop();
    if (thread.joinable()) thread.join();
  }
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port) + path; }

  httplib::Server server;
  std::thread thread;
  int port = 0;
};

TEST_F(HttpClientTest, PostsTheBodyAndHeadersAndCollectsTheAnswer) {
  server.Post("/echo", [](const httplib::Request& req, httplib::Response& res) {
    res.set_header("X-Seen", req.get_header_value("Authorization"));
    res.set_content(req.body, "application/json");
  });
  serve();
  HttpRequest request{"POST", url("/echo"), {{"Authorization", "Bearer k"}}, R"({"a":1})"};
  HttpResponse response = HttpClient().fetch(request);
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.body, R"({"a":1})");
  // The server set "X-Seen"; the lookup in lower case shows that the case of header names does not
  // matter.
  EXPECT_EQ(response.header("x-seen"), "Bearer k");
}

TEST_F(HttpClientTest, DeliversAStreamedBodyAsItArrives) {
  std::atomic<bool> second_sent{false};
  server.Get("/stream", [&](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("text/event-stream", [&, step = 0](size_t, httplib::DataSink& sink) mutable {
      if (step == 0) sink.write("first\n", 6);
      if (step == 1) {
        std::this_thread::sleep_for(300ms);
        // Set before the write, so a client that already holds the second piece cannot find the
        // flag still false.
        second_sent = true;
        sink.write("second\n", 7);
      }
      if (step == 2) sink.done();
      ++step;
      return true;
    });
  });
  serve();
  std::string seen;
  bool first_before_second = false;
  HttpResponse response = HttpClient().stream(HttpRequest{"GET", url("/stream")}, [&](std::string_view chunk) {
    // Only the first call decides. A client that gathered the whole body before calling back would
    // find the flag already set.
    if (seen.empty()) first_before_second = !second_sent;
    seen.append(chunk);
  });
  EXPECT_EQ(response.status, 200);
  EXPECT_TRUE(first_before_second) << "the first piece must arrive before the server wrote the second";
  EXPECT_EQ(seen, "first\nsecond\n");
  // A streamed body goes to the callback alone and is not kept a second time in the response.
  EXPECT_EQ(response.body, "");
}

TEST_F(HttpClientTest, AnErrorStatusIsCollectedNotStreamed) {
  server.Get("/fail", [](const httplib::Request&, httplib::Response& res) {
    res.status = 402;
    res.set_content("no money", "text/plain");
  });
  serve();
  bool streamed = false;
  HttpResponse response =
      HttpClient().stream(HttpRequest{"GET", url("/fail")}, [&](std::string_view) { streamed = true; });
  EXPECT_EQ(response.status, 402);
  EXPECT_EQ(response.body, "no money");
  EXPECT_FALSE(streamed);
}

TEST_F(HttpClientTest, RepeatsARetryableFailureOnlyWhenAsked) {
  std::atomic<int> calls{0};
  server.Get("/flaky", [&](const httplib::Request&, httplib::Response& res) {
    if (calls++ == 0) {
      res.status = 503;
      // Zero seconds, so the repeat need not wait.
      res.set_header("Retry-After", "0");
      return;
    }
    res.set_content("ok", "text/plain");
  });
  serve();
  HttpRequest request{"GET", url("/flaky")};
  EXPECT_EQ(HttpClient().fetch(request).status, 503);
  request.retries = 1;
  // Without the reset the route would count the next request as its second and answer "ok"
  // straight away, and no retry would take place.
  calls = 0;
  EXPECT_EQ(HttpClient().fetch(request).body, "ok");
  EXPECT_EQ(calls, 2);
}

TEST_F(HttpClientTest, CancellingEndsAStalledRequestQuickly) {
  // How far the server got before the client went: counted, not timed, so a slow machine reads the same.
  std::atomic<int> written = 0;
  // Set when the server lets go of the response, whether it was finished or broken off.
  std::atomic<bool> ended = false;
  server.Get("/slow", [&](const httplib::Request&, httplib::Response& res) {
    // Bounded, so a client that never cancels cannot hold the server for ever.
    res.set_chunked_content_provider(
        "text/plain",
        [&, step = 0](size_t, httplib::DataSink& sink) mutable {
          // Fifty pieces at 100 ms bound the route to about five seconds.
          if (++step > 50) return false;
          std::this_thread::sleep_for(100ms);
          const bool sent = sink.write("x", 1);
          if (sent) ++written;
          return sent;
        },
        [&](bool) { ended = true; });
  });
  serve();
  CancelToken cancel;
  try {
    (void)HttpClient().stream(HttpRequest{"GET", url("/slow")}, [&](std::string_view) { cancel.cancel(); }, &cancel);
    FAIL() << "a cancelled request must throw";
  } catch (const HttpError& error) {
    EXPECT_EQ(error.kind(), HttpError::Kind::Cancelled);
    EXPECT_STREQ(error.what(), "запрос отменён");
  }
  while (!ended) std::this_thread::sleep_for(5ms);
  // The count is read only after the server has ended the response; read earlier, it could be low
  // just because the writing was still going on.
  EXPECT_LT(written, 50) << "the client hung on until the server had written everything";
}

TEST_F(HttpClientTest, NoAnswerAndTimeOutsBecomeNetworkErrors) {
  server.Get("/hang", [](const httplib::Request&, httplib::Response& res) {
    std::this_thread::sleep_for(600ms);
    res.set_content("late", "text/plain");
  });
  serve();
  HttpRequest hang{"GET", url("/hang")};
  // Well below the 600 ms the route sleeps, so the limit passes first even on a slow machine.
  hang.timeout = 150ms;
  try {
    (void)HttpClient().fetch(hang);
    FAIL();
  } catch (const HttpError& error) {
    EXPECT_EQ(error.kind(), HttpError::Kind::Timeout);
  }
  // Port 1 on the loopback has no listener.
  try {
    (void)HttpClient().fetch(HttpRequest{"GET", "http://127.0.0.1:1/"});
    FAIL();
  } catch (const HttpError& error) {
    EXPECT_EQ(error.kind(), HttpError::Kind::Network);
    // rfind with position 0 tests for a prefix; what follows it in the message is left open.
    EXPECT_EQ(std::string(error.what()).rfind("нет связи с сервером", 0), 0u);
  }
}

}  // namespace
}  // namespace velun
