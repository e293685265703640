/*
 * Keeps relay groups, their numbered blobs and the site's release text in PostgreSQL, building the
 * schema step by step when the store is constructed. Later operations borrow a pooled connection
 * through one retry helper that may run its work twice, so that work has to tolerate repetition. A
 * push is one call of a function kept in the database, which checks the key, spots a repeated
 * request, numbers the items and drops superseded ones under the group's row lock, then answers
 * with a small code. Besides the pool, the process holds just a cache of group keys and a push
 * counter.
 */
#include "site/postgres_relay_store.hpp"

#include <stdexcept>

namespace velun::site {
namespace {

// Each step runs once, in one transaction, in this order; a released relay never edits a step, it adds one.
// Seqs count per group; `last_seq` keeps the counter apart from the items so it only grows.
constexpr const char* kSteps[] = {
    R"sql(
CREATE TABLE relay_groups (
  id bigserial PRIMARY KEY,
  name text NOT NULL UNIQUE,
  auth_key bytea NOT NULL,
  last_seq bigint NOT NULL DEFAULT 0
);
CREATE TABLE relay_items (
  group_ref bigint NOT NULL REFERENCES relay_groups(id),
  seq bigint NOT NULL,
  device text NOT NULL,
  size integer NOT NULL,
  blob bytea NOT NULL,
  PRIMARY KEY (group_ref, seq)
);
CREATE TABLE relay_seen (
  tag bytea PRIMARY KEY,
  expires_at bigint NOT NULL
);
CREATE INDEX relay_seen_expiry ON relay_seen (expires_at);
CREATE TABLE relay_health (
  id integer PRIMARY KEY,
  checked_at bigint NOT NULL
);
-- One round trip per push: the group's row is locked from the first read to the commit, so a racing
-- push of another process waits and then numbers on from the committed counter.
-- 0 stored, 1 unknown group, 2 another key, 3 this signed request was stored before.
CREATE FUNCTION relay_append(p_group text, p_device text, p_key bytea, p_register boolean, p_tag bytea,
                             p_expires bigint, p_blobs bytea[]) RETURNS integer LANGUAGE plpgsql AS $$
DECLARE
  found_group relay_groups%ROWTYPE;
  count_new integer := coalesce(array_length(p_blobs, 1), 0);
BEGIN
  SELECT * INTO found_group FROM relay_groups WHERE name = p_group FOR UPDATE;
  IF NOT FOUND THEN
    IF NOT p_register THEN RETURN 1; END IF;
    INSERT INTO relay_groups (name, auth_key) VALUES (p_group, p_key) ON CONFLICT (name) DO NOTHING;
    SELECT * INTO found_group FROM relay_groups WHERE name = p_group FOR UPDATE;
  END IF;
  IF found_group.auth_key <> p_key THEN RETURN 2; END IF;
  INSERT INTO relay_seen (tag, expires_at) VALUES (p_tag, p_expires) ON CONFLICT DO NOTHING;
  IF NOT FOUND THEN RETURN 3; END IF;
  IF count_new > 0 THEN
    INSERT INTO relay_items (group_ref, seq, device, size, blob)
      SELECT found_group.id, found_group.last_seq + item.ord, p_device, length(item.blob), item.blob
      FROM unnest(p_blobs) WITH ORDINALITY AS item(blob, ord);
    UPDATE relay_groups SET last_seq = found_group.last_seq + count_new WHERE id = found_group.id;
  END IF;
  RETURN 0;
END $$;
)sql",
    // The site's other published texts live in the same database, so every process serves the same.
    R"sql(
CREATE TABLE site_release (
  id integer PRIMARY KEY CHECK (id = 1),
  description text NOT NULL,
  published_at bigint NOT NULL
);
)sql",
    // Each item's id, so a device's later version of a row can replace its earlier one. Kept only while
    // the switch is on, so a relay that keeps everything learns no table names or row ids; items kept
    // without one are never dropped. The old function stays for relay processes of the
    // previous release still running beside new ones.
    R"sql(
ALTER TABLE relay_items ADD COLUMN row_id text NOT NULL DEFAULT '';
-- Partial: a relay that keeps everything pays nothing for it on a push.
CREATE INDEX relay_items_row ON relay_items (group_ref, device, row_id, seq) WHERE row_id <> '';
CREATE FUNCTION relay_append(p_group text, p_device text, p_key bytea, p_register boolean, p_tag bytea,
                             p_expires bigint, p_blobs bytea[], p_ids text[], p_drop boolean)
  RETURNS integer LANGUAGE plpgsql AS $$
DECLARE
  found_group relay_groups%ROWTYPE;
  count_new integer := coalesce(array_length(p_blobs, 1), 0);
BEGIN
  SELECT * INTO found_group FROM relay_groups WHERE name = p_group FOR UPDATE;
  IF NOT FOUND THEN
    IF NOT p_register THEN RETURN 1; END IF;
    INSERT INTO relay_groups (name, auth_key) VALUES (p_group, p_key) ON CONFLICT (name) DO NOTHING;
    SELECT * INTO found_group FROM relay_groups WHERE name = p_group FOR UPDATE;
  END IF;
  IF found_group.auth_key <> p_key THEN RETURN 2; END IF;
  INSERT INTO relay_seen (tag, expires_at) VALUES (p_tag, p_expires) ON CONFLICT DO NOTHING;
  IF NOT FOUND THEN RETURN 3; END IF;
  IF count_new > 0 THEN
    INSERT INTO relay_items (group_ref, seq, device, size, blob, row_id)
      SELECT found_group.id, found_group.last_seq + item.ord, p_device, length(item.blob), item.blob,
             CASE WHEN p_drop THEN item.row_id ELSE '' END
      FROM unnest(p_blobs, p_ids) WITH ORDINALITY AS item(blob, row_id, ord);
    UPDATE relay_groups SET last_seq = found_group.last_seq + count_new WHERE id = found_group.id;
    -- Under the group's lock, so no push of the same device slips between its insert and this.
    IF p_drop THEN
      DELETE FROM relay_items AS kept
        USING (SELECT row_id, max(ord) AS ord FROM unnest(p_ids) WITH ORDINALITY AS pushed(row_id, ord)
               GROUP BY row_id) AS newest
        WHERE kept.group_ref = found_group.id AND kept.device = p_device AND kept.row_id = newest.row_id
          AND kept.row_id <> ''
          AND kept.seq < found_group.last_seq + newest.ord;
    END IF;
  END IF;
  RETURN 0;
END $$;
)sql",
};

// Any fixed number: it only has to be the same in every relay process.
constexpr const char* kMigrationLock = "SELECT pg_advisory_xact_lock(7405162031)";
// Counted per store object over the append calls the database answered, refused ones included.
// Expired tags linger between sweeps, which costs space: they match just requests whose time stamp
// is refused by then anyway.
constexpr int64_t kForgetEvery = 256;
constexpr size_t kMostKeptKeys = 100000;

// The lock ends with each step's transaction, so another process may take the next step in
// between; hence the version is read again inside every one. With the database at 1, step 1
// returns early, step 2 runs kSteps[1] and records 2, step 3 runs kSteps[2] and records 3. DDL is
// transactional in PostgreSQL, so a step and its number commit together.
void migrate(PgConnection& connection) {
  // Under the lock too: two processes creating the table at once would collide.
  inPgTransaction(connection, [&] {
    connection.script(kMigrationLock);
    connection.script("CREATE TABLE IF NOT EXISTS relay_schema (version integer NOT NULL)");
    return 0;
  });
  const int steps = static_cast<int>(std::size(kSteps));
  for (int step = 1; step <= steps; ++step) {
    inPgTransaction(connection, [&] {
      connection.script(kMigrationLock);
      // An empty table gives a null max, which coalesce turns into 0, so a new database starts at
      // step 1. Read before the lock, the number could be stale and a step would run twice.
      const PgResult version = connection.run("schema_version", "SELECT coalesce(max(version), 0)::int8 FROM relay_schema", {});
      const int64_t at = version.integer(0, 0);
      if (at >= step) return 0;
      connection.script(kSteps[step - 1]);
      connection.script("DELETE FROM relay_schema");
      const std::string done = std::to_string(step);
      connection.run("schema_done", "INSERT INTO relay_schema (version) VALUES ($1::int4)", {PgParam::text(done)});
      return 0;
    });
  }
}

}  // namespace

// Since `work` may run twice, it must overwrite captured results, not add to them. take() stands
// outside the try, so failing to get a connection goes straight to the caller. The connection is
// local to the loop body: the broken one is let go before the next is taken.
template <typename Work>
decltype(auto) PostgresRelayStore::onConnection(Work&& work) {
  for (int attempt = 0;; ++attempt) {
    auto connection = pool_.take();
    try {
      return work(*connection);
    } catch (const std::exception&) {
      // An error on a healthy connection, such as a refused statement or an exception `work`
      // throws itself, is not retried. A second failure is passed on whatever its cause.
      if (attempt > 0 || !connection->broken()) throw;
    }
  }
}

PostgresRelayStore::PostgresRelayStore(const std::string& url, size_t connections) : pool_(url, connections) {
  auto connection = pool_.take();
  migrate(*connection);
}

// The mutex is not held during the query, so a slow database does not stall lookups of cached
// groups. Two threads may both miss and read the same row; they then store the same key. An
// unknown group is asked for again each time, so a registration made by another process shows at
// the next call.
std::optional<Key32> PostgresRelayStore::groupKey(std::string_view group) {
  const std::string name(group);
  {
    std::lock_guard lock(keysMutex_);
    if (const auto known = keys_.find(name); known != keys_.end()) return known->second;
  }
  std::optional<Key32> key = onConnection([&](PgConnection& connection) -> std::optional<Key32> {
    const PgResult found =
        connection.run("group_key", "SELECT auth_key FROM relay_groups WHERE name = $1", {PgParam::raw(group)});
    if (found.rows() == 0) return std::nullopt;
    return Key32::fromBytes(found.bytes(0, 0));
  });
  if (key) {
    std::lock_guard lock(keysMutex_);
    // A bound on the memory, not an eviction policy: forgetting costs one read per group.
    if (keys_.size() >= kMostKeptKeys) keys_.clear();
    keys_.insert_or_assign(name, *key);
  }
  return key;
}

AppendOutcome PostgresRelayStore::append(AppendRequest request) {
  const auto& items = request.items;
  // An empty list has a null array_length, which the function counts as 0: the tag is recorded and
  // a new group may be registered, but no item is stored and the answer is still 0.
  const std::string blobs =
      binaryArray(kPgByteaOid, items.size(), [&](size_t index) -> std::string_view { return items[index].blob; });
  // Must match the blobs in order and length, since unnest pairs the two arrays by position. Sent
  // even without dropSuperseded; the function then stores '' instead.
  const std::string ids =
      binaryArray(kPgTextOid, items.size(), [&](size_t index) -> std::string_view { return items[index].id; });
  const std::string expires = std::to_string(request.tagExpiresAt);
  // With last_seq 10 and dropSuperseded, the ids a, b, a get seqs 11, 12 and 13, and last_seq
  // becomes 13. The newest a has ordinal 3, so this device's rows for a below 13 go, the 11 just
  // inserted among them; for b, those below 12.
  const int64_t outcome = onConnection([&](PgConnection& connection) {
    const PgResult answer = connection.run(
        "append",
        "SELECT relay_append($1, $2, $3, $4::boolean, $5, $6::int8, $7::bytea[], $8::text[], $9::boolean)::int8",
        {PgParam::raw(request.group), PgParam::raw(request.device), PgParam::raw(request.signer.view()),
         PgParam::text(request.mayRegister ? "true" : "false"), PgParam::raw(request.requestTag),
         PgParam::text(expires), PgParam::raw(blobs), PgParam::raw(ids),
         PgParam::text(request.dropSuperseded ? "true" : "false")});
    // If the connection breaks during the sweep, the whole work is repeated and the tag makes the
    // second append answer 3. AlreadyStored can therefore also mean stored by this very call.
    if (++appends_ % kForgetEvery == 0) {
      // Relay::push sets the expiry two windows ahead: with a window of 600 s, a push at 1000
      // expires at 2200, which covers a time stamp as far ahead as 1600.
      const std::string now = std::to_string(request.now);
      (void)connection.run("forget_tags", "DELETE FROM relay_seen WHERE expires_at < $1::int8", {PgParam::text(now)});
    }
    return answer.integer(0, 0);
  });
  switch (outcome) {
    case 0: return AppendOutcome::Stored;
    case 1: return AppendOutcome::UnknownGroup;
    // Also the result of a lost race to register: the insert yields to the row already there, and
    // the key then read is the winner's.
    case 2: return AppendOutcome::KeyMismatch;
    case 3: return AppendOutcome::AlreadyStored;
    default: throw std::runtime_error("relay_append: неизвестный ответ");
  }
}

// With maxBytes 100 and sizes 60, 50, 10 the running sums are 60, 110, 120: the first item comes
// with its blob, the second without, and the third is filtered out because 110 bytes precede it. A
// group that does not exist gives an empty page with `more` false.
RelayPage PostgresRelayStore::readPage(std::string_view group, const PageRequest& request) {
  // One statement is one snapshot; pushes commit in seq order, so no item shows before those ahead of
  // it. The running byte sum ends the page in the database, and the one item past it (which tells
  // `more`) comes without its blob. That item follows either the first (which always comes) or one
  // that fitted, hence the filter.
  constexpr const char* kPage = R"sql(
SELECT seq, device, CASE WHEN n <= $3 AND (n = 1 OR running <= $4) THEN blob END
FROM (SELECT seq, device, blob, size, row_number() OVER w AS n, sum(size) OVER w AS running
      FROM relay_items
      WHERE group_ref = (SELECT id FROM relay_groups WHERE name = $1) AND seq > $2
      WINDOW w AS (ORDER BY seq)
      ORDER BY seq
      LIMIT $3 + 1) AS page
WHERE n <= 2 OR running - size <= $4
ORDER BY seq)sql";
  const std::string after = std::to_string(request.after);
  const std::string items = std::to_string(request.maxItems);
  const std::string bytes = std::to_string(request.maxBytes);
  RelayPage page;
  onConnection([&](PgConnection& connection) {
    const PgResult rows = connection.run(
        "read_page", kPage, {PgParam::raw(group), PgParam::text(after), PgParam::text(items), PgParam::text(bytes)});
    page = takePage(rows);
    return 0;
  });
  return page;
}

RelayPage PostgresRelayStore::takePage(const PgResult& rows) {
  RelayPage page;
  page.items.reserve(static_cast<size_t>(rows.rows()));
  for (int row = 0; row < rows.rows(); ++row) {
    // The table's blob column is NOT NULL, so a null here comes from the query's CASE and marks
    // the item past the page. It is not handed out; a pull that starts after the last returned seq
    // fetches it.
    if (rows.isNull(row, 2)) {
      page.more = true;
      break;
    }
    page.items.push_back({rows.integer(row, 0), std::string(rows.bytes(row, 1)), std::string(rows.bytes(row, 2))});
  }
  return page;
}

std::optional<std::string> PostgresRelayStore::release() {
  return onConnection([&](PgConnection& connection) -> std::optional<std::string> {
    const PgResult found = connection.run("release", "SELECT description FROM site_release WHERE id = 1", {});
    if (found.rows() == 0) return std::nullopt;
    return std::string(found.bytes(0, 0));
  });
}

// Inserts row 1 or overwrites it, so a retried run just writes the same values again. release()
// reads that row on each call, with no cache to refresh.
void PostgresRelayStore::publishRelease(std::string_view description, int64_t now) {
  const std::string at = std::to_string(now);
  onConnection([&](PgConnection& connection) {
    (void)connection.run("publish_release",
                         "INSERT INTO site_release (id, description, published_at) VALUES (1, $1, $2::int8) "
                         "ON CONFLICT (id) DO UPDATE SET description = excluded.description, "
                         "published_at = excluded.published_at",
                         {PgParam::raw(description), PgParam::text(at)});
    return 0;
  });
}

void PostgresRelayStore::checkHealth(int64_t now) {
  const std::string at = std::to_string(now);
  onConnection([&](PgConnection& connection) {
    // Each check overwrites row 1, so the table does not grow, and RETURNING hands back the stored
    // value for comparison in the same round trip.
    const PgResult written = connection.run(
        "health",
        "INSERT INTO relay_health (id, checked_at) VALUES (1, $1::int8) ON CONFLICT (id) DO UPDATE "
        "SET checked_at = excluded.checked_at RETURNING checked_at",
        {PgParam::text(at)});
    if (written.rows() != 1 || written.integer(0, 0) != now) throw std::runtime_error("запись проверки не прочиталась");
    return 0;
  });
}

}  // namespace velun::site
