/*
 * Exercises the SQLite wrapper on a new database file in each case: values bound and read back,
 * cached queries across table changes, and what threads see of each other's writes. A thread
 * inside its own transaction reads through the writer and sees its uncommitted rows, while other
 * threads see the last commit. A read snapshot holds one such state until it ends. The thread
 * cases join their helpers at once, so the order of reads and commits is fixed.
 */
#include "core/storage/database.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "support/temp_dir.hpp"

namespace velun {
namespace {

TEST(Database, BindsValuesAndReturnsRowsByColumnName) {
  testing::TempDir dir;
  auto db = Database::open(dir.file("t.db"));
  db->execute("CREATE TABLE t (id TEXT PRIMARY KEY, n INTEGER, r REAL, s TEXT, j TEXT)");
  // A quote in a value stays a value: nothing reaches SQL but through placeholders.
  db->execute("INSERT INTO t VALUES (?, ?, ?, ?, ?)", {"a'); DROP TABLE t; --", true, 1.5, nullptr, Json{{"k", 1}}});
  auto rows = db->select("SELECT id, n, r, s, j AS data FROM t");
  ASSERT_EQ(rows.size(), 1u);
  // The whole text comes back as stored, and the select itself shows that the table is still
  // there.
  EXPECT_EQ(rows[0]["id"], "a'); DROP TABLE t; --");
  // SQLite has no boolean type, so true comes back as 1. Likewise the Json object was stored as
  // compact text and returns as a string, not as an object.
  EXPECT_EQ(rows[0]["n"], 1);
  EXPECT_EQ(rows[0]["r"], 1.5);
  EXPECT_TRUE(rows[0]["s"].is_null());
  EXPECT_EQ(rows[0]["data"], "{\"k\":1}");
  EXPECT_EQ(db->scalar("SELECT count(*) FROM t"), 1);
  // Write-ahead logging lets readers go on while a write transaction is open, which the snapshot
  // and reader cases below depend on.
  EXPECT_EQ(db->scalar("PRAGMA journal_mode"), "wal");
  // One value for five columns is an SQL error and has to surface as DatabaseError.
  EXPECT_THROW(db->execute("INSERT INTO t VALUES (?)", {"x"}), DatabaseError);
}

TEST(Database, ACachedQueryNamesTheColumnsAfterTheTableChanged) {
  testing::TempDir dir;
  auto db = Database::open(dir.file("t.db"));
  db->execute("CREATE TABLE t (b TEXT, a TEXT)");
  db->execute("INSERT INTO t VALUES ('1', '2')");
  EXPECT_EQ(db->select("SELECT * FROM t")[0], (Json{{"a", "2"}, {"b", "1"}}));
  db->execute("ALTER TABLE t ADD COLUMN c TEXT DEFAULT '3'");
  EXPECT_EQ(db->select("SELECT * FROM t")[0], (Json{{"a", "2"}, {"b", "1"}, {"c", "3"}}));
  // A rename keeps the number of columns at three, so comparing counts would not reveal that the
  // remembered names are out of date.
  db->execute("ALTER TABLE t RENAME COLUMN a TO z");
  EXPECT_EQ(db->select("SELECT * FROM t")[0], (Json{{"b", "1"}, {"c", "3"}, {"z", "2"}}));
}

TEST(Database, TransactionRollsBackOnErrorAndNestsAsSavepoint) {
  testing::TempDir dir;
  auto db = Database::open(dir.file("t.db"));
  db->execute("CREATE TABLE t (id TEXT PRIMARY KEY)");
  // The second insert breaks the primary key. The first had succeeded, so a count of 0 shows that
  // the whole block was undone.
  EXPECT_THROW(db->transaction([&] {
    db->execute("INSERT INTO t VALUES ('a')");
    db->execute("INSERT INTO t VALUES ('a')");
  }),
               DatabaseError);
  EXPECT_EQ(db->scalar("SELECT count(*) FROM t"), 0);

  db->transaction([&] {
    db->execute("INSERT INTO t VALUES ('b')");
    // The inner error is caught inside the outer block. If it left that block, the outer
    // transaction would roll back as well and 'b' would be lost.
    try {
      db->transaction([&] {
        db->execute("INSERT INTO t VALUES ('c')");
        throw std::runtime_error("inner");
      });
    } catch (const std::runtime_error&) {
    }
    // Inside the writer the thread sees its own uncommitted row.
    EXPECT_EQ(db->scalar("SELECT group_concat(id) FROM t"), "b");
  });
  EXPECT_EQ(db->scalar("SELECT group_concat(id) FROM t"), "b");
}

TEST(Database, ReadersDoNotSeeAnUncommittedTransaction) {
  testing::TempDir dir;
  auto db = Database::open(dir.file("t.db"));
  db->execute("CREATE TABLE t (id TEXT PRIMARY KEY)");
  db->transaction([&] {
    db->execute("INSERT INTO t VALUES ('a')");
    Json seen;
    std::thread reader([&] { seen = db->scalar("SELECT count(*) FROM t"); });
    // Joined while the transaction is still open, so the read surely comes before the commit. A
    // reader that had to wait for the writer would hang here.
    reader.join();
    EXPECT_EQ(seen, 0);
  });
  EXPECT_EQ(db->scalar("SELECT count(*) FROM t"), 1);
}

TEST(Database, AReadSnapshotSeesOneStateUntilItEnds) {
  testing::TempDir dir;
  auto db = Database::open(dir.file("t.db"));
  db->execute("CREATE TABLE t (id TEXT PRIMARY KEY)");
  // Writes from a thread of its own, since the calling thread is tied to its snapshot. The join
  // means the row is committed on return.
  const auto insertElsewhere = [&](const char* id) {
    std::thread([&] { db->execute("INSERT INTO t VALUES (?)", {id}); }).join();
  };
  db->readSnapshot([&] {
    EXPECT_EQ(db->scalar("SELECT count(*) FROM t"), 0);
    insertElsewhere("a");
    EXPECT_EQ(db->scalar("SELECT count(*) FROM t"), 0) << "a commit of another thread waits for the next snapshot";
    db->readSnapshot([&] { EXPECT_EQ(db->scalar("SELECT count(*) FROM t"), 0) << "a nested snapshot is the same"; });
    // Inside its own transaction a thread reads through the writer and sees its rows.
    db->transaction([&] {
      db->execute("INSERT INTO t VALUES ('b')");
      // Counts 'b' from this transaction and 'a' from the other thread, which the snapshot around
      // it still hides.
      EXPECT_EQ(db->scalar("SELECT count(*) FROM t"), 2);
    });
  });
  EXPECT_EQ(db->scalar("SELECT count(*) FROM t"), 2);
  // The body only throws, so its return type is spelled out to use the form that returns a value.
  EXPECT_THROW(db->readSnapshot([&]() -> int { throw DatabaseError("сбой"); }), DatabaseError);
  insertElsewhere("c");
  // The three rows are a, b and c. A reader still held by the failed snapshot would miss c and
  // give 2.
  EXPECT_EQ(db->readSnapshot([&] { return db->scalar("SELECT count(*) FROM t"); }), 3)
      << "a snapshot that ended by an error leaves no stale reader behind";
}

}  // namespace
}  // namespace velun
