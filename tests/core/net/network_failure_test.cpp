/*
 * Checks the Russian text a person reads when a request fails. One test drives HttpClient against
 * loopback servers and unusable addresses; the other asks networkFailureText about codes 1 to 99.
 * RawServer listens before its constructor returns and answers from its own thread, so its url can
 * be fetched straight away. failureOf turns the thrown HttpError into its text, which is compared
 * word for word.
 */
#include "core/net/network_failure.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <thread>

#include "core/net/http_client.hpp"

namespace velun {
namespace {

// A loopback listener that answers one connection with `reply` (nothing: closes at once) after the request.
class RawServer {
 public:
  explicit RawServer(std::string reply) : reply_(std::move(reply)) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port is still zero here, so the kernel picks a free one and parallel runs do not
    // collide.
    EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(::listen(fd_, 4), 0);
    // Reads back the port chosen by bind; without this url() would point at port 0.
    socklen_t length = sizeof address;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] {
      const int peer = ::accept(fd_, nullptr, nullptr);
      if (peer < 0) return;
      char buffer[4096];
      (void)::recv(peer, buffer, sizeof buffer, 0);
      if (!reply_.empty()) (void)::send(peer, reply_.data(), reply_.size(), MSG_NOSIGNAL);
      ::close(peer);
    });
  }
  // Shutting the listener down first wakes an accept that no client reached, on Linux at least;
  // the thread then returns at its peer check and the join can finish.
  ~RawServer() {
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    thread_.join();
  }
  [[nodiscard]] std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

 private:
  std::string reply_;
  int fd_ = -1;
  int port_ = 0;
  std::thread thread_;
};

std::string failureOf(const std::string& url) {
  try {
    (void)HttpClient().fetch(HttpRequest{"GET", url});
  } catch (const HttpError& error) {
    return error.what();
  }
  // Reached when fetch threw nothing. It equals none of the expected texts, so an unexpected
  // success fails the comparison.
  return "ответ пришёл";
}

TEST(NetworkFailure, WhatThePersonReadsWhenAServerDoesNotAnswer) {
  RawServer silent("");
  RawServer foreign("HELLO THERE\r\n\r\n");
  // Promises 100 bytes but sends three Cyrillic letters, 6 bytes in UTF-8, before closing, so the
  // body ends early.
  RawServer cut("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nнач");
  const std::pair<std::string, std::string> cases[] = {
      // The sync relay behind a proxy that closed without a word: libcurl's "Server returned nothing".
      {silent.url(), "нет связи с сервером: он закрыл соединение, ничего не ответив"},
      {foreign.url(), "нет связи с сервером: неверный адрес или ответ не по протоколу HTTP"},
      {cut.url(), "нет связи с сервером: соединение оборвалось посреди ответа"},
      {"http://127.0.0.1:1/", "нет связи с сервером: он не принимает соединения"},
      {"http://[::1/", "нет связи с сервером: неверный адрес"},
  };
  for (const auto& [url, text] : cases) EXPECT_EQ(failureOf(url), text) << url;
}

TEST(NetworkFailure, NoCodeOfLibcurlReadsInEnglish) {
  for (int code = 1; code < 100; ++code) {
    std::string text = networkFailureText(code);
    EXPECT_TRUE(text.starts_with("нет связи с сервером: ")) << code;
    // The protocol's name is the one Latin word allowed.
    for (size_t at = text.find("HTTP"); at != std::string::npos; at = text.find("HTTP")) text.erase(at, 4);
    // In the default C locale isalpha accepts ASCII letters alone, so the UTF-8 bytes of Cyrillic
    // pass. The cast matters because a negative char is undefined for isalpha.
    EXPECT_FALSE(std::any_of(text.begin(), text.end(), [](char c) { return std::isalpha(static_cast<unsigned char>(c)); }))
        << code << ": " << text;
  }
}

}  // namespace
}  // namespace velun
