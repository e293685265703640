#include "support/held_sockets.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

namespace velun::testing {
namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kDrip = std::chrono::seconds(1);
constexpr auto kReopenAfter = std::chrono::milliseconds(500);
constexpr auto kOpenBound = std::chrono::seconds(60);

// A head that never ends: the first line and a header that goes on a byte at a time.
const std::string kEndlessHead = "POST /rpc/appState HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Padding: ";
// Answered by every server (a refusal will do), keeping the connection open.
const std::string kHarmless = "GET /favicon.ico HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";

struct Held {
  bool slow = false;
  bool asks = false;  // one request, then silence
  int fd = -1;
  bool connected = false;
  bool counted = false;
  size_t sent = 0;
  Clock::time_point next;  // the next drip, or the time to open again
};

int openTo(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 && errno != EINPROGRESS) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

size_t raiseDescriptorLimit() {
  rlimit limit{};
  getrlimit(RLIMIT_NOFILE, &limit);
  limit.rlim_cur = limit.rlim_max;
  setrlimit(RLIMIT_NOFILE, &limit);
  getrlimit(RLIMIT_NOFILE, &limit);
  return limit.rlim_cur;
}

HeldSockets::HeldSockets(int port, HeldMix mix) : port_(port), mix_(mix), thread_([this] { run(); }) {}

HeldSockets::~HeldSockets() {
  stop_ = true;
  thread_.join();
}

void HeldSockets::waitUntilOpened() const {
  const auto bound = Clock::now() + kOpenBound;
  const size_t all = mix_.silent + mix_.asking + mix_.dripping;
  while (opened_ < all && Clock::now() < bound) std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

void HeldSockets::run() {
  std::vector<Held> held(mix_.silent + mix_.asking + mix_.dripping);
  for (size_t index = 0; index < held.size(); ++index) {
    held[index].asks = index >= mix_.silent && index < mix_.silent + mix_.asking;
    held[index].slow = index >= mix_.silent + mix_.asking;
  }
  std::vector<pollfd> polled;
  std::vector<size_t> owner;
  while (!stop_) {
    const auto now = Clock::now();
    polled.clear();
    owner.clear();
    for (size_t index = 0; index < held.size(); ++index) {
      Held& one = held[index];
      if (one.fd < 0 && now >= one.next) {
        one.fd = openTo(port_);
        one.connected = false;
        one.sent = 0;
        one.next = now + kReopenAfter;
      }
      if (one.fd < 0) continue;
      if (one.connected && one.slow && now >= one.next) {
        const char byte = one.sent < kEndlessHead.size() ? kEndlessHead[one.sent] : 'a';
        if (::send(one.fd, &byte, 1, MSG_NOSIGNAL) == 1) ++one.sent;
        one.next = now + kDrip;
      }
      polled.push_back({one.fd, static_cast<short>(one.connected ? POLLIN : POLLOUT), 0});
      owner.push_back(index);
    }
    ::poll(polled.data(), polled.size(), 20);
    for (size_t at = 0; at < polled.size(); ++at) {
      Held& one = held[owner[at]];
      const short events = polled[at].revents;
      if (events == 0) continue;
      bool gone = (events & (POLLERR | POLLHUP)) != 0;
      if (!gone && !one.connected && (events & POLLOUT)) {
        one.connected = true;
        one.next = Clock::now();
        if (!one.counted) {
          one.counted = true;
          ++opened_;
        }
        if (one.asks) (void)::send(one.fd, kHarmless.data(), kHarmless.size(), MSG_NOSIGNAL);
      } else if (!gone && (events & POLLIN)) {
        // The close, or an answer: the one that asked keeps holding after its answer.
        char sink[4096];
        const ssize_t got = ::recv(one.fd, sink, sizeof sink, 0);
        gone = !one.asks || got <= 0;
      }
      if (gone) {
        ::close(one.fd);
        one.fd = -1;
        one.next = Clock::now() + kReopenAfter;
        ++closed_;
      }
    }
  }
  for (auto& one : held) {
    if (one.fd >= 0) ::close(one.fd);
  }
}

}  // namespace velun::testing
