// The check after a sync: devices that read the relay up to the same item must hold the same rows.
// Each publishes what it holds; a device that finds a peer differing sends that table again, which
// last-writer-wins makes harmless on every side, so whichever device missed a row gets it back.
#include "core/sync/sync_check.hpp"

#include <algorithm>
#include <set>

#include "core/common/crypto.hpp"
#include "core/common/hex.hpp"
#include "core/common/json_read.hpp"
#include "core/storage/column_reader.hpp"
#include "core/storage/data_rows.hpp"
#include "core/storage/schema.hpp"

namespace velun {
namespace {

constexpr int kRepushesInARow = 3;
constexpr std::string_view kStatusPrefix = "device:";

std::string statusId(const Repository& repo) { return std::string(kStatusPrefix) + repo.deviceId(); }

Json dataOf(const Json& text) { return text.is_string() ? parseJsonOr(text.get<std::string>(), Json::object()) : Json::object(); }

long long pointOf(const Json& sync) {
  const Json point = sync.is_object() ? sync.value("point", Json()) : Json();
  return point.is_number_integer() ? point.get<long long>() : -1;
}

}  // namespace

bool isDeviceStatusRow(std::string_view table, const Json& row) {
  if (table != "shared_settings" || !row.is_object()) return false;
  const Json id = row.value("id", Json());
  return id.is_string() && id.get<std::string>().starts_with(kStatusPrefix);
}

Json tableDigests(Database& db) {
  Json tables = Json::object();
  for (const std::string& table : SYNC_TABLES) {
    // Revisions never change and are never deleted: their time of writing is their stamp.
    const bool revision = std::find(REVISION_TABLES.begin(), REVISION_TABLES.end(), table) != REVISION_TABLES.end();
    const std::string stamp = revision ? "created_at" : "updated_at";
    std::string where = revision ? "1" : "deleted = 0";
    if (table == "shared_settings") where += " AND substr(id, 1, 7) <> 'device:'";
    std::string listed;
    long long count = 0;
    db.eachRow("SELECT id, " + stamp + ", device_id FROM " + table + " WHERE " + where + " ORDER BY id",
               Json::array(), [&](const ColumnReader& row) {
                 ++count;
                 for (int column = 0; column < 3; ++column) {
                   listed += row.text(column);
                   listed += column == 2 ? '\n' : '\t';
                 }
               });
    tables[table] = std::to_string(count) + ":" + hexEncode(sha256(listed).substr(0, 8));
  }
  return tables;
}

bool checkAgainstPeers(Repository& repo, long long point) {
  if (point <= 0) return false;
  Database& db = repo.db();
  const std::string mine = statusId(repo);
  bool settled = false;
  Json digests;
  db.readSnapshot([&] {
    // A change of this device not yet sent would make its tables differ for a reason of its own.
    settled = db.scalar("SELECT count(*) FROM outbox WHERE NOT (tbl = 'shared_settings' AND id = ?)", {mine}) == 0;
    if (settled) digests = tableDigests(db);
  });
  if (!settled) return false;

  std::set<std::string> differing, agreeing;
  for (const Row& peer : db.select("SELECT id, data FROM shared_settings WHERE deleted = 0 AND substr(id, 1, 7) = 'device:' AND id <> ?",
                                   {mine})) {
    // Written by another device: only a point and texts are read from it.
    const Json sync = dataOf(peer.value("data", Json())).value("sync", Json());
    if (pointOf(sync) != point || !sync.value("tables", Json()).is_object()) continue;
    const Json& theirs = sync["tables"];
    for (const auto& [table, digest] : digests.items()) {
      if (!theirs.contains(table) || !theirs[table].is_string()) continue;
      (theirs[table] == digest ? agreeing : differing).insert(table);
    }
  }

  Json repushed = parseJsonOr(repo.getSetting("sync_check"), Json::object());
  if (!repushed.is_object()) repushed = Json::object();
  bool queued = false;
  for (const std::string& table : agreeing) {
    if (!differing.contains(table)) repushed.erase(table);
  }
  for (const std::string& table : differing) {
    const Json last = repushed.value(table, Json::object());
    const long long at = pointOf(last);
    const int times = last.is_object() && last.value("n", Json()).is_number_integer() ? last["n"].get<int>() : 0;
    if (at >= point || times >= kRepushesInARow) continue;
    db.execute("INSERT OR IGNORE INTO outbox (tbl, id) SELECT ?, id FROM " + table, {table});
    repushed[table] = {{"point", point}, {"n", times + 1}};
    queued = true;
  }
  repo.setSetting("sync_check", repushed.empty() ? std::string() : dumpJson(repushed));

  Json data = dataOf(db.scalar("SELECT data FROM shared_settings WHERE id = ?", {mine}));
  if (!data.is_object()) data = Json::object();
  const Json published = data.value("sync", Json());
  if (pointOf(published) != point || !published.is_object() || published.value("tables", Json()) != digests) {
    // The label, version and time other screens read from this row stay as they are.
    data["sync"] = {{"point", point}, {"tables", digests}};
    writeDataRow(repo, "shared_settings", mine, dumpJson(data));
    queued = true;
  }
  return queued;
}

}  // namespace velun
