/*
 * Stores the choice between parsing replies at once or later in `ai_mode`, words the queue's state
 * for the screen, and spaces retries with a delay held only in the QueueBackoff object.
 */
#include "core/assistant/deferred_replies.hpp"

#include <algorithm>

#include "core/common/errors.hpp"
#include "core/storage/chat_messages.hpp"

namespace velun {

// Any stored value other than "later" reads as "now".
std::string aiModeOf(const Repository& repo) { return repo.getSetting("ai_mode") == "later" ? "later" : "now"; }

Json setAiMode(Repository& repo, std::string_view mode) {
  // Checked before the write, so an unknown mode leaves the stored setting untouched.
  if (mode != "now" && mode != "later") throw UserError("Режим ИИ бывает только «сразу» или «потом».");
  repo.setSetting("ai_mode", std::string(mode));
  if (mode == "later") {
    return {{"aiMode", "later"},
            {"info", "ИИ: потом — реплики сохраняются без разбора. Разобрать: «Разобрать сейчас» или внешней "
                     "программой через локальный API."}};
  }
  const long long deferred = countPendingMessages(repo)["deferred"].get<long long>();
  if (deferred > 0) {
    return {{"aiMode", "now"},
            {"deferred", deferred},
            {"confirm", "ИИ снова сразу. Разобрать отложенные (" + std::to_string(deferred) + ") сейчас?"}};
  }
  return {{"aiMode", "now"}, {"info", "ИИ: сразу — реплики снова уходят ИИ."}};
}

std::string queueBarText(const Json& queue) {
  const long long deferred = queue.value("deferred", 0LL);
  const long long pending = queue.value("pending", 0LL);
  std::string text;
  if (deferred > 0) text = "Отложено: " + std::to_string(deferred);
  if (pending > 0) {
    if (!text.empty()) text += " · ";
    text += "Не разобрано: " + std::to_string(pending);
    // The reason appears only beside a pending count; with deferred replies alone it is left out.
    const std::string reason = queue.value("error", "");
    if (!reason.empty()) text += " · " + reason;
  }
  return text;
}

void QueueBackoff::failed(TimePoint now) {
  // Set before the doubling, so successive failures wait 60, 120, 240, 480, 960, then 1800
  // seconds, where the cap replaces 1920.
  next_try_ = now + delay_;
  delay_ = std::min(delay_ * 2, kLongestDelay);
}

void QueueBackoff::succeeded() {
  // Unlike clearNextTry, this also forgets the grown delay.
  delay_ = kFirstDelay;
  next_try_.reset();
}

}  // namespace velun
