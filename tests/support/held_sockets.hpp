#pragma once

#include <atomic>
#include <cstddef>
#include <thread>

namespace velun::testing {

/// Raises this process's limit of open descriptors to the hard limit: thousands of held sockets and the
/// server's ends of them live in one process. Yields the limit now in force.
size_t raiseDescriptorLimit();

/// How many sockets of each kind an attack holds.
struct HeldMix {
  size_t silent = 0;    // connect and send nothing
  size_t asking = 0;    // ask one harmless request, then hold in silence: not the first a server closes
  size_t dripping = 0;  // drip a request head a byte a second and never finish it
};

/// Sockets held against a loopback port by a thread of their own, as any local program could hold them
/// without a key. A socket the server closes is opened again after a short pause, so the pressure lasts
/// as long as the attack does.
class HeldSockets {
 public:
  HeldSockets(int port, HeldMix mix);
  ~HeldSockets();
  HeldSockets(const HeldSockets&) = delete;
  HeldSockets& operator=(const HeldSockets&) = delete;

  /// Returns once every socket has connected at least once (or after a generous bound, so a server that
  /// accepts nothing cannot hang the caller; `opened` then tells).
  void waitUntilOpened() const;
  [[nodiscard]] size_t opened() const { return opened_; }
  /// Times the server closed one of them.
  [[nodiscard]] size_t closedByServer() const { return closed_; }

 private:
  void run();

  int port_;
  HeldMix mix_;
  std::atomic<size_t> opened_{0};
  std::atomic<size_t> closed_{0};
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace velun::testing
