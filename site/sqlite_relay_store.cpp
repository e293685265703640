#include "site/sqlite_relay_store.hpp"

#include <map>
#include <stdexcept>

#include "core/storage/database.hpp"
#include "core/common/hex.hpp"

namespace velun::site {
namespace {

// Seqs count per group, so a group's cursor says nothing about the traffic of others. `last_seq`
// keeps the counter apart from the items, so it only grows even if old items are ever pruned.
// `size` sits before `blob` so that sizing a page reads no blob pages.
constexpr int64_t kForgetEvery = 256;

constexpr std::string_view kSchema = R"sql(
CREATE TABLE IF NOT EXISTS relay_groups (
  id INTEGER PRIMARY KEY,
  name TEXT NOT NULL UNIQUE,
  auth_key TEXT NOT NULL,
  last_seq INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE IF NOT EXISTS relay_items (
  group_ref INTEGER NOT NULL REFERENCES relay_groups(id),
  seq INTEGER NOT NULL,
  device TEXT NOT NULL,
  size INTEGER NOT NULL,
  blob TEXT NOT NULL,
  PRIMARY KEY (group_ref, seq)
);
CREATE TABLE IF NOT EXISTS relay_seen (
  tag TEXT PRIMARY KEY,
  expires_at INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS relay_seen_expiry ON relay_seen (expires_at);
CREATE TABLE IF NOT EXISTS relay_health (
  id INTEGER PRIMARY KEY,
  checked_at INTEGER NOT NULL
);
)sql";

// Each item's id, so a device's later version of a row can replace its earlier one. Kept only while the
// switch is on, so a relay that keeps everything learns no table names or row ids; items kept without
// one are never dropped. The index is partial, so a relay that keeps everything pays nothing for it.
constexpr int kRowIdVersion = 3;
constexpr std::string_view kAddRowId = R"sql(
ALTER TABLE relay_items ADD COLUMN row_id TEXT NOT NULL DEFAULT '';
CREATE INDEX relay_items_row ON relay_items (group_ref, device, row_id, seq) WHERE row_id <> '';
PRAGMA user_version = 3;
)sql";

std::optional<Key32> keyOf(const Json& hex_text) {
  if (!hex_text.is_string()) return std::nullopt;
  auto bytes = hexDecode(hex_text.get<std::string>());
  if (!bytes) return std::nullopt;
  auto key = Key32::fromBytes(*bytes);
  wipeBytes(*bytes);
  return key;
}

}  // namespace

void SqliteRelayStore::checkHealth(int64_t now) {
  db_->execute("INSERT INTO relay_health (id, checked_at) VALUES (1, ?) ON CONFLICT (id) DO UPDATE SET checked_at = excluded.checked_at",
               Json::array({now}));
  if (db_->scalar("SELECT checked_at FROM relay_health WHERE id = 1") != Json(now)) {
    throw std::runtime_error("запись проверки не прочиталась");
  }
}

SqliteRelayStore::SqliteRelayStore(const std::filesystem::path& file) : db_(Database::open(file)) {
  // Only the writer commits, so its setting is the one that makes a commit durable. A push of a large
  // attachment swells the log; past the limit it is cut back once checkpointed.
  db_->executeScript("PRAGMA synchronous=FULL; PRAGMA journal_size_limit=67108864");
  db_->executeScript(kSchema);
  // Checked under the writer: two relay processes may open the file at once.
  db_->transaction([&] {
    if (db_->scalar("PRAGMA user_version").get<int64_t>() < kRowIdVersion) db_->executeScript(kAddRowId);
    return 0;
  });
}

SqliteRelayStore::~SqliteRelayStore() = default;

std::optional<Key32> SqliteRelayStore::groupKey(std::string_view group) {
  return keyOf(db_->scalar("SELECT auth_key FROM relay_groups WHERE name = ?", Json::array({group})));
}

AppendOutcome SqliteRelayStore::append(AppendRequest request) {
  return db_->transaction([&] {
    auto found = db_->selectOne("SELECT id, auth_key, last_seq FROM relay_groups WHERE name = ?",
                                Json::array({request.group}));
    if (!found) {
      if (!request.mayRegister) return AppendOutcome::UnknownGroup;
      std::string key_hex = hexEncode(request.signer.view());
      db_->execute("INSERT INTO relay_groups (name, auth_key) VALUES (?, ?)", Json::array({request.group, key_hex}));
      wipeBytes(key_hex);
      found = db_->selectOne("SELECT id, auth_key, last_seq FROM relay_groups WHERE name = ?",
                             Json::array({request.group}));
      if (!found) throw std::runtime_error("группа не записалась");
    }
    // Checked under the writer, so a group registered by a racing request is judged by its real key.
    const auto key = keyOf((*found)["auth_key"]);
    if (!key || !(*key == request.signer)) return AppendOutcome::KeyMismatch;

    // Recorded in the push's own transaction: a push that failed leaves its tag free for the retry.
    if (db_->execute("INSERT OR IGNORE INTO relay_seen (tag, expires_at) VALUES (?, ?)",
                     Json::array({hexEncode(request.requestTag), request.tagExpiresAt})) == 0) {
      return AppendOutcome::AlreadyStored;
    }
    if (++appends_ % kForgetEvery == 0) {
      db_->execute("DELETE FROM relay_seen WHERE expires_at < ?", Json::array({request.now}));
    }

    const int64_t group_ref = (*found)["id"].get<int64_t>();
    int64_t seq = (*found)["last_seq"].get<int64_t>();
    // The seq each id got last in this push: everything of this device below it is superseded.
    std::map<std::string, int64_t> newest;
    for (auto& item : request.items) {
      const auto size = static_cast<int64_t>(item.blob.size());
      db_->execute("INSERT INTO relay_items (group_ref, seq, device, size, blob, row_id) VALUES (?, ?, ?, ?, ?, ?)",
                   Json::array({group_ref, ++seq, request.device, size, std::move(item.blob),
                                request.dropSuperseded ? item.id : std::string()}));
      if (request.dropSuperseded) newest[item.id] = seq;
    }
    for (const auto& [id, last] : newest) {
      db_->execute("DELETE FROM relay_items WHERE group_ref = ? AND device = ? AND row_id = ? AND row_id <> '' AND seq < ?",
                   Json::array({group_ref, request.device, id, last}));
    }
    if (!request.items.empty()) {
      db_->execute("UPDATE relay_groups SET last_seq = ? WHERE id = ?", Json::array({seq, group_ref}));
    }
    return AppendOutcome::Stored;
  });
}

RelayPage SqliteRelayStore::readPage(std::string_view group, const PageRequest& request) {
  return db_->readSnapshot([&] {
    RelayPage page;
    const Json group_ref = db_->scalar("SELECT id FROM relay_groups WHERE name = ?", Json::array({group}));
    if (!group_ref.is_number_integer()) return page;

    // Sizes first, one past the item limit, to learn where the page ends and whether more follow.
    const Json fetch_count = static_cast<int64_t>(request.maxItems) + 1;
    int64_t last = request.after;
    size_t count = 0;
    size_t bytes = 0;
    db_->eachRow("SELECT seq, size FROM relay_items WHERE group_ref = ? AND seq > ? ORDER BY seq LIMIT ?",
                 Json::array({group_ref, request.after, fetch_count}), [&](const ColumnReader& row) {
                   if (page.more) return;
                   const auto size = static_cast<size_t>(row.integer(1));
                   if (count == request.maxItems || (count > 0 && bytes + size > request.maxBytes)) {
                     page.more = true;
                     return;
                   }
                   ++count;
                   bytes += size;
                   last = row.integer(0);
                 });
    if (count == 0) return page;

    page.items.reserve(count);
    db_->eachRow("SELECT seq, device, blob FROM relay_items WHERE group_ref = ? AND seq > ? AND seq <= ? ORDER BY seq",
                 Json::array({group_ref, request.after, last}), [&](const ColumnReader& row) {
                   page.items.push_back({row.integer(0), std::string(row.text(1)), std::string(row.text(2))});
                 });
    return page;
  });
}

}  // namespace velun::site
