#pragma once

#include <chrono>
#include <cstddef>

#include "core/common/clock.hpp"
#include "site/relay_store.hpp"
#include "site/site_metrics.hpp"
#include "site/site_server.hpp"

namespace velun::site {

/// What a relay accepts and hands out.
struct RelayPolicy {
  /// How far a request's time stamp may stray from the server's clock.
  std::chrono::seconds timeWindow{600};
  /// Items per pull page at most, whatever the client asks.
  size_t maxPageItems = 1000;
  /// Blob bytes per pull page at most; a larger single item still comes, alone.
  size_t maxPageBytes = 4 * 1024 * 1024;
  Retention retention = Retention::All;
};

/// The sync relay: keeps the encrypted blobs a group's devices push and hands them out in pages.
/// It holds no key that opens a blob; it only checks that requests are signed with the group's key.
class Relay {
 public:
  Relay(RelayStore& store, const Clock& clock, RelayPolicy policy, SiteMetrics* metrics = nullptr);

  /// `POST /?a=push` {items: [{id, blob}]}: keeps the blobs, registering the group when the request
  /// brings `X-Auth-Key` for a group not known yet.
  [[nodiscard]] SiteAnswer push(const httplib::Request& req);

  /// `POST /?a=pull` {after, limit} → {items: [{seq, device, blob}], last, more}.
  [[nodiscard]] SiteAnswer pull(const httplib::Request& req);

  /// `GET /health`: 200 {ok: true} when the store can be read and written now, else 503.
  [[nodiscard]] SiteAnswer health();

 private:
  RelayStore& store_;
  const Clock& clock_;
  RelayPolicy policy_;
  SiteMetrics* metrics_;
};

}  // namespace velun::site
