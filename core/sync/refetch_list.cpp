/*
 * Keeps the relay numbers still owed to this device in an ordered map, stored as one JSON setting.
 * Changes stay in memory until save, so a caller loads, edits and saves, as a pull does together
 * with its cursor.
 */
#include "core/sync/refetch_list.hpp"

#include "core/common/json_read.hpp"

namespace velun {

RefetchList RefetchList::load(const Repository& repo) {
  RefetchList list;
  const Json stored = parseJsonOr(repo.getSetting("sync_refetch"), Json::object());
  if (!stored.is_object()) return list;
  for (const auto& [key, value] : stored.items()) {
    long long seq = 0;
    try {
      // A key that is not a number, or is too large, is skipped without losing the other entries.
      seq = std::stoll(key);
    } catch (const std::exception&) {
      continue;
    }
    if (seq <= 0 || !value.is_object()) continue;
    const Json why = value.value("why", Json());
    const Json absent = value.value("absent", Json());
    list.entries_[seq] = {why.is_string() ? why.get<std::string>() : std::string(),
                          absent.is_number_integer() ? absent.get<int>() : 0};
  }
  return list;
}

void RefetchList::save(Repository& repo) const {
  Json stored = Json::object();
  for (const auto& [seq, entry] : entries_) stored[std::to_string(seq)] = {{"why", entry.why}, {"absent", entry.absent}};
  repo.setSetting("sync_refetch", entries_.empty() ? std::string() : dumpJson(stored));
}

void RefetchList::add(long long seq, const std::string& why) {
  Entry& entry = entries_[seq];
  entry.why = why;
  // Adding a number again starts its count of absent answers over.
  entry.absent = 0;
}

bool RefetchList::absentAgain(long long seq) {
  const auto found = entries_.find(seq);
  if (found == entries_.end()) return false;
  // With a limit of 3, the first two calls only count and the third drops the entry.
  if (++found->second.absent < kAbsentAnswers) return false;
  entries_.erase(found);
  return true;
}

std::vector<std::pair<long long, int>> RefetchList::runs(int page) const {
  std::vector<std::pair<long long, int>> result;
  for (const auto& [seq, entry] : entries_) {
    // Relies on the map's ascending order. Numbers 5, 6, 7, 9 with page 2 give (5,2), (7,1),
    // (9,1).
    if (!result.empty() && result.back().first + result.back().second == seq && result.back().second < page) {
      ++result.back().second;
    } else {
      result.emplace_back(seq, 1);
    }
  }
  return result;
}

Json RefetchList::failures() const {
  Json list = Json::array();
  for (const auto& [seq, entry] : entries_) list.push_back({{"seq", seq}, {"table", ""}, {"error", entry.why}});
  return list;
}

}  // namespace velun
