#include "core/net/http_server.hpp"

#include <arpa/inet.h>
#include <httplib.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <list>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include "core/net/worker_pool.hpp"

namespace velun {
namespace {

using SteadyClock = std::chrono::steady_clock;

constexpr auto kSweepEvery = std::chrono::milliseconds(100);
constexpr size_t kReadChunk = 16 * 1024;
constexpr size_t kAcceptBatch = 16;

// A connection of ours: its socket and whatever of the next request has already been read.
struct Connection {
  int fd = -1;
  std::string peer;
  std::string buffer;
  size_t consumed = 0;  // of `buffer`, by the request being served
  size_t served = 0;
  bool trusted = false;
  bool heard = false;  // the next request's first byte is in
  SteadyClock::time_point deadline;

  ~Connection() {
    if (fd >= 0) {
      ::shutdown(fd, SHUT_RDWR);
      ::close(fd);
    }
  }
  [[nodiscard]] bool headIn() const { return buffer.find("\r\n\r\n", consumed) != std::string::npos; }
  void waitFromNow(const ServerLimits& limits) {
    heard = consumed < buffer.size();
    deadline = SteadyClock::now() + (heard ? limits.headTimeout : limits.idleTimeout);
  }
  void compact() {
    buffer.erase(0, consumed);
    consumed = 0;
  }
};

bool waitFor(int fd, short events, std::chrono::seconds timeout) {
  pollfd entry{fd, events, 0};
  for (;;) {
    const int ready = ::poll(&entry, 1, static_cast<int>(std::chrono::milliseconds(timeout).count()));
    if (ready > 0) return (entry.revents & (events | POLLHUP | POLLERR)) != 0;
    if (ready == 0 || errno != EINTR) return false;
  }
}

void addressOf(const sockaddr_storage& address, std::string& ip, int& port) {
  char text[INET6_ADDRSTRLEN] = {};
  if (address.ss_family == AF_INET) {
    const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
    inet_ntop(AF_INET, &v4.sin_addr, text, sizeof text);
    port = ntohs(v4.sin_port);
  } else if (address.ss_family == AF_INET6) {
    const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address);
    inet_ntop(AF_INET6, &v6.sin6_addr, text, sizeof text);
    port = ntohs(v6.sin6_port);
  }
  ip = text;
}

// The library's parser reads a head a byte at a time; here those bytes come from what the loop read ahead,
// and only a body or a slow reader waits on the socket.
class ConnectionStream final : public httplib::Stream {
 public:
  ConnectionStream(Connection& connection, const ServerLimits& limits) : connection_(connection), limits_(limits) {}

  bool is_readable() const override {
    return connection_.consumed < connection_.buffer.size() || waitFor(connection_.fd, POLLIN, limits_.readTimeout);
  }
  bool is_writable() const override {
    if (!waitFor(connection_.fd, POLLOUT, limits_.writeTimeout)) return false;
    char byte;
    const ssize_t peeked = ::recv(connection_.fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    return peeked != 0 && (peeked > 0 || errno == EAGAIN || errno == EWOULDBLOCK);
  }

  ssize_t read(char* ptr, size_t size) override {
    Connection& conn = connection_;
    if (conn.consumed == conn.buffer.size() && size < kReadChunk) {
      conn.buffer.clear();
      conn.consumed = 0;
      const ssize_t got = receive(nullptr, kReadChunk);
      if (got <= 0) return got;
    }
    if (conn.consumed < conn.buffer.size()) {
      const size_t count = std::min(size, conn.buffer.size() - conn.consumed);
      std::memcpy(ptr, conn.buffer.data() + conn.consumed, count);
      conn.consumed += count;
      return static_cast<ssize_t>(count);
    }
    return receive(ptr, size);
  }

  ssize_t write(const char* ptr, size_t size) override {
    for (;;) {
      const ssize_t sent = ::send(connection_.fd, ptr, size, MSG_NOSIGNAL);
      if (sent >= 0) return sent;
      if (errno == EINTR) continue;
      if ((errno != EAGAIN && errno != EWOULDBLOCK) || !waitFor(connection_.fd, POLLOUT, limits_.writeTimeout)) {
        return -1;
      }
    }
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (::getpeername(connection_.fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) addressOf(address, ip, port);
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (::getsockname(connection_.fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) addressOf(address, ip, port);
  }
  socket_t socket() const override { return connection_.fd; }

 private:
  // Into `ptr`, or appended to the read-ahead buffer when `ptr` is null.
  ssize_t receive(char* ptr, size_t size) {
    Connection& conn = connection_;
    for (;;) {
      ssize_t got = 0;
      if (ptr) {
        got = ::recv(conn.fd, ptr, size, 0);
      } else {
        conn.buffer.resize(size);
        got = ::recv(conn.fd, conn.buffer.data(), size, 0);
        conn.buffer.resize(got > 0 ? static_cast<size_t>(got) : 0);
      }
      if (got >= 0) return got;
      if (errno == EINTR) continue;
      if ((errno != EAGAIN && errno != EWOULDBLOCK) || !waitFor(conn.fd, POLLIN, limits_.readTimeout)) return -1;
    }
  }

  Connection& connection_;
  const ServerLimits& limits_;
};

// Whether the answer being written asked for the connection to be closed (a refusal that left a body unread).
thread_local bool t_close_asked = false;
// The request being handled on this thread: its head as it came, and where the rest of it is read.
thread_local std::string t_head;
thread_local httplib::Stream* t_stream = nullptr;

bool sameLetters(std::string_view left, std::string_view right) {
  return left.size() == right.size() && std::equal(left.begin(), left.end(), right.begin(), [](char a, char b) {
           return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
         });
}

// The library's own request handling, called on connections we hold.
class Engine final : public httplib::Server {
 public:
  bool serveOne(httplib::Stream& stream, bool close, bool& closed, const std::function<void(httplib::Request&)>& setup) {
    return process_request(stream, close, closed, setup);
  }
  // Streamed answers end when this reads as shut down.
  void setListening(socket_t socket) { svr_sock_ = socket; }
};

// More descriptors than the bound of connections would turn the bound into refused accepts.
void roomForDescriptors(size_t wanted) {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= wanted) return;
  limit.rlim_cur = std::min<rlim_t>(limit.rlim_max, wanted);
  setrlimit(RLIMIT_NOFILE, &limit);
}

int bindListener(const std::string& host, int port) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  if (const int failed = getaddrinfo(host.empty() ? nullptr : host.c_str(), service.c_str(), &hints, &found)) {
    const std::string reason = gai_strerror(failed);
    throw BindError("не удалось занять порт на " + host + ": " + reason, reason);
  }
  int error = 0;
  int listener = -1;
  for (addrinfo* entry = found; entry && listener < 0; entry = entry->ai_next) {
    const int sock = ::socket(entry->ai_family, entry->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, entry->ai_protocol);
    if (sock < 0) {
      error = errno;
      continue;
    }
    int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    if (entry->ai_family == AF_INET6) {
      int no = 0;
      setsockopt(sock, IPPROTO_IPV6, IPV6_V6ONLY, &no, sizeof no);
    }
    if (::bind(sock, entry->ai_addr, entry->ai_addrlen) == 0 && ::listen(sock, SOMAXCONN) == 0) {
      listener = sock;
    } else {
      error = errno;
      ::close(sock);
    }
  }
  freeaddrinfo(found);
  if (listener < 0) {
    const std::string reason = error ? std::strerror(error) : "причина неизвестна";
    throw BindError("не удалось занять порт на " + host + ": " + reason, reason);
  }
  return listener;
}

}  // namespace

struct HttpServer::Loop {
  explicit Loop(const ServerLimits& given) : limits(given), pool(given.minWorkers, given.maxWorkers) {}
  ~Loop() { stop(); }

  void start(int socket);
  void stop();

  // The loop's thread only.
  void run();
  void acceptAll();
  void admit(std::unique_ptr<Connection> conn);
  void readFrom(int fd);
  void sweep();
  bool evictFor(const std::string* peer);
  std::unique_ptr<Connection> take(std::list<std::unique_ptr<Connection>>::iterator at);
  void dispatch(std::unique_ptr<Connection> conn);

  // A worker's.
  void serve(std::unique_ptr<Connection> conn);

  Engine engine;
  ServerLimits limits;
  ProvesOwner proves;
  int listener = -1;
  int epoll = -1;
  int wake = -1;
  std::thread thread;

  std::mutex mutex;  // guards the two below
  std::vector<std::unique_ptr<Connection>> returned;
  bool stopping = false;

  // Waiting connections, the longest waiting first.
  std::list<std::unique_ptr<Connection>> waiting;
  std::unordered_map<int, std::list<std::unique_ptr<Connection>>::iterator> byFd;
  std::unordered_map<std::string, size_t> perPeer;
  bool acceptPaused = false;
  std::vector<char> scratch = std::vector<char>(kReadChunk);

  WorkerPool pool;  // last: its workers finish before the rest goes
};

void HttpServer::Loop::start(int socket) {
  listener = socket;
  epoll = epoll_create1(EPOLL_CLOEXEC);
  wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  epoll_event event{};
  event.events = EPOLLIN;
  event.data.fd = listener;
  epoll_ctl(epoll, EPOLL_CTL_ADD, listener, &event);
  event.data.fd = wake;
  epoll_ctl(epoll, EPOLL_CTL_ADD, wake, &event);
  engine.setListening(listener);
  thread = std::thread([this] { run(); });
}

void HttpServer::Loop::stop() {
  {
    std::lock_guard lock(mutex);
    if (stopping) return;
    stopping = true;
  }
  engine.setListening(INVALID_SOCKET);
  if (thread.joinable()) {
    const std::uint64_t one = 1;
    (void)!::write(wake, &one, sizeof one);
    thread.join();
  }
  pool.shutdown();
  std::lock_guard lock(mutex);
  returned.clear();
  for (int* fd : {&listener, &epoll, &wake}) {
    if (*fd >= 0) ::close(*fd);
    *fd = -1;
  }
}

void HttpServer::Loop::run() {
  std::vector<epoll_event> events(256);
  auto next_sweep = SteadyClock::now() + kSweepEvery;
  for (;;) {
    const int count = epoll_wait(epoll, events.data(), static_cast<int>(events.size()),
                                 static_cast<int>(kSweepEvery.count()));
    bool knocking = false;
    for (int index = 0; index < count; ++index) {
      const int fd = events[index].data.fd;
      if (fd == listener) {
        knocking = true;
      } else if (fd == wake) {
        std::uint64_t ignored = 0;
        (void)!::read(wake, &ignored, sizeof ignored);
      } else {
        readFrom(fd);
      }
    }
    // Heads that came are read before more connections are taken in, and those only a batch at a time:
    // a flood of new sockets must not push out one whose request is already on its way.
    if (knocking) acceptAll();
    std::vector<std::unique_ptr<Connection>> back;
    {
      std::lock_guard lock(mutex);
      if (stopping) break;
      back.swap(returned);
    }
    for (auto& conn : back) admit(std::move(conn));
    if (SteadyClock::now() >= next_sweep) {
      sweep();
      next_sweep = SteadyClock::now() + kSweepEvery;
    }
  }
  waiting.clear();
  byFd.clear();
}

void HttpServer::Loop::acceptAll() {
  for (size_t taken = 0; taken < kAcceptBatch; ++taken) {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    const int fd = accept4(listener, reinterpret_cast<sockaddr*>(&address), &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      if ((errno == EMFILE || errno == ENFILE) && evictFor(nullptr)) continue;
      if (errno == EMFILE || errno == ENFILE) {
        // Nothing to close for room: stop hearing the listener until the next sweep, or the loop would spin.
        epoll_event event{};
        event.data.fd = listener;
        epoll_ctl(epoll, EPOLL_CTL_MOD, listener, &event);
        acceptPaused = true;
      }
      return;
    }
    int yes = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    auto conn = std::make_unique<Connection>();
    conn->fd = fd;
    int port = 0;
    addressOf(address, conn->peer, port);
    conn->waitFromNow(limits);
    admit(std::move(conn));
    readFrom(fd);  // a client's head is often in before the connection is taken
  }
}

// The oldest idle waiting connection that never proved itself goes; `peer` limits the choice to one
// address. Having carried a request earns nothing: a flood can ask one as cheaply as a client.
bool HttpServer::Loop::evictFor(const std::string* peer) {
  for (auto it = waiting.begin(); it != waiting.end();) {
    const auto next = std::next(it);
    const Connection& conn = **it;
    if (conn.trusted || (peer && conn.peer != *peer)) {
      it = next;
      continue;
    }
    // One with bytes waiting is not idle: it is read instead (its request may be complete).
    char byte;
    if (::recv(conn.fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) > 0) {
      readFrom(conn.fd);  // may take it out of the list; `next` stays valid
      it = next;
      continue;
    }
    take(it);
    return true;
  }
  return false;
}

void HttpServer::Loop::admit(std::unique_ptr<Connection> conn) {
  if (conn->headIn()) return dispatch(std::move(conn));
  const auto from_peer = [&] {
    const auto found = perPeer.find(conn->peer);
    return found == perPeer.end() ? size_t{0} : found->second;
  };
  while (from_peer() >= limits.connectionsPerPeer && evictFor(&conn->peer)) {
  }
  while (waiting.size() >= limits.maxConnections && evictFor(nullptr)) {
  }
  const bool full = from_peer() >= limits.connectionsPerPeer || waiting.size() >= limits.maxConnections;
  if (full && !conn->trusted) return;  // every waiting one proved itself: the newcomer is the one refused
  epoll_event event{};
  event.events = EPOLLIN | EPOLLRDHUP;
  event.data.fd = conn->fd;
  if (epoll_ctl(epoll, EPOLL_CTL_ADD, conn->fd, &event) != 0) return;
  ++perPeer[conn->peer];
  const int fd = conn->fd;
  waiting.push_back(std::move(conn));
  byFd[fd] = std::prev(waiting.end());
}

std::unique_ptr<Connection> HttpServer::Loop::take(std::list<std::unique_ptr<Connection>>::iterator at) {
  std::unique_ptr<Connection> conn = std::move(*at);
  waiting.erase(at);
  byFd.erase(conn->fd);
  epoll_ctl(epoll, EPOLL_CTL_DEL, conn->fd, nullptr);
  if (auto peer = perPeer.find(conn->peer); peer != perPeer.end() && --peer->second == 0) perPeer.erase(peer);
  return conn;
}

void HttpServer::Loop::readFrom(int fd) {
  const auto found = byFd.find(fd);
  if (found == byFd.end()) return;
  Connection& conn = **found->second;
  bool ended = false;
  for (;;) {
    // Read through one buffer of the loop's: a thousand waiting connections hold only what they sent.
    const ssize_t got = ::recv(fd, scratch.data(), scratch.size(), 0);
    if (got > 0) conn.buffer.append(scratch.data(), static_cast<size_t>(got));
    if (got < 0 && errno == EINTR) continue;
    ended = got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
    if (got <= 0 || conn.buffer.size() > limits.maxHeadBytes) break;
  }
  if (!conn.heard && !conn.buffer.empty()) {
    conn.heard = true;
    conn.deadline = SteadyClock::now() + limits.headTimeout;
  }
  // A peer that sent its request and then shut its side still gets the answer.
  if (conn.headIn()) return dispatch(take(found->second));
  if (ended) {
    take(found->second);
    return;
  }
  if (conn.buffer.size() > limits.maxHeadBytes) {
    static constexpr char kTooLarge[] =
        "HTTP/1.1 431 Request Header Fields Too Large\r\nConnection: close\r\nContent-Length: 0\r\n\r\n";
    (void)!::send(fd, kTooLarge, sizeof kTooLarge - 1, MSG_NOSIGNAL | MSG_DONTWAIT);
    take(found->second);
  }
}

void HttpServer::Loop::sweep() {
  const auto now = SteadyClock::now();
  for (auto it = waiting.begin(); it != waiting.end();) {
    auto next = std::next(it);
    if ((*it)->deadline <= now) take(it);
    it = next;
  }
  if (acceptPaused) {
    acceptPaused = false;
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.fd = listener;
    epoll_ctl(epoll, EPOLL_CTL_MOD, listener, &event);
  }
}

void HttpServer::Loop::dispatch(std::unique_ptr<Connection> conn) {
  // The pool takes copyable jobs; the job owns the connection from here.
  Connection* raw = conn.release();
  pool.run([this, raw] { serve(std::unique_ptr<Connection>(raw)); });
}

void HttpServer::Loop::serve(std::unique_ptr<Connection> conn) {
  ConnectionStream stream(*conn, limits);
  const auto setup = [this, &conn](httplib::Request& req) {
    if (!conn->trusted && proves && proves(req)) conn->trusted = true;
  };
  for (;;) {
    const bool last = conn->served + 1 >= limits.keepAliveRequests;
    bool closed = false;
    t_close_asked = false;
    const size_t head_end = conn->buffer.find("\r\n\r\n", conn->consumed) + 4;
    t_head.assign(conn->buffer, conn->consumed, head_end - conn->consumed);
    t_stream = &stream;
    const bool ok = engine.serveOne(stream, last, closed, setup);
    t_stream = nullptr;
    ++conn->served;
    conn->compact();
    bool shutting = false;
    {
      std::lock_guard lock(mutex);
      shutting = stopping;
    }
    if (!ok || closed || last || t_close_asked || shutting) return;
    if (!conn->headIn()) break;
  }
  conn->waitFromNow(limits);
  conn->buffer.shrink_to_fit();  // what a body needed is not kept while the connection waits
  {
    std::lock_guard lock(mutex);
    if (stopping) return;
    returned.push_back(std::move(conn));
  }
  const std::uint64_t one = 1;
  (void)!::write(wake, &one, sizeof one);
}

HttpServer::HttpServer(const ServerLimits& limits) : loop_(std::make_unique<Loop>(limits)) {
  Engine& engine = loop_->engine;
  engine.set_keep_alive_timeout(limits.idleTimeout.count());
  engine.set_keep_alive_max_count(limits.keepAliveRequests);
  engine.set_read_timeout(limits.readTimeout.count(), 0);
  engine.set_write_timeout(limits.writeTimeout.count(), 0);
  engine.set_payload_max_length(limits.maxBodyBytes);
  engine.set_post_routing_handler([](const httplib::Request&, httplib::Response& res) {
    if (res.get_header_value("Connection") == "close") t_close_asked = true;
  });
}

HttpServer::~HttpServer() { stop(); }

httplib::Server& HttpServer::routes() { return loop_->engine; }

void HttpServer::trustWhen(ProvesOwner proves) { loop_->proves = std::move(proves); }

int HttpServer::listen(const std::string& host, int port) {
  const int socket = bindListener(host, port);
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  std::string ip;
  if (::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length) == 0) addressOf(address, ip, port_);
  roomForDescriptors(loop_->limits.maxConnections + loop_->limits.maxWorkers + 256);
  loop_->start(socket);
  return port_;
}

void HttpServer::stop() { loop_->stop(); }

std::vector<std::string> HttpServer::headerAsSent(std::string_view name) {
  std::vector<std::string> values;
  const std::string_view head = t_head;
  size_t line = head.find("\r\n");  // past the request line
  while (line != std::string_view::npos && line + 2 < head.size()) {
    const size_t start = line + 2;
    line = head.find("\r\n", start);
    const std::string_view text = head.substr(start, line == std::string_view::npos ? line : line - start);
    const size_t colon = text.find(':');
    if (colon == std::string_view::npos || !sameLetters(text.substr(0, colon), name)) continue;
    // Only the blanks between the colon and the value belong to the line's form; the rest is the value.
    const size_t value = text.find_first_not_of(" \t", colon + 1);
    values.emplace_back(value == std::string_view::npos ? std::string_view() : text.substr(value));
  }
  return values;
}

std::optional<std::string> HttpServer::readUnreadBody(const httplib::Request& req, size_t limit) {
  if (!t_stream || req.has_header("Transfer-Encoding")) return std::nullopt;
  const std::string declared = req.get_header_value("Content-Length");
  if (declared.empty()) return std::string();
  if (declared.size() > 19 || declared.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
  const unsigned long long length = std::stoull(declared);
  if (length > limit) return std::nullopt;
  std::string body(length, '\0');
  for (size_t have = 0; have < length;) {
    const ssize_t got = t_stream->read(body.data() + have, length - have);
    if (got <= 0) return std::nullopt;
    have += static_cast<size_t>(got);
  }
  return body;
}

}  // namespace velun
