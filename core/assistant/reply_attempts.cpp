/*
 * Keeps a count per message id in one JSON setting and sorts failures into those that count and
 * those that do not. begin() raises and stores the counts before a turn; afterwards clear() drops
 * them or forget() takes that one step back, and failureCountsAgainstReplies tells which failures
 * deserve the latter. The object is loaded once and written back whole after a change.
 */
#include "core/assistant/reply_attempts.hpp"

#include <new>

#include "core/assistant/chat_turn.hpp"
#include "core/assistant/model_reply.hpp"
#include "core/common/json_read.hpp"
#include "core/common/text.hpp"
#include "core/storage/chat_messages.hpp"

namespace velun {
namespace {

constexpr const char* kKey = "reply_attempts";

}  // namespace

ReplyAttempts::ReplyAttempts(Repository& repo) : repo_(repo), counts_(parseJson(repo.getSetting(kKey))) {
  if (!counts_.is_object()) counts_ = Json::object();
}

// A missing or non-integer entry reads as 0, so a damaged count starts over instead of throwing.
int ReplyAttempts::of(const std::string& id) const {
  const auto found = counts_.find(id);
  return found != counts_.end() && found->is_number_integer() ? found->get<int>() : 0;
}

void ReplyAttempts::begin(const std::vector<std::string>& ids) {
  if (ids.empty()) return;
  for (const auto& id : ids) counts_[id] = of(id) + 1;
  store();
}

void ReplyAttempts::clear(const std::vector<std::string>& ids) {
  bool changed = false;
  // The erase stands left of ||; the other way round, the first hit would stop later ids from
  // being erased.
  for (const auto& id : ids) changed = counts_.erase(id) > 0 || changed;
  if (changed) store();
}

void ReplyAttempts::forget(const std::vector<std::string>& ids) {
  bool changed = false;
  for (const auto& id : ids) {
    const int count = of(id);
    if (count <= 0) continue;
    // A count of 1 is removed rather than stored as 0, while 3 becomes 2.
    if (count == 1) counts_.erase(id);
    else counts_[id] = count - 1;
    changed = true;
  }
  if (changed) store();
}

void ReplyAttempts::store() {
  if (counts_.empty()) repo_.setSetting(kKey, std::nullopt);
  else repo_.setSetting(kKey, counts_.dump());
}

bool failureCountsAgainstReplies(const std::exception& failure) {
  // The specific types are tested first, since the last line answers false for whatever is a
  // UserError.
  if (const auto* request = dynamic_cast<const ModelRequestError*>(&failure)) return request->unreadable;
  if (dynamic_cast<const EmptyAnswerError*>(&failure)) return true;
  // Other refusals in words are about the set-up (no connection, busy); anything else broke mid-turn.
  return dynamic_cast<const UserError*>(&failure) == nullptr;
}

std::string failureReason(const std::exception& failure) {
  if (dynamic_cast<const std::bad_alloc*>(&failure)) return "не хватило памяти на разбор ответа модели";
  return failure.what();
}

void setReplyAside(Repository& repo, const std::string& id, const std::string& reason) {
  const std::string text = "Отложено после " + std::to_string(kReplyAttempts) + " неудачных разборов: " + reason;
  setMessagesParse(repo, {id}, "deferred", utf8Prefix(text, 300));
}

}  // namespace velun
