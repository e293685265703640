#pragma once

#include <string>
#include <vector>

#include "core/storage/repository.hpp"

namespace velun {

/// Turns a waiting reply may break before it is set aside: such a reply would otherwise go into every
/// later turn of this device, and one that ends the process would do so at every start.
inline constexpr int kReplyAttempts = 3;

/// Counts, per reply and on this device only, the turns it went into that did not finish. Counted
/// before the turn starts, so a turn that never returns counts too.
class ReplyAttempts {
 public:
  explicit ReplyAttempts(Repository& repo);

  [[nodiscard]] int of(const std::string& id) const;
  /// One more attempt for each reply; stored at once.
  void begin(const std::vector<std::string>& ids);
  /// The turn finished: their counts start over.
  void clear(const std::vector<std::string>& ids);
  /// The turn failed for a reason outside the replies (no network, the gateway down, no key): this
  /// attempt does not count against them.
  void forget(const std::vector<std::string>& ids);

 private:
  void store();

  Repository& repo_;
  Json counts_;
};

/// Whether a turn's failure comes from what was parsed (an answer no reader may hold, a refusal, a fault
/// while the tools ran) rather than from reaching the model.
[[nodiscard]] bool failureCountsAgainstReplies(const std::exception& failure);

/// Why the turn failed, in words for the person: the failure's own message, but a failed allocation
/// (std::bad_alloc has no Russian words of its own) says that memory ran out.
[[nodiscard]] std::string failureReason(const std::exception& failure);

/// Takes a reply out of the automatic parse: it waits as deferred, with why, until the person parses it.
void setReplyAside(Repository& repo, const std::string& id, const std::string& reason);

}  // namespace velun
