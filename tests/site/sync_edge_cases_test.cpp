/*
 * Runs pairs of devices through a real relay process and checks how the sync engine settles
 * awkward cases: concurrent edits, a row that cannot be applied, push sizes, malformed pull
 * answers, and settings or rows that change while a pull runs. A test starts from a Group, makes
 * it known to the relay with a first sync from device a, and then writes rows with plain SQL and
 * lets the engines carry them across. Where requests must be counted or answers altered, a device
 * joins the same group again through a FaultProxy standing before the relay. Expected counts
 * depend on what is already pulled or still in the outbox, so the preparatory pulls and deletes
 * matter.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

#include "core/storage/prompts.hpp"
#include "site/fault_proxy.hpp"
#include "site/sync_devices.hpp"

namespace velun {
namespace {

using namespace std::chrono_literals;
using testing::Device;
using testing::FaultProxy;
using testing::Group;

// A missing row gives a null Json. The table name is joined into the SQL text, so pass only fixed
// names.
Json rowOf(Device& device, const std::string& table, const std::string& id) {
  return device.db().selectOne("SELECT * FROM " + table + " WHERE id = ?", {id}).value_or(Json());
}

// A local edit of a row this device holds, stamped with its clock at `at`.
void edit(Device& device, const std::string& table, const std::string& id, const std::string& column, const Json& value,
          TimePoint at) {
  // The clock moves before the stamp is taken; in the other order the row would carry the earlier
  // time and another edit could win the conflict.
  device.fx.clock.set(at);
  const Stamp stamp = device.repo().sync();
  // device_id is written too, because it breaks ties: a row made on a and edited on b has to bear
  // b's id.
  device.db().execute("UPDATE " + table + " SET " + column + " = ?, updated_at = ?, device_id = ? WHERE id = ?",
                      {value, stamp.updated_at, stamp.device_id, id});
}

// A local edit of a row this device holds, stamped by its clock moved that far ahead of the real time.
void edit(Device& device, const std::string& table, const std::string& id, const std::string& column, const Json& value,
          std::chrono::milliseconds ahead) {
  // Real time is read anew on each call, so two calls with the same `ahead` still get slightly
  // different stamps; equal stamps need the TimePoint overload.
  edit(device, table, id, column, value, std::chrono::system_clock::now() + ahead);
}

// Needs a registered group. The second run of a is what brings it b's changes, which reach the
// relay only after a's first run.
void syncAll(Group& g) {
  g.a.engine.syncNow(g.a.repo());
  g.b.engine.syncNow(g.b.repo());
  g.a.engine.syncNow(g.a.repo());
}

std::string newReminder(Device& device, const std::string& repeat) {
  const std::string id = newId();
  const Stamp stamp = device.repo().sync();
  device.db().execute(
      "INSERT INTO reminders (id, profile_id, at, text, repeat, updated_at, device_id) VALUES (?, ?, ?, 'таблетка', ?, ?, ?)",
      {id, device.repo().profileId(), "2025-03-06T08:00:00.000+03:00", repeat, stamp.updated_at, stamp.device_id});
  return id;
}

// The code is the same on every call, so two calls for one profile on different devices produce a
// clash.
void newPrompt(Device& device, const std::string& id, const std::string& profile) {
  const Stamp stamp = device.repo().sync();
  device.db().execute("INSERT INTO prompts (id, profile_id, code, name, updated_at, device_id) VALUES (?, ?, 'x', 'x', ?, ?)",
                      {id, profile, stamp.updated_at, stamp.device_id});
}

// Two devices change the same rows before either syncs; afterwards both hold the same result.
struct ConflictCase {
  const char* name;
  std::function<void(Group&, std::string& id)> act;  // may name the row to compare in `id`
  // Called once for each device, so its checks must hold on both unless it looks at which one it
  // was given.
  std::function<void(Group&, Device&, const std::string& id)> expect;
};

TEST(SyncEdgeCases, ConcurrentChangesSettleTheSameOnBothDevices) {
  const std::vector<ConflictCase> cases = {
      {"the later stamp wins: a's",
       [](Group& g, std::string& id) {
         id = g.a.reading(5.0);
         g.exchange();
         // Both edits are stamped ahead of real time, so they also beat the stamp the row was
         // created with.
         edit(g.a, "events", id, "value", 7.0, 2min);
         edit(g.b, "events", id, "value", 8.0, 1min);
       },
       [](Group&, Device& d, const std::string& id) { EXPECT_EQ(d.valueOf(id), 7.0); }},
      {"the later stamp wins: b's, though a syncs first",
       [](Group& g, std::string& id) {
         id = g.a.reading(5.0);
         g.exchange();
         // a's 7.0 is on the relay before b's 8.0, yet it loses: the stamps decide, not the order
         // of arrival.
         edit(g.a, "events", id, "value", 7.0, 1min);
         edit(g.b, "events", id, "value", 8.0, 2min);
       },
       [](Group&, Device& d, const std::string& id) { EXPECT_EQ(d.valueOf(id), 8.0); }},
      {"equal stamps: the greater device wins",
       [](Group& g, std::string& id) {
         id = g.a.reading(5.0);
         g.exchange();
         // Read once and shared, because two readings of the clock would differ and the time would
         // settle it instead of the device id.
         const TimePoint same = std::chrono::system_clock::now() + 1min;
         edit(g.a, "events", id, "value", 7.0, same);
         edit(g.b, "events", id, "value", 8.0, same);
       },
       [](Group& g, Device& d, const std::string& id) {
         EXPECT_EQ(d.valueOf(id), g.a.repo().deviceId() > g.b.repo().deviceId() ? 7.0 : 8.0);
       }},
      {"a reminder done on one device stays done after a later edit on the other",
       [](Group& g, std::string& id) {
         id = newReminder(g.a, "none");
         g.exchange();
         // The edit that sets `done` has the older stamp, so taking the later row whole would lose
         // it. The merge keeps the status from a and the text and stamp from b.
         edit(g.a, "reminders", id, "status", "done", 1min);
         edit(g.b, "reminders", id, "text", "таблетка вечером", 2min);
       },
       [](Group& g, Device& d, const std::string& id) {
         const Json row = rowOf(d, "reminders", id);
         EXPECT_EQ(row["status"], "done");
         EXPECT_EQ(row["text"], "таблетка вечером");
         EXPECT_EQ(row["device_id"], g.b.repo().deviceId());
       }},
      {"a daily reminder acknowledged on both keeps the later acknowledgement and the later time",
       [](Group& g, std::string& id) {
         id = newReminder(g.a, "daily");
         g.exchange();
         // The two fields are merged separately. a has the earlier acknowledgement (08:05) with
         // the later time (8 March), b has 08:20 with 7 March; the result takes 08:20 from b and 8
         // March from a, though b's stamps are later.
         edit(g.a, "reminders", id, "ack_at", "2025-03-06T08:05:00.000+03:00", 1min);
         edit(g.a, "reminders", id, "at", "2025-03-08T08:00:00.000+03:00", 1min);
         edit(g.b, "reminders", id, "ack_at", "2025-03-06T08:20:00.000+03:00", 2min);
         edit(g.b, "reminders", id, "at", "2025-03-07T08:00:00.000+03:00", 2min);
       },
       [](Group&, Device& d, const std::string& id) {
         const Json row = rowOf(d, "reminders", id);
         EXPECT_EQ(row["ack_at"], "2025-03-06T08:20:00.000+03:00");
         EXPECT_EQ(row["at"], "2025-03-08T08:00:00.000+03:00");
       }},
      {"one prompt code made on both: the smaller id keeps it",
       [](Group& g, std::string&) {
         // b must first receive a's profile, since both prompts are made in it.
         g.exchange();
         newPrompt(g.a, "bbbbbbbb-from-a", g.a.repo().profileId());
         newPrompt(g.b, "aaaaaaaa-from-b", g.a.repo().profileId());
       },
       [](Group& g, Device& d, const std::string&) {
         // group_concat would list every live prompt with the code, so this equality also proves
         // that just one is left.
         EXPECT_EQ(d.db().scalar("SELECT group_concat(id) FROM prompts WHERE profile_id = ? AND code = 'x' AND deleted = 0",
                                 {g.a.repo().profileId()}),
                   "aaaaaaaa-from-b");
         const Json loser = rowOf(d, "prompts", "bbbbbbbb-from-a");
         // The losing row stays as a deleted one, and its code gets `#` and the first eight
         // characters of its id, which leaves `x` to the winner.
         EXPECT_EQ(loser["code"], "x#bbbbbbbb");
         EXPECT_EQ(loser["deleted"], 1);
       }},
      {"a revision row received again is left as it is",
       [](Group& g, std::string& id) {
         setPrompt(g.a.repo(), "заметка", "первая редакция");
         id = g.a.db().scalar("SELECT id FROM prompt_revisions WHERE body = 'первая редакция'").get<std::string>();
         g.exchange();
         g.a.db().execute("UPDATE prompt_revisions SET body = 'подмена' WHERE id = ?", {id});
       },
       [](Group& g, Device& d, const std::string& id) {
         // a changed its own copy, so only b can show that the body it received first survives.
         if (&d == &g.b) {
           EXPECT_EQ(rowOf(d, "prompt_revisions", id)["body"], "первая редакция");
         }
       }},
  };
  for (const ConflictCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh relay, group and pair of diaries for each case, so no row or clock setting carries
    // over.
    Group g;
    std::string id;
    c.act(g, id);
    syncAll(g);
    for (Device* d : {&g.a, &g.b}) {
      SCOPED_TRACE(d == &g.a ? "device a" : "device b");
      c.expect(g, *d, id);
    }
  }
}

TEST(SyncEdgeCases, AFailingSeventhItemOfTenLeavesTheOthersAppliedAndTheCursorBeforeIt) {
  Group g;
  g.exchange();
  g.b.engine.pull(g.b.repo());  // past the statuses the devices published
  const std::string program = g.a.repo().profileId();
  // Read after the extra pull, so the ten rows pushed below get the seqs from before + 1 to before
  // + 10.
  const long long before = std::stoll(g.b.repo().getSetting("sync_last_pull"));
  // Takes `code07` in a's program on b, so the incoming t07 clashes with it and cannot be applied.
  g.b.db().execute("INSERT INTO types (id, profile_id, code, name, updated_at, device_id) VALUES ('b-own', ?, 'code07', 'у b', ?, ?)",
                   {program, g.b.repo().nowIso(), g.b.repo().deviceId()});
  for (int n = 1; n <= 10; ++n) {
    // Zero padding makes the ids sort as numbers: t10 comes after t09, not before t2.
    const std::string suffix = (n < 10 ? "0" : "") + std::to_string(n);
    g.a.db().execute("INSERT INTO types (id, profile_id, code, name, updated_at, device_id) VALUES (?, ?, ?, 'тип', ?, ?)",
                     {"t" + suffix, program, "code" + suffix, g.a.repo().nowIso(), g.a.repo().deviceId()});
  }
  EXPECT_EQ(g.a.engine.push(g.a.repo()), 10);

  g.b.db().execute("DELETE FROM outbox");  // only the pull is under test
  const SyncOutcome outcome = g.b.engine.syncNow(g.b.repo());
  EXPECT_EQ(outcome.failed, 1);
  EXPECT_EQ(outcome.failedFirst["table"], "types");
  EXPECT_EQ(outcome.failedFirst["seq"], before + 7);
  EXPECT_EQ(g.b.db().scalar("SELECT group_concat(id) FROM (SELECT id FROM types WHERE id LIKE 't%' ORDER BY id)"),
            "t01,t02,t03,t04,t05,t06,t08,t09,t10");
  // t08 to t10 are applied, but the cursor stops just before t07, so the next pull reads from the
  // failed row again.
  EXPECT_EQ(g.b.repo().getSetting("sync_last_pull"), std::to_string(before + 6));
  EXPECT_EQ(Json::parse(g.b.repo().getSetting("sync_failed"))["n"], 1);
}

// How many items each push carried, from the requests the relay was sent.
std::vector<size_t> pushSizes(const FaultProxy& proxy, size_t from) {
  std::vector<size_t> sizes;
  const auto seen = proxy.seen();
  for (size_t n = from; n < seen.size(); ++n) {
    // Other requests pass through the proxy as well; only pushes carry the batches being measured.
    if (seen[n].action == "push") sizes.push_back(Json::parse(seen[n].body)["items"].size());
  }
  return sizes;
}

TEST(SyncEdgeCases, TheOutboxGoesInRoundsOfTwoHundredAndUnderTheSizeLimit) {
  Group g;
  FaultProxy recorder(1);
  recorder.setTarget(g.site.url());
  // Only a goes through the recorder; the group and key stay the same, and b keeps talking to the
  // relay directly.
  g.a.join(recorder.url(), g.id, g.key);
  g.a.engine.syncNow(g.a.repo(), true);

  size_t from = recorder.seen().size();
  g.a.db().transaction([&] {
    for (int n = 0; n < 450; ++n) {
      g.a.db().execute("INSERT INTO rules (id, text, updated_at, device_id) VALUES (?, 'правило', ?, ?)",
                       {newId(), g.a.repo().nowIso(), g.a.repo().deviceId()});
    }
  });
  EXPECT_EQ(g.a.engine.push(g.a.repo()), 450);
  EXPECT_EQ(pushSizes(recorder, from), (std::vector<size_t>{200, 200, 50}));

  // Blobs of about 1.2 MB go two to a request; one of about 4 MB goes alone. Files are a diary's large rows.
  from = recorder.seen().size();
  int n = 0;
  for (size_t chars : {900'000, 900'000, 900'000, 3'000'000, 900'000}) {
    g.a.db().execute("INSERT INTO attachments (id, kind, data, updated_at, device_id) VALUES (?, 'other', ?, ?, ?)",
                     {"big" + std::to_string(++n), std::string(chars, 'x'), g.a.repo().nowIso(), g.a.repo().deviceId()});
  }
  EXPECT_EQ(g.a.engine.push(g.a.repo()), 5);
  // big1 and big2 share a request. big3 cannot take big4 along, so each goes alone, and big5
  // follows alone: rows keep their order and are not regrouped to fill a request.
  EXPECT_EQ(pushSizes(recorder, from), (std::vector<size_t>{2, 1, 1, 1}));

  const SyncOutcome received = g.b.engine.syncNow(g.b.repo());
  EXPECT_EQ(received.failed, 0);
  EXPECT_EQ(g.b.db().scalar("SELECT length(data) FROM attachments WHERE id = 'big4'"), 3'000'000);
}

// Each case spoils one pull answer; the run must end with a UserError of the given text and leave
// the cursor where it was.
TEST(SyncEdgeCases, APullAnswerOutOfFormEndsTheRunAndKeepsTheCursor) {
  struct Case {
    const char* name;
    std::function<void(Json& page)> spoil;
    const char* error;
  };
  const std::vector<Case> cases = {
      {"no last", [](Json& page) { page.erase("last"); }, "сервер синхронизации ответил не по форме"},
      {"last as text", [](Json& page) { page["last"] = page["last"].dump(); }, "сервер синхронизации ответил не по форме"},
      {"items not a list", [](Json& page) { page["items"] = "много"; }, "сервер синхронизации ответил не по форме"},
      {"more without a step forward",
       [](Json& page) {
         // Following `more` after an empty page could repeat the same request without end, so this
         // has an error of its own.
         page["items"] = Json::array();
         page["more"] = true;
       },
       "сервер синхронизации обещал ещё строки, но не прислал их"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Group g;
    g.exchange();
    FaultProxy proxy(2);
    proxy.setTarget(g.site.url());
    g.b.join(proxy.url(), g.id, g.key);
    // Read after joining through the proxy, so it is the value the pull starts from.
    const std::string cursor = g.b.repo().getSetting("sync_last_pull");
    // Gives b something to fetch; with nothing waiting, an unmoved cursor would prove little.
    g.a.reading(6.1);
    g.a.engine.syncNow(g.a.repo());
    proxy.setRewrite([&](const std::string& action, velun::HttpResponse& answer) {
      if (action != "pull") return;
      Json page = Json::parse(answer.body);
      c.spoil(page);
      answer.body = page.dump();
    });
    try {
      g.b.engine.pull(g.b.repo());
      ADD_FAILURE() << "the run should end";
    } catch (const UserError& error) {
      EXPECT_STREQ(error.what(), c.error);
    }
    EXPECT_EQ(g.b.repo().getSetting("sync_last_pull"), cursor);
  }
}

TEST(SyncEdgeCases, ARunKeepsNoCursorForAGroupLeftWhileItRan) {
  Group g;
  g.exchange();
  FaultProxy proxy(3);
  proxy.setTarget(g.site.url());
  g.b.join(proxy.url(), g.id, g.key);
  g.b.engine.pull(g.b.repo());  // past the statuses the devices published
  const std::string cursor = g.b.repo().getSetting("sync_last_pull");
  const std::string reading = g.a.reading(6.1);
  // A push alone publishes no status, so the reading is the only row waiting and the pull below
  // returns exactly 1.
  g.a.engine.push(g.a.repo());
  // The person moves this device to another group while the page is on its way.
  proxy.setRewrite([&](const std::string& action, velun::HttpResponse&) {
    // Runs while b's pull waits for its answer, so the group changes between the request and the
    // handling of the page.
    if (action == "pull") g.b.repo().setSetting("sync_group", newId());
  });
  EXPECT_EQ(g.b.engine.pull(g.b.repo()), 1);
  EXPECT_EQ(g.b.valueOf(reading), 6.1) << "what came is applied";
  // The number counts the old group's seqs; stored for the new group, it could skip rows there.
  EXPECT_EQ(g.b.repo().getSetting("sync_last_pull"), cursor) << "but the new group's cursor is not moved";
}

TEST(SyncEdgeCases, ALocalWriteFromAnotherThreadDuringAPullIsStillPushed) {
  Group g;
  // Enough rows to keep b's pull busy while the writer thread inserts its own.
  g.a.db().transaction([&] {
    for (int n = 0; n < 1200; ++n) {
      g.a.db().execute("INSERT INTO rules (id, text, updated_at, device_id) VALUES (?, 'с a', ?, ?)",
                       {newId(), g.a.repo().nowIso(), g.a.repo().deviceId()});
    }
  });
  g.a.engine.syncNow(g.a.repo(), true);
  // Empties what b had queued, so the later push count can be compared with the writer's rows
  // alone.
  g.b.db().execute("DELETE FROM outbox");

  std::atomic<bool> pulling{true};
  std::atomic<int> written{0};
  std::thread writer([&] {
    while (pulling) {
      g.b.db().execute("INSERT INTO rules (id, text, updated_at, device_id) VALUES (?, 'с b', ?, ?)",
                       {newId(), g.b.repo().nowIso(), g.b.repo().deviceId()});
      ++written;
    }
  });
  const int applied = g.b.engine.pull(g.b.repo());
  // The flag falls before the join, or the writer would never end; after the join `written` is
  // final.
  pulling = false;
  writer.join();
  EXPECT_GE(applied, 1200);
  // Without a single write during the pull the checks below would pass and show nothing.
  ASSERT_GT(written.load(), 0);

  // Fewer would mean the pull lost local writes from the outbox; more would mean rows pulled from
  // a were queued to go back.
  EXPECT_EQ(g.b.engine.push(g.b.repo()), written.load());
  g.a.engine.pull(g.a.repo());
  EXPECT_EQ(g.a.db().scalar("SELECT count(*) FROM rules WHERE text = 'с b'"), written.load());
}

}  // namespace
}  // namespace velun
