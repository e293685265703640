/*
 * Brings the application up in a fixed order, keeps its published state in step with the store and
 * ends the background loops. start opens the store, prepares the connection and loads the program
 * state before it sets ready and begins the loops and services. Later changes come in through the
 * watcher, which calls refreshFromStore, or through direct calls such as switchProgram, and reach
 * the page as updates and bumps of state_. repo_ is guarded by repo_mutex_, and callers of repo()
 * work on their own copy.
 */
#include "core/app/app_core.hpp"

#include "core/assistant/managed_connection.hpp"
#include "core/journal/program_setup.hpp"
#include "core/journal/types.hpp"
#include "core/reminders/reminders.hpp"
#include "core/storage/profiles.hpp"
#include "core/storage/shared_settings.hpp"
#include "core/storage/store.hpp"

namespace velun {
namespace {

// Steps whose failure the application survives.
template <class Step>
void bestEffort(Step&& step) {
  // Nothing is logged or passed on, so a step whose failure the user should see needs its own try,
  // as startApi has in start.
  try {
    step();
  } catch (...) {
  }
}

}  // namespace

AppCore::AppCore(Options options) : options_(std::move(options)) {
  // These are defaults that can be replaced through hooks() before start() runs. Hooks not set
  // here, such as createSync, stay empty and are skipped unless someone fills them.
  hooks_.prepareConnection = [](AppCore& app) {
    Repository r = app.repo();
    prepareConnection(r);
  };
  hooks_.startQueue = [](AppCore& app) {
    app.replyQueue().start(app.options().queueFirstTry, app.options().queuePeriod);
  };
  hooks_.startSync = [](AppCore& app) { app.sync().start(); };
  hooks_.syncSoon = [](AppCore& app) { app.sync().soon(); };
  hooks_.refreshReminders = [](AppCore& app) { app.reminders().requestRefresh(); };
  hooks_.startApi = [](AppCore& app) { return app.api().apply(); };
}

AppCore::~AppCore() { stop(); }

void AppCore::stop() {
  // The API goes first because its handler uses the queue and the state. The destructor calls stop
  // again after an explicit one, so each of these calls has to bear repeating.
  api_.stop();
  updates_.stop();
  reminders_.stop();
  sync_.stop();
  reply_queue_.stop();
  watch_task_.stop();
  parser_index_task_.stop();
}

Repository AppCore::repo() const {
  std::lock_guard lock(repo_mutex_);
  if (!repo_) throw std::logic_error("база ещё не открыта");
  // Returned as a copy, so the mutex is held only for the copying and not while the caller reads
  // or writes.
  return *repo_;
}

void AppCore::start() {
  try {
    auto shared = openStore(options_.dataDir);
    shared->clock = options_.clock;
    // Every record written closes the reminders waiting for it, whoever writes it.
    installReminderHooks(*shared);
    auto repo = std::make_unique<Repository>(shared, RepoContext{});
    openDiary(*repo);
    std::lock_guard lock(repo_mutex_);
    // Set only after openDiary has succeeded: until then repo() throws and never hands out a
    // half-opened diary.
    repo_ = std::move(repo);
  } catch (const std::exception& error) {
    state_.update(Json{{"error", std::string(error.what())}});
    return;
  }

  bestEffort([&] {
    Repository r = repo();
    applySharedConnection(r);
  });
  if (hooks_.prepareConnection) bestEffort([&] { hooks_.prepareConnection(*this); });

  try {
    if (hooks_.createSync) hooks_.createSync(*this);
    loadProgramState();
    // ready goes up after the program and types are in the state, because ApiService takes it as
    // leave to answer and gives 503 before that.
    state_.update(Json{{"testMode", repo().testMode()}, {"ready", true}});
  } catch (const std::exception& error) {
    state_.update(Json{{"error", std::string(error.what())}});
    return;
  }

  if (hooks_.startSync) bestEffort([&] { hooks_.startSync(*this); });
  startChangeWatcher();
  Json api_status = Json{{"text", "выключен"}};
  if (hooks_.startApi) {
    try {
      api_status = hooks_.startApi(*this);
    } catch (const std::exception& error) {
      api_status = Json{{"error", true}, {"text", std::string("не запустился: ") + error.what()}};
    }
  }
  // ApiService::apply publishes its status itself; this update also covers an empty startApi hook
  // and one that throws.
  state_.update(Json{{"apiStatus", api_status}});
  if (hooks_.refreshReminders) bestEffort([&] { hooks_.refreshReminders(*this); });
  if (hooks_.startQueue) bestEffort([&] { hooks_.startQueue(*this); });
  if (hooks_.startComponents) bestEffort([&] { hooks_.startComponents(*this); });
  if (hooks_.startUpdates) bestEffort([&] { hooks_.startUpdates(*this); });
  if (hooks_.checkParserIndex) {
    // 24 hours is the period, 15 seconds the delay before the first check.
    parser_index_task_.start(
        std::chrono::hours(24), [this] { hooks_.checkParserIndex(*this); }, std::chrono::seconds(15));
  }
}

void AppCore::startChangeWatcher() {
  Repository r = repo();
  watcher_.poll(r.db());  // the first reading is only remembered
  // The first look comes a period later: at once it would only catch the start's own writes and
  // announce a new data revision in the middle of whatever the page does first.
  watch_task_.start(
      options_.watchPeriod,
      [this] {
        Repository current = repo();
        if (watcher_.poll(current.db())) refreshFromStore();
      },
      options_.watchPeriod);
}

void AppCore::readProgramInto(Json& changes) {
  Repository r = repo();
  auto profile = currentProfile(r);
  // Without a current profile the key is still written, as null, and not left out.
  changes["profile"] = profile ? *profile : Json();
  changes["profiles"] = listProfiles(r);
  changes["types"] = loadTypes(r, true);
}

void AppCore::loadProgramState() {
  Json changes = Json::object();
  readProgramInto(changes);
  state_.update(changes);
  state_.bump("epoch");
}

void AppCore::refreshFromStore() {
  std::string before;
  {
    std::lock_guard lock(repo_mutex_);
    if (!repo_ || repo_->syncJoining()) return;
    // Remembered before refreshProfile, which may move repo_ to another program; the comparison
    // further down depends on this order.
    before = repo_->profileId();
    refreshProfile(*repo_);
  }
  // From here on the lock is released, because repo() takes the same mutex and std::mutex cannot
  // be locked twice by one thread.
  if (hooks_.activateComponents) bestEffort([&] { hooks_.activateComponents(*this); });
  bestEffort([&] {
    Repository r = repo();
    if (applySharedConnection(r)) state_.bump("connRev");
  });
  // Another program is now in use: loadProgramState bumps epoch, which re-creates the views. With
  // the same program the views stay and dataRev is bumped instead.
  if (repo().profileId() != before) {
    loadProgramState();
    return;
  }
  Json changes = Json::object();
  readProgramInto(changes);
  state_.update(changes);
  bumpDataRev();
  if (hooks_.refreshReminders) bestEffort([&] { hooks_.refreshReminders(*this); });
}

void AppCore::reloadTypes() {
  Repository r = repo();
  state_.update(Json{{"types", loadTypes(r, true)}});
}

void AppCore::reloadProfiles() {
  Repository r = repo();
  state_.update(Json{{"profiles", listProfiles(r)}});
}

void AppCore::switchProgram(const std::string& profile_id) {
  {
    std::lock_guard lock(repo_mutex_);
    if (!repo_) throw std::logic_error("база ещё не открыта");
    switchProfile(*repo_, profile_id);
  }
  // Called outside the locked block, since it reaches repo(), which locks repo_mutex_ itself.
  loadProgramState();
}

bool AppCore::setTestModeUi(bool on) {
  bool mode = false;
  {
    std::lock_guard lock(repo_mutex_);
    if (!repo_) throw std::logic_error("база ещё не открыта");
    repo_->setTestMode(on);
    // Read back from the repository, so the state and the caller get the mode in force and not
    // merely the one asked for.
    mode = repo_->testMode();
  }
  state_.update(Json{{"testMode", mode}});
  bumpDataRev();
  return mode;
}

bool AppCore::beginAiTurn() {
  bool idle = false;
  // Test and claim are one atomic step, so of two callers arriving together one gets false. That
  // one must not call endAiTurn, which would release the other's turn.
  if (!ai_busy_.compare_exchange_strong(idle, true)) return false;
  answer_.begin();
  state_.update({{"aiBusy", true}});
  return true;
}

void AppCore::endAiTurn() {
  // The answer is closed before the flag falls. The other way round, a new turn could call begin()
  // in between and this end() would close its stream.
  answer_.end();
  ai_busy_ = false;
  state_.update({{"aiBusy", false}});
}

void AppCore::afterTurn() {
  if (hooks_.refreshReminders) bestEffort([&] { hooks_.refreshReminders(*this); });
  // Reached even when the reminder refresh throws, as bestEffort swallows that failure.
  syncSoon();
}

void AppCore::syncSoon() {
  if (hooks_.syncSoon) bestEffort([&] { hooks_.syncSoon(*this); });
}

}  // namespace velun
