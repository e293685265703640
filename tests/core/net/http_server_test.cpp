/*
 * HttpServer is tested for how it treats slow and half-closed connections. The tests write to raw
 * sockets, because an ordinary HTTP client would not send a head byte by byte or shut its sending
 * side early. The fixture starts a server with a short head limit and one route that answers "ok".
 */
#include "core/net/http_server.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

namespace velun {
namespace {

// The caller owns the returned socket and closes it. A failed connect is reported with EXPECT,
// since ASSERT cannot be used in a function that returns a value.
int connectTo(int port) {
  const int sock = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  EXPECT_EQ(::connect(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  return sock;
}

class HttpServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ServerLimits limits;
    // Short, to keep the test quick: at a byte every 100 ms the limit falls after about ten bytes,
    // still inside the request line.
    limits.headTimeout = std::chrono::seconds(1);
    server = std::make_unique<HttpServer>(limits);
    server->routes().Get("/", [](const httplib::Request&, httplib::Response& res) { res.set_content("ok", "text/plain"); });
    port = server->listen("127.0.0.1");
  }

  std::unique_ptr<HttpServer> server;
  int port = 0;
};

TEST_F(HttpServerTest, AHeadDrippedInTimeByteByByteIsStillCutAtItsDeadline) {
  const int sock = connectTo(port);
  // The blank line that would end the head is missing, and once the text runs out the padding
  // header grows by "a" for ever.
  const std::string head = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Padding: ";
  bool closed = false;
  // A byte every 100 ms: far inside any wait for the next byte, never a whole head. The bound only keeps
  // a broken server from holding the test.
  for (size_t sent = 0; !closed && sent < 600; ++sent) {
    const char byte = sent < head.size() ? head[sent] : 'a';
    // MSG_NOSIGNAL makes a send to a closed connection return an error; the default SIGPIPE would
    // kill the test program.
    if (::send(sock, &byte, 1, MSG_NOSIGNAL) != 1) break;
    pollfd entry{sock, POLLIN, 0};
    // The poll both sets the pace and watches for the close. With 600 rounds the loop lasts about
    // a minute at most.
    if (::poll(&entry, 1, 100) > 0) {
      char sink[256];
      // Zero is an orderly close and a negative result a reset; both count as closed. Bytes of an
      // answer would be discarded and the loop would go on.
      closed = ::recv(sock, sink, sizeof sink, 0) <= 0;
    }
  }
  EXPECT_TRUE(closed) << "the server closed the connection";
  ::close(sock);

  httplib::Client client("127.0.0.1", port);
  auto res = client.Get("/");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->body, "ok") << "others are served as before";
}

TEST_F(HttpServerTest, ARequestSentWholeBeforeThePeerShutItsSideIsAnswered) {
  const int sock = connectTo(port);
  const std::string request = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  ASSERT_EQ(::send(sock, request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
  ::shutdown(sock, SHUT_WR);
  std::string answer;
  // Ten seconds without data end the read, so a server that never answers fails the test instead
  // of hanging it.
  timeval patience{10, 0};
  setsockopt(sock, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
  char buffer[1024];
  // The answer may come in pieces, so they are joined until the body is seen. That test stands
  // before recv, so a complete answer is not followed by another wait.
  for (ssize_t got; answer.find("\r\n\r\nok") == std::string::npos && (got = ::recv(sock, buffer, sizeof buffer, 0)) > 0;) {
    answer.append(buffer, static_cast<size_t>(got));
  }
  ::close(sock);
  EXPECT_EQ(answer.rfind("HTTP/1.1 200 ", 0), 0u) << answer;
}

}  // namespace
}  // namespace velun
