#include "core/api/api_server.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "core/api/api_operations.hpp"
#include "core/common/errors.hpp"
#include "core/common/json_read.hpp"
#include "core/net/http_server.hpp"
#include "support/repo_fixture.hpp"

namespace velun {
namespace {

const std::string kKey = "0123456789abcdef0123456789abcdef";

std::string refusal(ApiServer& server, const std::string& host, int port, const std::string& key) {
  try {
    (void)server.start(host, port, key, [](const ApiRequest&) { return ApiAnswer{200, "{}"}; });
  } catch (const UserError& error) {
    return error.what();
  }
  return "";
}

class ApiServerTest : public ::testing::Test {
 protected:
  void start(std::chrono::milliseconds deadline = kApiDeadline) {
    server = std::make_unique<ApiServer>(state, deadline);
    port = server->start("127.0.0.1", 0, kKey, [this](const ApiRequest& request) {
      ++ran;
      last = request;
      if (request.target == "/slow") std::this_thread::sleep_for(std::chrono::milliseconds(300));
      if (request.target == "/throw") throw std::runtime_error("сломалось");
      return ApiAnswer{200, dumpJson(Json{{"size", request.body.size()}})};
    });
  }
  httplib::Client client() {
    httplib::Client c("127.0.0.1", port);
    c.set_read_timeout(10, 0);
    return c;
  }
  httplib::Headers withKey(httplib::Headers extra = {}) {
    extra.emplace("Authorization", "Bearer " + kKey);
    return extra;
  }

  std::shared_ptr<ApiState> state = std::make_shared<ApiState>();
  std::unique_ptr<ApiServer> server;
  int port = 0;
  std::atomic<int> ran{0};
  ApiRequest last;
};

TEST(ApiServerStart, TheKeyThenTheHostThenThePort) {
  ApiServer server(std::make_shared<ApiState>());
  EXPECT_EQ(refusal(server, "127.0.0.1", 0, std::string(15, 'k')), "ключ доступа слишком короткий");
  EXPECT_EQ(refusal(server, "localhost", 0, std::string(15, 'k')), "ключ доступа слишком короткий") << "the key first";
  EXPECT_EQ(refusal(server, "localhost", 0, std::string(16, 'k')), "адрес: 127.0.0.1 или 0.0.0.0");
  EXPECT_EQ(refusal(server, "127.0.0.1", 0, std::string(16, 'k')), "");
  EXPECT_TRUE(server.running());

  // A port another program holds: the message names it, and the server that ran before is gone.
  HttpServer other;
  const int held = other.listen("127.0.0.1");
  EXPECT_EQ(refusal(server, "127.0.0.1", held, kKey),
            "порт " + std::to_string(held) + " занят или недоступен: Address already in use");
  EXPECT_FALSE(server.running());
}

TEST_F(ApiServerTest, OnlyTheRightKeyOnOurHostRunsAnything) {
  start();
  struct Case {
    const char* what;
    httplib::Headers headers;
    int status;
    std::string error;
  };
  const std::string no_key = "нужен заголовок Authorization: Bearer <ключ из настроек приложения>";
  const Case cases[] = {
      {"no header", {}, 401, no_key},
      {"wrong key", {{"Authorization", "Bearer " + std::string(32, 'f')}}, 401, no_key},
      {"key in other case", {{"Authorization", "Bearer 0123456789ABCDEF0123456789ABCDEF"}}, 401, no_key},
      {"two spaces", {{"Authorization", "Bearer  " + kKey}}, 401, no_key},
      {"scheme in lower case", {{"Authorization", "bearer " + kKey}}, 401, no_key},
      {"foreign Host", withKey({{"Host", "evil.example:" + std::to_string(0)}}), 403, "чужой адрес"},
      {"foreign Origin", withKey({{"Origin", "http://evil.example"}}), 403, "чужая страница"},
      {"null Origin", withKey({{"Origin", "null"}}), 403, "чужая страница"},
      {"one right among wrong ones", {{"Authorization", "Bearer x"}, {"Authorization", "Bearer " + kKey}}, 200, ""},
      {"lower-case name", {{"authorization", "Bearer " + kKey}}, 200, ""},
      {"loopback Origin", withKey({{"Origin", "http://localhost:3000"}}), 200, ""},
      {"Host by address", withKey({{"Host", "127.0.0.1:1"}}), 200, ""},
  };
  // Every route and the list: the checks come before any routing.
  std::vector<std::pair<std::string, std::string>> routes = {{"GET", std::string(kApiPrefix)}};
  for (const ApiOperation& operation : apiOperations()) {
    routes.emplace_back(operation.method, std::string(kApiPrefix) + std::string(operation.path));
  }
  int expected_runs = 0;
  auto cl = client();
  cl.set_keep_alive(true);
  for (const Case& c : cases) {
    for (const auto& [method, path] : routes) {
      const std::string what = std::string(c.what) + " " + method + " " + path;
      httplib::Result result = method == "GET"    ? cl.Get(path, c.headers)
                               : method == "POST" ? cl.Post(path, c.headers, "{}", "application/json")
                               : method == "PUT"  ? cl.Put(path, c.headers, "{}", "application/json")
                                                  : cl.Delete(path, c.headers);
      ASSERT_TRUE(result) << what;
      EXPECT_EQ(result->status, c.status) << what;
      EXPECT_EQ(result->get_header_value("Access-Control-Allow-Origin"), "*") << what;
      EXPECT_EQ(result->get_header_value("Content-Type"), "application/json; charset=utf-8");
      if (!c.error.empty()) {
        EXPECT_EQ(parseJson(result->body)["error"], c.error) << what;
      } else {
        EXPECT_EQ(last.method + " " + last.target, method + " " + path) << "the route reached the handler";
      }
      if (c.status == 200) ++expected_runs;
    }
  }
  EXPECT_EQ(ran.load(), expected_runs) << "only the right key ran anything";

  auto preflight = cl.Options("/api/v1/events");
  ASSERT_TRUE(preflight);
  EXPECT_EQ(preflight->status, 204) << "no key needed";
  EXPECT_EQ(preflight->get_header_value("Access-Control-Allow-Headers"), "authorization, content-type");
  EXPECT_EQ(preflight->get_header_value("Access-Control-Allow-Methods"), "GET, POST, PUT, DELETE, OPTIONS");
}

TEST_F(ApiServerTest, BodiesUpToEightMegabytesOfUtf8) {
  start();
  auto cl = client();
  const std::string body(kApiBodyBytes, 'a');
  auto exact = cl.Post("/api/v1/events", withKey(), body, "application/json");
  ASSERT_TRUE(exact);
  EXPECT_EQ(exact->status, 200);
  EXPECT_EQ(parseJson(exact->body)["size"], kApiBodyBytes);
  EXPECT_EQ(last.id, 0u) << "the first accepted request";

  const std::string unread = R"({"error":"тело запроса не прочитано"})";
  auto over = client().Post("/api/v1/events", withKey(), body + "a", "application/json");
  ASSERT_TRUE(over);
  EXPECT_EQ(over->status, 400);
  EXPECT_EQ(over->body, unread);

  size_t sent = 0;
  auto chunked = client().Post(
      "/api/v1/events", withKey(),
      [&](size_t, httplib::DataSink& sink) {
        const std::string piece(1024 * 1024, 'b');
        if (sent <= kApiBodyBytes) {
          sink.write(piece.data(), piece.size());
          sent += piece.size();
        } else {
          sink.done();
        }
        return true;
      },
      "application/json");
  ASSERT_TRUE(chunked);
  EXPECT_EQ(chunked->status, 400) << "chunked past the limit";

  auto latin1 = client().Post("/api/v1/events", withKey(), std::string("{\"a\": \"\xE9\"}"), "application/json");
  ASSERT_TRUE(latin1);
  EXPECT_EQ(latin1->status, 400);
  EXPECT_EQ(ran.load(), 1) << "refused bodies run nothing";

  auto next = client().Get("/api/v1", withKey());
  ASSERT_TRUE(next);
  EXPECT_EQ(last.id, 1u) << "refused requests took no id";
  EXPECT_EQ(last.method, "GET");
}

TEST_F(ApiServerTest, AnOperationPastItsDeadlineGets504AndStillFinishes) {
  start(std::chrono::milliseconds(100));
  auto slow = client().Get("/slow", withKey());
  ASSERT_TRUE(slow);
  EXPECT_EQ(slow->status, 504);
  EXPECT_EQ(parseJson(slow->body)["error"], "нет ответа от приложения");
  for (int waited = 0; state->working.load() > 0 && waited < 200; ++waited) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(state->working.load(), 0) << "the operation ran to its end";

  auto broken = client().Get("/throw", withKey());
  ASSERT_TRUE(broken);
  EXPECT_EQ(broken->status, 500);
  EXPECT_EQ(parseJson(broken->body)["error"], "сломалось");
  EXPECT_EQ(client().Get("/api/v1", withKey())->status, 200) << "the server stays up";
}

// Sends `request` as written, byte for byte, and yields the whole answer (the request asks to close).
std::string exchange(int port, const std::string& request) {
  const int sock = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string answer;
  if (::connect(sock, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      ::send(sock, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
    timeval patience{10, 0};
    setsockopt(sock, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
    char buffer[4096];
    for (ssize_t got; (got = ::recv(sock, buffer, sizeof buffer, 0)) > 0;) answer.append(buffer, static_cast<size_t>(got));
  }
  ::close(sock);
  return answer;
}

TEST(ApiServerWire, KeyPreflightBodyAndErrorTextAreTakenAsSent) {
  testing::RepoFixture fixture;
  ApiServer server(std::make_shared<ApiState>());
  const int port = server.start("127.0.0.1", 0, kKey, [&](const ApiRequest& request) {
    return handleApiRequest(*fixture.repo, request);
  });
  const std::string host = "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
  const std::string key = "Authorization: Bearer " + kKey + "\r\n";
  const auto get = [&](const std::string& target, const std::string& headers, const std::string& body = "") {
    const std::string length = body.empty() ? "" : "Content-Length: " + std::to_string(body.size()) + "\r\n";
    return "GET " + target + " HTTP/1.1\r\n" + host + headers + length + "Connection: close\r\n\r\n" + body;
  };
  const std::string no_key = "нужен заголовок Authorization: Bearer <ключ из настроек приложения>";
  struct Case {
    const char* what;
    std::string request;
    int status;
    std::string error;  // empty: no error expected
  };
  const Case cases[] = {
      {"key with a trailing space", get("/api/v1", "Authorization: Bearer " + kKey + " \r\n"), 401, no_key},
      {"key with a trailing tab", get("/api/v1", "Authorization: Bearer " + kKey + "\t\r\n"), 401, no_key},
      {"space written as an escape", get("/api/v1", "Authorization: Bearer%20" + kKey + "\r\n"), 401, no_key},
      {"the key as sent", get("/api/v1", key), 200, ""},
      {"preflight from a foreign page",
       "OPTIONS /api/v1/events HTTP/1.1\r\n" + host + "Origin: http://evil.example\r\nConnection: close\r\n\r\n",
       204, ""},
      {"GET with a body that is not JSON", get("/api/v1/journal", key, "{\"profile\":"), 400,
       "тело запроса — не JSON: "},
      // Names no program can have as a name or an id's beginning (ids are hexadecimal).
      {"GET with a body that wins over the query", get("/api/v1/journal?profile=a", key, R"({"profile":"нет такой"})"),
       404, "профиля «нет такой» нет"},
      {"NUL inside a quoted value", "DELETE /api/v1/items?type=a%00b&name=c HTTP/1.1\r\n" + host + key +
                                        "Connection: close\r\n\r\n",
       404, std::string("нет типа «a\0b»", sizeof("нет типа «a\0b»") - 1)},
  };
  for (const Case& c : cases) {
    const std::string answer = exchange(port, c.request);
    const std::string status_line = "HTTP/1.1 " + std::to_string(c.status) + " ";
    if (answer.rfind(status_line, 0) != 0) {
      ADD_FAILURE() << c.what << ": wanted " << status_line << "\n" << answer;
      continue;
    }
    EXPECT_NE(answer.find("Access-Control-Allow-Origin: *\r\n"), std::string::npos) << c.what;
    const std::string body = answer.substr(answer.find("\r\n\r\n") + 4);
    if (!c.error.empty()) {
      const Json parsed = parseJson(body);
      ASSERT_TRUE(parsed.contains("error")) << c.what << ": " << body;
      EXPECT_EQ(parsed["error"].get<std::string>().substr(0, c.error.size()), c.error) << c.what;
    }
  }
}

}  // namespace
}  // namespace velun
