#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "core/common/json.hpp"
#include "core/net/http_client.hpp"
#include "core/net/http_server.hpp"

namespace velun::testing {

/// What the proxy may do to a request, each with its chance (0..1).
struct Faults {
  double dropRequest = 0;   // never reaches the relay; the device gets 502
  double dropAnswer = 0;    // the relay does it, the device gets 502 anyway
  double duplicate = 0;     // the relay gets it twice
  double replayOld = 0;     // an earlier push is sent again first (late and out of order)
  int maxDelayMs = 0;       // a random wait before forwarding
};

/// One request the relay was asked, as the proxy saw it.
struct SeenRequest {
  std::string action;
  std::string body;
  int status = 0;
};

/// A loopback HTTP proxy in front of a relay that spoils traffic as told, from a seeded generator.
/// The relay behind it can be swapped (a restarted site listens on another port).
class FaultProxy {
 public:
  explicit FaultProxy(unsigned seed);
  ~FaultProxy();

  [[nodiscard]] std::string url() const;
  void setTarget(const std::string& url);
  void setFaults(const Faults& faults);
  /// Changes each answer the relay gave before the device gets it (a relay that answers out of form).
  using Rewrite = std::function<void(const std::string& action, HttpResponse& answer)>;
  void setRewrite(Rewrite rewrite);
  /// Spoils items of pull answers one by one, before any rewrite: given the pulling device and an
  /// item, it changes the item in place, or yields false to leave it out (the page's `last` stays).
  using ItemSpoiler = std::function<bool(const std::string& puller, Json& item)>;
  void setItemSpoiler(ItemSpoiler spoiler);
  /// Every request forwarded so far, oldest first, replays and duplicates included.
  [[nodiscard]] std::vector<SeenRequest> seen() const;

 private:
  HttpRequest forwarded(const std::string& action, const std::vector<HttpHeader>& headers, const std::string& body) const;
  HttpResponse send(const std::string& action, const HttpRequest& request);
  bool chance(double p);

  mutable std::mutex mutex_;
  std::mt19937 random_;
  std::string target_;
  Faults faults_;
  Rewrite rewrite_;
  ItemSpoiler spoiler_;
  std::vector<HttpRequest> pushes_;  // candidates for a late replay
  std::vector<SeenRequest> seen_;
  HttpServer server_;
};

}  // namespace velun::testing
