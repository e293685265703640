#pragma once

#include <filesystem>
#include <memory>

#include "site/relay_store.hpp"

namespace velun {
class Database;
}

namespace velun::site {

/// The relay's groups and blobs in one SQLite file (WAL, synchronous=FULL: an acknowledged push
/// survives a crash of the process or of the machine).
class SqliteRelayStore final : public RelayStore {
 public:
  /// Opens the file, creating it and its tables when absent.
  explicit SqliteRelayStore(const std::filesystem::path& file);
  ~SqliteRelayStore() override;
  SqliteRelayStore(const SqliteRelayStore&) = delete;
  SqliteRelayStore& operator=(const SqliteRelayStore&) = delete;

  [[nodiscard]] std::optional<Key32> groupKey(std::string_view group) override;
  [[nodiscard]] AppendOutcome append(AppendRequest request) override;
  [[nodiscard]] RelayPage readPage(std::string_view group, const PageRequest& request) override;
  void checkHealth(int64_t now) override;

 private:
  std::shared_ptr<Database> db_;
  // Expired tags are forgotten every so many pushes; only the writer touches this.
  int64_t appends_ = 0;
};

}  // namespace velun::site
