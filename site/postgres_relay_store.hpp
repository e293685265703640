#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <unordered_map>

#include "site/pg_connection.hpp"
#include "site/relay_store.hpp"

namespace velun::site {

/// The relay's groups and blobs in PostgreSQL, shared by every relay process on the same database, and
/// beside them the release description the site publishes.
/// A push takes the group's row lock for its transaction, so seqs have no gap and commit in order.
class PostgresRelayStore final : public RelayStore {
 public:
  /// Connects, then creates or migrates the schema (every process may do so at once: the steps queue
  /// behind an advisory lock). Throws when the database cannot be reached.
  PostgresRelayStore(const std::string& url, size_t connections);

  [[nodiscard]] std::optional<Key32> groupKey(std::string_view group) override;
  [[nodiscard]] AppendOutcome append(AppendRequest request) override;
  [[nodiscard]] RelayPage readPage(std::string_view group, const PageRequest& request) override;
  void checkHealth(int64_t now) override;

  /// The release description last published; nothing before the first.
  [[nodiscard]] std::optional<std::string> release();
  /// Replaces the release description (checked by the caller) for every process at once.
  void publishRelease(std::string_view description, int64_t now);

 private:
  // Runs `work` on a pooled connection, once more on a fresh one when the database had dropped it
  // (a restart, a failover). A push so retried is safe: its tag makes a second store a no-op.
  template <typename Work>
  decltype(auto) onConnection(Work&& work);
  static RelayPage takePage(const PgResult& rows);

  PgPool pool_;
  std::atomic<int64_t> appends_{0};
  // A group's key never changes once registered, so every process may remember the keys it read:
  // most requests then cost one round trip to the database, not two. Unknown groups are not kept.
  std::mutex keysMutex_;
  std::unordered_map<std::string, Key32> keys_;
};

}  // namespace velun::site
