#include "site/relay_service.hpp"

#include <httplib.h>

#include <algorithm>
#include <iostream>

#include "core/common/errors.hpp"
#include "core/common/json_text.hpp"
#include "site/relay_auth.hpp"
#include "site/relay_bodies.hpp"

namespace velun::site {
namespace {

// The app tells "the group is not on this server" from other failures by these words.
constexpr const char* kUnknownGroup = "группа не найдена на этом сервере";
constexpr const char* kWrongKey = "подпись запроса не подходит к ключу группы";
// An item's keys, punctuation and seq around its blob and device, with room to spare.
constexpr size_t kItemFrame = 64;

}  // namespace

Relay::Relay(RelayStore& store, const Clock& clock, RelayPolicy policy, SiteMetrics* metrics)
    : store_(store), clock_(clock), policy_(policy), metrics_(metrics) {}

SiteAnswer Relay::push(const httplib::Request& req) {
  const SignedHeaders headers = readSignedHeaders(req, clock_.now(), policy_.timeWindow);
  // A known group is always checked with its registered key; the key a request brings counts only
  // while the group is unknown, so nobody can take over a group by registering it again.
  std::optional<Key32> key = store_.groupKey(headers.group);
  const bool registering = !key.has_value() && headers.offeredKey.has_value();
  if (registering) key = headers.offeredKey;
  if (!key) throw ApiError(404, kUnknownGroup);
  requireSignature(*key, headers, req.body);

  std::vector<PushedItem> items = readPushItems(req.body);
  const size_t count = items.size();
  size_t bytes = 0;
  for (const auto& item : items) bytes += item.blob.size();
  // A signed push can be sent again while its time stamp holds (a retry after a lost answer, or a
  // replay): its tag stays known that long, across every relay process, so it is kept once.
  const int64_t now = std::chrono::duration_cast<std::chrono::seconds>(clock_.now().time_since_epoch()).count();
  const int64_t window = policy_.timeWindow.count();
  const AppendOutcome outcome = store_.append(
      {.group = headers.group, .device = headers.device, .signer = *key, .mayRegister = registering,
       .items = std::move(items), .dropSuperseded = policy_.retention == Retention::DropSuperseded,
       .requestTag = headers.signature, .tagExpiresAt = now + 2 * window, .now = now});
  if (outcome == AppendOutcome::UnknownGroup) throw ApiError(404, kUnknownGroup);
  // Another request registered the group first, with another key.
  if (outcome == AppendOutcome::KeyMismatch) throw ApiError(401, kWrongKey);
  if (outcome == AppendOutcome::Stored && metrics_) metrics_->pushed(count, bytes);
  // Answered as the first time: the sender learns its items are kept, which they are.
  return jsonAnswer({{"ok", true}, {"stored", count}});
}

SiteAnswer Relay::pull(const httplib::Request& req) {
  const SignedHeaders headers = readSignedHeaders(req, clock_.now(), policy_.timeWindow);
  const std::optional<Key32> key = store_.groupKey(headers.group);
  if (!key) throw ApiError(404, kUnknownGroup);
  requireSignature(*key, headers, req.body);

  const PullCursor cursor = readPullCursor(req.body);
  const auto limit = std::min(static_cast<size_t>(cursor.limit), policy_.maxPageItems);
  RelayPage page = store_.readPage(headers.group, {.after = cursor.after, .maxItems = limit,
                                                   .maxBytes = policy_.maxPageBytes});

  const int64_t last = page.items.empty() ? cursor.after : page.items.back().seq;
  size_t bytes = 0;
  size_t room = kItemFrame;
  for (const auto& stored : page.items) {
    bytes += stored.blob.size();
    room += stored.blob.size() + stored.device.size() + kItemFrame;
  }
  // Written straight out, not as a tree first: a page is up to 500 items and megabytes of blob text,
  // the relay's largest and most frequent answer. Same keys, same order as the tree gave.
  JsonText out;
  out.reserve(room);
  out.beginObject().key("items").beginArray();
  for (const auto& stored : page.items) {
    out.beginObject().key("blob").string(stored.blob).key("device").string(stored.device);
    out.key("seq").integer(stored.seq).endObject();
  }
  out.endArray().key("last").integer(last).key("more").boolean(page.more).endObject();
  if (metrics_) metrics_->pulled(page.items.size(), bytes);
  return {200, out.take()};
}

SiteAnswer Relay::health() {
  try {
    store_.checkHealth(std::chrono::duration_cast<std::chrono::seconds>(clock_.now().time_since_epoch()).count());
  } catch (const std::exception& error) {
    // The cause is for the operator's log (the database's words name no password); the caller
    // only learns the relay cannot serve now.
    std::cerr << "velunor-site: health: " << error.what() << std::endl;
    return jsonAnswer({{"error", "база данных сервера недоступна"}}, 503);
  }
  return jsonAnswer({{"ok", true}});
}

}  // namespace velun::site
