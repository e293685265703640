#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/storage/database.hpp"

namespace velun {

/// Runs `work` as a received-rows phase: one transaction holding the writer with capture switched
/// off inside it. Local writes from other threads wait for the writer, so none of them can run while
/// capture is off, and the switch is back on before anyone else writes (also when `work` throws).
template <class Work>
decltype(auto) applyGuarded(Database& db, Work&& work) {
  return db.transaction([&]() -> decltype(auto) {
    db.execute("UPDATE sync_flag SET applying = 1");
    struct Restore {
      Database& db;
      ~Restore() {
        try {
          db.execute("UPDATE sync_flag SET applying = 0");
        } catch (...) {
          // The enclosing transaction rolls back in that case, which restores the flag too.
        }
      }
    } restore{db};
    return work();
  });
}

/// Queues every row of every built-in synchronised table, deleted rows too.
void enqueueAll(Database& db);

/// Removes every row of the built-in synchronised tables and the outbox, without capturing anything.
void wipeLocal(Database& db);

/// Stores a received row of a component table that does not exist here yet.
void parkRow(Database& db, std::string_view table, const Json& row);

/// Applies the parked rows of these tables through `apply` and removes each one applied. A row that
/// fails stops the replay with its error; it and the rows after it stay parked.
void replayParkedRows(Database& db, const std::vector<std::string>& tables,
                      const std::function<void(std::string_view table, const Json& row)>& apply);

/// A queued row read for sending: its table, id and the row as read (nothing when it no longer exists).
struct OutboxEntry {
  std::string table;
  std::string id;
  std::optional<Row> row;
};

/// Up to `limit` queued rows, read together in one snapshot.
[[nodiscard]] std::vector<OutboxEntry> readOutbox(Database& db, int limit);

/// Drops the entries whose rows were delivered, except those changed since they were read: a
/// change made while the push was under way stays queued for the next one.
void settleOutbox(Database& db, const std::vector<OutboxEntry>& delivered);

/// The latest `updated_at` over the tables whose changes the screens show, '' when empty.
[[nodiscard]] std::string latestChangeMark(Database& db);

/// Notices writes made underneath the screens (sync, local API, tools) by polling latestChangeMark.
class ChangeWatcher {
 public:
  /// True when the mark moved since the previous poll; the first poll only remembers it. Errors count as no change.
  bool poll(Database& db);

 private:
  std::optional<std::string> last_;
};

}  // namespace velun
