// One press of a quick button writes once, however often its request arrives.
#include <gtest/gtest.h>

#include <latch>
#include <thread>

#include "core/common/errors.hpp"
#include "core/common/json_read.hpp"
#include "core/journal/program_setup.hpp"
#include "core/journal/quick_presses.hpp"
#include "core/journal/quick_settings.hpp"
#include "support/repo_fixture.hpp"

namespace velun {
namespace {

using testing::RepoFixture;

class QuickPresses : public ::testing::Test {
 protected:
  void SetUp() override {
    // The button is stored first, since a press names it by the id that addQuickButton returns.
    button = addQuickButton(repo, {{"label", "Метформин"}, {"icon", "💊"},
                                   {"events", {{{"type", "med"}, {"item", "Метформин"}, {"data", {{"taken", true}}}}}}})["id"];
  }

  // A press that was undone drops out of this count, so it tells how many doses stand at the
  // moment.
  long long pills() { return repo.db().scalar("SELECT count(*) FROM cur_events WHERE origin = 'quick'").get<long long>(); }

  RepoFixture f;
  // Bound to the fixture above it; members are initialised in declaration order, so f must stay
  // first.
  Repository& repo = *f.repo;
  std::string button;
};

TEST_F(QuickPresses, ARepeatedPressAnswersTheFirstResultAndWritesNothing) {
  const Json first = pressQuickButton(repo, button, "press-1");
  EXPECT_EQ(first["text"], "✓ Записано: Метформин · 09:00");
  // The repeat comes at a later moment, so an equal answer has to be the remembered one.
  f.clock.advance(std::chrono::milliseconds(1));
  EXPECT_EQ(pressQuickButton(repo, button, "press-1"), first);
  EXPECT_EQ(pills(), 1) << "a double click is one dose";
  EXPECT_EQ(repo.db().scalar("SELECT count(*) FROM messages WHERE role = 'quick'"), 1);

  // The same press still arriving after a restart of the application.
  auto reopened = std::make_shared<RepoShared>();
  // A second RepoShared opens the same database file with nothing carried over in memory but the
  // clock and the secrets. The answer can therefore come only from what the first press stored.
  reopened->db = Database::open(f.dir.file("velun.db"));
  reopened->clock = &f.clock;
  reopened->secrets = f.shared->secrets;
  Repository again(reopened, RepoContext{});
  openDiary(again);
  EXPECT_EQ(pressQuickButton(again, button, "press-1"), first);

  // A press taken back stays taken back when its request comes again.
  undoQuickPress(repo, first["messageId"].get<std::string>());
  // The old answer is replayed even though its record is gone, and the count of zero shows that
  // the replay did not write the dose again.
  EXPECT_EQ(pressQuickButton(repo, button, "press-1"), first);
  EXPECT_EQ(pills(), 0);

  EXPECT_NE(pressQuickButton(repo, button, "press-2")["messageId"], first["messageId"]) << "another press writes again";
  EXPECT_EQ(pills(), 1);
  try {
    (void)pressQuickButton(repo, button, " ");
    // An id of blanks counts as no id, because without one a repeat could not be told from a new
    // press.
    FAIL() << "a press without its id was written";
  } catch (const UserError& error) {
    EXPECT_STREQ(error.what(), "у нажатия нет id");
  }
  EXPECT_EQ(pills(), 1);
}

// The bridge serves requests on several threads, each with its own copy of the repository.
TEST_F(QuickPresses, TheSamePressOnSeveralThreadsAtOnceWritesOnce) {
  constexpr int kThreads = 8;
  // Sized beforehand, so that each thread writes its own element and the vector never grows under
  // them.
  std::vector<Json> answers(kThreads);
  // Holds the threads until all eight have arrived, so that the presses really compete.
  std::latch start(kThreads);
  {
    // The jthreads join when this block ends; only then are the count and the answers complete and
    // free to read.
    std::vector<std::jthread> threads;
    for (int index = 0; index < kThreads; ++index) {
      threads.emplace_back([&, index] {
        Repository mine = repo;
        start.arrive_and_wait();
        answers[index] = pressQuickButton(mine, button, "press-1");
      });
    }
  }
  EXPECT_EQ(pills(), 1);
  for (const Json& answer : answers) EXPECT_EQ(answer, answers[0]);
}

TEST_F(QuickPresses, OnlyTheNewestPressesAreKept) {
  const Json first = pressQuickButton(repo, button, "press-0");
  // Together with "press-0" this makes kQuickPressesKept + 1 presses, one more than the list
  // holds, so the first falls out.
  for (size_t index = 1; index <= kQuickPressesKept; ++index) (void)pressQuickButton(repo, button, "press-" + std::to_string(index));
  EXPECT_EQ(parseJsonOr(repo.getSetting("quick_presses"), Json()).size(), kQuickPressesKept);
  const std::string newest = "press-" + std::to_string(kQuickPressesKept);
  // This is a repeat and writes nothing, as the count on the next line confirms.
  const Json newest_answer = pressQuickButton(repo, button, newest);
  EXPECT_EQ(pills(), static_cast<long long>(kQuickPressesKept) + 1);

  EXPECT_NE(pressQuickButton(repo, button, "press-0"), first) << "the oldest press is forgotten";
  EXPECT_EQ(pressQuickButton(repo, button, newest), newest_answer);
  // The forgotten "press-0" was taken for a new press and added one more record; the newest was
  // still remembered and added none.
  EXPECT_EQ(pills(), static_cast<long long>(kQuickPressesKept) + 2);
}

}  // namespace
}  // namespace velun
