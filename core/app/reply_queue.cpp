/*
 * Parses waiting replies in batches, from a timer or at the person's request, and publishes the
 * queue's counts, last error and next try. A drain passes the cheap refusals first, then claims
 * the assistant's single turn, reads the batch again and sends it. The outcome sets the back-off
 * and the error text under the mutex. The mutex is not recursive and recount() takes it, so
 * callers release it first.
 */
#include "core/app/reply_queue.hpp"

#include "core/app/app_core.hpp"
#include "core/app/turn_events.hpp"
#include "core/assistant/ai_errors.hpp"
#include "core/assistant/chat_reply.hpp"
#include "core/assistant/diary_hooks.hpp"
#include "core/common/time.hpp"
#include "core/storage/chat_messages.hpp"

namespace velun {
namespace {

// The two flags swap together: a manual parse of everything passes false and true, an automatic
// one true and false.
Rows repliesToParse(const Repository& repo, bool all) {
  return all ? listPendingMessages(repo, false, true) : listPendingMessages(repo, true, false);
}

}  // namespace

void ReplyQueue::start(std::chrono::milliseconds first_delay, std::chrono::milliseconds period) {
  const Repository repo = app_.repo();
  app_.state().update({{"aiMode", aiModeOf(repo)}});
  recount();
  task_.start(period, [this] { drain({}); }, first_delay);
}

void ReplyQueue::recount() {
  Json queue = countPendingMessages(app_.repo());
  {
    std::lock_guard lock(mutex_);
    const auto next = backoff_.nextTry();
    queue["nextTry"] = next ? Json(localIsoTime(*next)) : Json();
    queue["error"] = error_;
  }
  queue["bar"] = queueBarText(queue);
  app_.state().update({{"queue", queue}});
}

Json ReplyQueue::drain(Drain options) {
  // Only an early way out: another turn may start after this check, so the claim below can still
  // fail and answers the same.
  if (!app_.ready() || app_.aiBusy()) return {{"busy", true}};
  const bool automatic = !options.manual;
  if (automatic && aiModeOf(app_.repo()) == "later") return {{"wait", true}};
  if (repliesToParse(app_.repo(), options.all).empty()) {
    recount();
    return {{"n", 0}};
  }
  const TimePoint now = app_.repo().now();
  if (automatic) {
    std::lock_guard lock(mutex_);
    if (!backoff_.due(now)) return {{"wait", true}};
  }
  // From here the turn is held, so no return may be added before endAiTurn() below. The refusals
  // above return without having claimed anything.
  if (!app_.beginAiTurn()) return {{"busy", true}};

  Json outcome;
  try {
    Repository repo = app_.repo();
    // Read again under the claim: a send that finished meanwhile may have parsed them already.
    ReplyInput input;
    input.batch = repliesToParse(repo, options.all);
    // Nothing was sent, so the back-off and the last error stay as they were.
    if (input.batch->empty()) {
      outcome = {{"n", 0}};
    } else {
      const auto result = sendReply(repo, input, pageTurnCallbacks(app_), diaryTurnHooks());
      std::lock_guard lock(mutex_);
      backoff_.succeeded();
      error_.clear();
      outcome = {{"n", result ? result->value("parsed", 0) : 0}, {"r", result ? *result : Json()}};
    }
  } catch (const std::exception& failure) {
    const std::string reason = classifyAiError(failure.what());
    std::lock_guard lock(mutex_);
    error_ = reason;
    // The clock is read again, since the attempt may have taken long and the pause should count
    // from its failure.
    backoff_.failed(app_.repo().now());
    outcome = {{"error", reason}};
  }
  app_.endAiTurn();
  recount();
  app_.bumpDataRev();
  app_.afterTurn();
  return outcome;
}

Json ReplyQueue::parseNow() {
  recount();
  const Json queue = app_.state().get("queue");
  // Deferred replies count too, because the manual drain takes them; with 0 pending and 2 deferred
  // it goes on.
  if (queue.value("pending", 0) + queue.value("deferred", 0) == 0) return {{"info", "Неразобранных реплик нет."}};
  const Json outcome = drain({.all = true, .manual = true});
  if (outcome.contains("busy")) return {{"info", "ИИ сейчас занят — попробуй через минуту."}};
  if (outcome.contains("error")) {
    return {{"error", "Не вышло: " + outcome["error"].get<std::string>() + ". Реплики ждут."}};
  }
  return {{"info", "Разобрано реплик: " + std::to_string(outcome.value("n", 0)) + "."}, {"n", outcome.value("n", 0)}};
}

void ReplyQueue::wake(bool online) {
  {
    std::lock_guard lock(mutex_);
    // Only the wait is dropped; the error text stays in the bar until an attempt succeeds or the
    // connection is saved.
    backoff_.clearNextTry();
  }
  task_.runSoon();
  if (online) task_.runSoon(std::chrono::seconds(10));
}

void ReplyQueue::connectionChanged() {
  {
    std::lock_guard lock(mutex_);
    error_.clear();
    backoff_.succeeded();
  }
  recount();
  task_.runSoon();
}

void ReplyQueue::noteFailure(const std::string& reason) {
  {
    std::lock_guard lock(mutex_);
    error_ = reason;
  }
  recount();
}

}  // namespace velun
