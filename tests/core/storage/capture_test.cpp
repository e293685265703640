/*
 * Follows row changes between the local tables and the sync queue, with a new fixture database in
 * each case that needs one. Local writes must leave an entry in outbox, while rows applied inside
 * applyGuarded must not, and rows for a component table that does not exist yet wait in
 * sync_parked until replayParkedRows hands them over. The remaining cases settle which version
 * wins: later stamps, ties by device, reminder fields merged one by one, and revisions that stay
 * as first received. Many cases empty outbox first, because building the fixture already queues
 * rows.
 */
#include "core/storage/capture.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "core/storage/schema.hpp"
#include "core/sync/apply_row.hpp"
#include "support/repo_fixture.hpp"

namespace velun {
namespace {

using testing::RepoFixture;

// Counts one table's entries, so rows queued for other tables do not disturb the check.
Json outboxOf(Database& db, const char* table) {
  return db.scalar("SELECT count(*) FROM outbox WHERE tbl = ?", {table});
}

// Builds a rule as another device would send it. The id depends on n alone, so calling it twice
// with the same n gives two versions of one row.
Json receivedRule(int n, const std::string& stamp) {
  return Json{{"id", "rule-" + std::to_string(n)}, {"text", "правило"}, {"scope", "personal"},
              {"updated_at", stamp},             {"device_id", "other"}, {"deleted", 0}};
}

TEST(Capture, QueuesEachChangedRowOnceWhateverTheChange) {
  RepoFixture f;
  auto& db = f.db();
  db.execute("DELETE FROM outbox");
  const std::string at = f.repo->nowIso();
  db.execute("INSERT INTO rules (id, text, updated_at) VALUES ('r1', 'а', ?)", {at});
  db.execute("UPDATE rules SET text = 'б' WHERE id = 'r1'");
  f.repo->softDelete("rules", "r1");
  // An insert, an update and a soft delete of one row share a single entry: the queue names the
  // row, not the separate changes.
  EXPECT_EQ(outboxOf(db, "rules"), 1);

  // Rows removed by a wipe are never sent: the outbox goes with them.
  wipeLocal(db);
  EXPECT_EQ(db.scalar("SELECT count(*) FROM outbox"), 0);
  EXPECT_EQ(db.scalar("SELECT count(*) FROM profiles"), 0);
  // The wipe has to leave this flag at 0, the same resting state a failed replay is checked for
  // below.
  EXPECT_EQ(db.scalar("SELECT applying FROM sync_flag"), 0);
  EXPECT_NE(db.scalar("SELECT count(*) FROM settings"), 0) << "settings survive a wipe";
}

TEST(Capture, EnqueueAllTakesDeletedRowsToo) {
  RepoFixture f;
  auto& db = f.db();
  f.repo->softDelete("profiles", f.repo->profileId());
  // Drops the entry made by the soft delete itself, so the one counted below can come from
  // enqueueAll alone.
  db.execute("DELETE FROM outbox");
  enqueueAll(db);
  EXPECT_EQ(outboxOf(db, "profiles"), 1);
  // These seven tables account for all that a new fixture holds for sending. The counts have no
  // filter on deleted, so the deleted profile is on both sides. If the fixture starts to fill
  // another synced table, that table belongs in this sum.
  EXPECT_EQ(db.scalar("SELECT count(*) FROM outbox"), db.scalar(
      "SELECT (SELECT count(*) FROM profiles) + (SELECT count(*) FROM types) + (SELECT count(*) FROM type_fields) "
      "+ (SELECT count(*) FROM prompts) + (SELECT count(*) FROM prompt_revisions) + (SELECT count(*) FROM documents) "
      "+ (SELECT count(*) FROM document_revisions)"));
}

TEST(Capture, ReceivedRowsAreNotQueuedButTheNextLocalEditIs) {
  RepoFixture f;
  auto& db = f.db();
  ColumnCache columns;
  db.execute("DELETE FROM outbox");
  // What is applied inside the guard stays out of the queue. The edit of rule-7 after it is an
  // ordinary write, and the row's foreign origin must not keep it from being queued.
  applyGuarded(db, [&] {
    for (int n = 0; n < 50; ++n) EXPECT_TRUE(applyReceivedRow(db, columns, "rules", receivedRule(n, f.repo->nowIso())));
  });
  EXPECT_EQ(db.scalar("SELECT count(*) FROM rules"), 50);
  EXPECT_EQ(db.scalar("SELECT count(*) FROM outbox"), 0);
  db.execute("UPDATE rules SET text = 'своё' WHERE id = 'rule-7'");
  EXPECT_EQ(outboxOf(db, "rules"), 1);
}

TEST(Capture, ALocalWriteRacingAnApplyPhaseIsStillQueued) {
  RepoFixture f;
  auto& db = f.db();
  ColumnCache columns;
  db.execute("DELETE FROM outbox");
  // Tells the applying thread that the writer is running, so the second received row is not
  // applied before the writer has even started.
  std::atomic<bool> phase_started{false};
  std::thread local_writer;
  applyGuarded(db, [&] {
    applyReceivedRow(db, columns, "rules", receivedRule(1, f.repo->nowIso()));
    // The insert is attempted while the phase is open but has to be treated as local. If the guard
    // silenced capture for writes of other threads too, 'mine' would never reach the other
    // devices.
    local_writer = std::thread([&] {
      phase_started = true;
      db.execute("INSERT INTO rules (id, text, updated_at) VALUES ('mine', 'своё', ?)", {f.repo->nowIso()});
    });
    while (!phase_started) std::this_thread::yield();
    // The flag is raised just before the insert, not during it; the pause gives the writer time to
    // reach the database.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the writer is now waiting on us
    applyReceivedRow(db, columns, "rules", receivedRule(2, f.repo->nowIso()));
  });
  // The join stands outside the guard because the insert cannot finish while the phase holds the
  // writer. Joining inside would wait for ever.
  local_writer.join();
  // One name proves both halves: the local row was queued, and neither received rule was, before
  // or after the writer came.
  EXPECT_EQ(db.scalar("SELECT group_concat(id) FROM outbox"), "mine");
}

// A local edit replaces the version before it on every device only if its stamp is later, so a stamp
// no later than the row's own becomes the old one plus a millisecond, in the written stamp's offset.
TEST(Capture, ALocalEditIsStampedLaterThanTheVersionItReplaces) {
  RepoFixture f;
  auto& db = f.db();
  ColumnCache columns;
  const auto stampOf = [&](const char* id) { return db.scalar("SELECT updated_at FROM rules WHERE id = ?", {id}); };
  // Another device, its clock an hour ahead of this one.
  applyGuarded(db, [&] { applyReceivedRow(db, columns, "rules", receivedRule(1, "2025-03-05T10:00:00.000+03:00")); });
  struct Case {
    const char* written;
    const char* expected;
  };
  // The cases build on each other, so their order matters. In UTC the row starts at 07:00:00.000
  // and goes to .001, .002, .003 and .004. The third case writes 05:00:00.000-02:00, which is
  // 07:00:00.000 UTC and not later than the stored .002, so it becomes .003 in the -02:00 form.
  // The fourth brings .001 against a stored .003 and becomes .004, and the last brings .010, which
  // is later and passes unchanged.
  for (const Case& c : std::vector<Case>{
           {"2025-03-05T09:00:00.000+03:00", "2025-03-05T10:00:00.001+03:00"},  // this clock behind
           {"2025-03-05T10:00:00.001+03:00", "2025-03-05T10:00:00.002+03:00"},  // the same millisecond again
           {"2025-03-05T05:00:00.000-02:00", "2025-03-05T05:00:00.003-02:00"},  // another offset, the same instant
           {"2025-03-05T07:00:00.001Z", "2025-03-05T05:00:00.004-02:00"},       // not the local form: the old offset
           {"2025-03-05T07:00:00.010Z", "2025-03-05T07:00:00.010Z"},            // later: kept as written
       }) {
    db.execute("UPDATE rules SET text = 'своё', updated_at = ?, device_id = 'me' WHERE id = 'rule-1'", {c.written});
    EXPECT_EQ(stampOf("rule-1"), std::string(c.expected)) << c.written;
  }
  // A write that does not stamp, and a received row, keep their stamps.
  db.execute("UPDATE rules SET text = 'без отметки' WHERE id = 'rule-1'");
  EXPECT_EQ(stampOf("rule-1"), "2025-03-05T07:00:00.010Z");
  applyGuarded(db, [&] {
    Json older = receivedRule(1, "2025-03-05T07:00:00.010Z");
    // The stamps are equal, so "zz" wins over the stored "me". The stamp must stay at .010 all the
    // same: raising it as for a local edit would make a received version look newer than it is.
    older["device_id"] = "zz";  // the tie goes to the greater device
    applyReceivedRow(db, columns, "rules", older);
  });
  EXPECT_EQ(stampOf("rule-1"), "2025-03-05T07:00:00.010Z");
  EXPECT_EQ(db.scalar("SELECT device_id FROM rules WHERE id = 'rule-1'"), "zz");
}

// The other devices keep the later acknowledgement and ring time when they merge; so does this one.
TEST(Capture, ALocalWriteNeverMovesAReminderAcknowledgementBack) {
  RepoFixture f;
  auto& db = f.db();
  // Starts with an acknowledgement but no ring time, so one update can try a step back in the
  // first and a first value in the second.
  db.execute("INSERT INTO reminders (id, profile_id, at, text, ack_at, fired_at, updated_at) "
             "VALUES ('r', ?, ?, 'т', '2025-03-05T10:00:00.000+03:00', NULL, ?)",
             {f.repo->profileId(), f.repo->nowIso(), f.repo->nowIso()});
  db.execute("UPDATE reminders SET ack_at = '2025-03-05T09:59:00.000+03:00', fired_at = '2025-03-05T09:00:00.000+03:00', "
             "text = 'новый' WHERE id = 'r'");
  const Row row = *db.selectOne("SELECT ack_at, fired_at, text FROM reminders WHERE id = 'r'");
  // Only the older acknowledgement is held back; the ring time and the text of the same update go
  // through.
  EXPECT_EQ(row["ack_at"], "2025-03-05T10:00:00.000+03:00");
  EXPECT_EQ(row["fired_at"], "2025-03-05T09:00:00.000+03:00") << "a first ring is kept";
  EXPECT_EQ(row["text"], "новый");
  // Clearing counts as moving back too, so the stored time stays.
  db.execute("UPDATE reminders SET ack_at = NULL WHERE id = 'r'");
  EXPECT_EQ(db.scalar("SELECT ack_at FROM reminders WHERE id = 'r'"), "2025-03-05T10:00:00.000+03:00");
  db.execute("UPDATE reminders SET ack_at = '2025-03-05T10:30:00.000+03:00' WHERE id = 'r'");
  EXPECT_EQ(db.scalar("SELECT ack_at FROM reminders WHERE id = 'r'"), "2025-03-05T10:30:00.000+03:00");
}

TEST(Capture, AChangeMadeDuringAPushStaysQueued) {
  RepoFixture f;
  auto& db = f.db();
  db.execute("DELETE FROM outbox");
  db.execute("INSERT INTO rules (id, text, updated_at) VALUES ('sent', 'а', ?), ('edited', 'а', ?)",
             {f.repo->nowIso(), f.repo->nowIso()});
  // The batch is a copy of the queue as it was read, with 200 as the upper limit. Reading does not
  // take the entries out; settling does.
  auto batch = readOutbox(db, 200);
  ASSERT_EQ(batch.size(), 2u);
  // While the batch is on its way, one row changes without even a new stamp.
  db.execute("UPDATE rules SET text = 'б' WHERE id = 'edited'");
  // Settling removes an entry only if its row has not been written since the read. The stamp
  // cannot tell, because the edit above left updated_at alone. Removing by id would lose that edit
  // for the other devices.
  settleOutbox(db, batch);
  EXPECT_EQ(db.scalar("SELECT group_concat(id) FROM outbox"), "edited");
}

TEST(Capture, ComponentRowsWaitParkedUntilTheirTableExists) {
  RepoFixture f;
  auto& db = f.db();
  ColumnCache columns;
  db.execute("DELETE FROM outbox");
  // Carries a declared column, steps, next to the fixed ones. It has to survive parking, since no
  // table can take it yet.
  const Json row = {{"id", "p1"},       {"profile_id", f.repo->profileId()}, {"created_at", f.repo->nowIso()},
                    {"updated_at", f.repo->nowIso()}, {"device_id", "other"}, {"deleted", 0},
                    {"steps", 4200}};
  applyGuarded(db, [&] {
    // True here means taken care of, not stored in its table: the row is parked. The unknown name
    // below is refused, and the count of one shows that it left nothing behind.
    EXPECT_TRUE(applyReceivedRow(db, columns, "c_pedometer_days", row));
    EXPECT_FALSE(applyReceivedRow(db, columns, "not_a_component", row));
  });
  EXPECT_EQ(db.scalar("SELECT count(*) FROM sync_parked"), 1);

  // The component arrives: its table with the fixed and declared columns, and its triggers.
  db.executeScript(
      "CREATE TABLE c_pedometer_days (id TEXT PRIMARY KEY, profile_id TEXT, created_at TEXT, "
      "is_test INTEGER NOT NULL DEFAULT 0, updated_at TEXT NOT NULL, device_id TEXT NOT NULL DEFAULT '', "
      "deleted INTEGER NOT NULL DEFAULT 0, steps INTEGER);" +
      captureTriggersSql("c_pedometer_days"));
  // The cache was last asked about this table while it did not exist, so its contents are dropped
  // before the replay.
  columns.clear();
  // No applyGuarded is opened here, yet outbox stays empty although the triggers are in place, so
  // replaying has to keep its own writes from being queued.
  replayParkedRows(db, {"c_pedometer_days"}, [&](std::string_view table, const Json& parked) {
    applyReceivedRow(db, columns, table, parked);
  });
  EXPECT_EQ(db.scalar("SELECT steps FROM c_pedometer_days WHERE id = 'p1'"), 4200);
  EXPECT_EQ(db.scalar("SELECT count(*) FROM sync_parked"), 0);
  EXPECT_EQ(db.scalar("SELECT count(*) FROM outbox"), 0);

  // The component grows a column while the application runs: the next row keeps its value.
  db.execute("ALTER TABLE c_pedometer_days ADD COLUMN km REAL");
  Json later = row;
  // The cache is deliberately not cleared this time: the added km column has to be noticed without
  // help, or its value would be dropped like that of an unknown column.
  later.update({{"id", "p2"}, {"km", 3.1}});
  applyGuarded(db, [&] { EXPECT_TRUE(applyReceivedRow(db, columns, "c_pedometer_days", later)); });
  EXPECT_EQ(db.scalar("SELECT km FROM c_pedometer_days WHERE id = 'p2'"), 3.1);
}

TEST(Capture, AFailingParkedRowStaysWithTheRowsAfterIt) {
  RepoFixture f;
  auto& db = f.db();
  db.executeScript("CREATE TABLE c_demo_x (id TEXT PRIMARY KEY, updated_at TEXT NOT NULL);");
  parkRow(db, "c_demo_x", {{"id", "a"}});
  parkRow(db, "c_demo_x", {{"id", "b"}});
  parkRow(db, "c_demo_x", {{"id", "c"}});
  // Rows are handed over one by one, and each leaves sync_parked once applied. When b fails, a is
  // already in the table, b and c stay for another try, and the error reaches the caller.
  EXPECT_THROW(replayParkedRows(db, {"c_demo_x"},
                                [&](std::string_view, const Json& row) {
                                  if (row["id"] == "b") throw std::runtime_error("не применилась");
                                  db.execute("INSERT INTO c_demo_x VALUES (?, 'x')", {row["id"]});
                                }),
               std::runtime_error);
  EXPECT_EQ(db.scalar("SELECT group_concat(id) FROM (SELECT id FROM sync_parked ORDER BY id)"), "b,c");
  EXPECT_EQ(db.scalar("SELECT group_concat(id) FROM c_demo_x"), "a");
  // The flag has to come down on the error path as well.
  EXPECT_EQ(db.scalar("SELECT applying FROM sync_flag"), 0);
}

TEST(Capture, WatcherSeesChangesOfTheWatchedTablesOnly) {
  RepoFixture f;
  auto& db = f.db();
  // Remembers the state seen at the last poll, so a change is reported once and the next poll is
  // quiet again.
  ChangeWatcher watcher;
  EXPECT_FALSE(watcher.poll(db)) << "the first poll only remembers";
  EXPECT_FALSE(watcher.poll(db));
  // Moves the clock so that the stamps written below differ from those of the fixture's own rows.
  f.clock.advance(std::chrono::minutes(1));
  db.execute(
      "INSERT INTO goals (id, profile_id, title, kind, type_code, target, updated_at) VALUES ('g', ?, 'цель', 'daily', "
      "'food', 1, ?)",
      {f.repo->profileId(), f.repo->nowIso()});
  EXPECT_FALSE(watcher.poll(db)) << "goals alone are not watched";
  db.execute("UPDATE profiles SET updated_at = ? WHERE id = ?", {f.repo->nowIso(), f.repo->profileId()});
  EXPECT_TRUE(watcher.poll(db));
  EXPECT_FALSE(watcher.poll(db));
}

TEST(ApplyRow, NewerStampWinsAndRevisionsNeverChange) {
  RepoFixture f;
  auto& db = f.db();
  ColumnCache columns;
  // This stamp is 06:00 UTC. The version of 05:59Z must lose and that of 06:01Z must win, although
  // "06:01" sorts before "09:00" as text, so stamps have to be compared as instants.
  auto rule = receivedRule(1, "2025-03-05T09:00:00.000+03:00");
  applyGuarded(db, [&] {
    applyReceivedRow(db, columns, "rules", rule);
    rule["text"] = "старее";
    rule["updated_at"] = "2025-03-05T05:59:00Z";  // a minute earlier, other form
    applyReceivedRow(db, columns, "rules", rule);
    EXPECT_EQ(db.scalar("SELECT text FROM rules WHERE id = 'rule-1'"), "правило");
    rule["text"] = "новее";
    rule["updated_at"] = "2025-03-05T06:01:00Z";
    // A column the table does not have is left out, and the rest of the row is still applied.
    rule["unknown_column"] = "dropped";
    applyReceivedRow(db, columns, "rules", rule);
    EXPECT_EQ(db.scalar("SELECT text FROM rules WHERE id = 'rule-1'"), "новее");

    Json revision = {{"id", "rev"}, {"prompt_id", "p"}, {"body", "первая"}, {"author", "user"},
                     {"created_at", "2025-03-05T06:00:00Z"}, {"device_id", "other"}};
    // Revisions have no updated_at to compare. The first body received under an id stays, and a
    // second one is ignored.
    applyReceivedRow(db, columns, "prompt_revisions", revision);
    revision["body"] = "подмена";
    applyReceivedRow(db, columns, "prompt_revisions", revision);
    EXPECT_EQ(db.scalar("SELECT body FROM prompt_revisions WHERE id = 'rev'"), "первая");
    // Without an id there is no row to address, so the row is refused with false, not with an
    // exception.
    EXPECT_FALSE(applyReceivedRow(db, columns, "rules", Json{{"text", "без id"}}));
  });
}

TEST(ApplyRow, ReminderMergeKeepsFinalStatesAndLaterTimes) {
  const Json local = {{"id", "r"}, {"status", "done"}, {"deleted", 0}, {"repeat", "daily"},
                      {"at", "2025-03-06T08:00:00+03:00"}, {"fired_at", "2025-03-05T08:00:00+03:00"},
                      {"ack_at", nullptr}, {"updated_at", "2025-03-05T08:00:00+03:00"}, {"device_id", "a"}};
  // The incoming version is an hour newer, so newest-wins alone would reopen the reminder and move
  // it back a day. The merge goes field by field: done beats pending, the later due time stays,
  // and the acknowledgement, missing locally, is taken over.
  Json incoming = local;
  incoming["status"] = "pending";
  incoming["at"] = "2025-03-05T08:00:00+03:00";
  incoming["ack_at"] = "2025-03-05T08:10:00+03:00";
  incoming["updated_at"] = "2025-03-05T09:00:00+03:00";
  const Json merged = mergeReminder(local, incoming);
  EXPECT_EQ(merged["status"], "done");
  EXPECT_EQ(merged["at"], "2025-03-06T08:00:00+03:00");
  EXPECT_EQ(merged["ack_at"], "2025-03-05T08:10:00+03:00");
}

}  // namespace
}  // namespace velun
