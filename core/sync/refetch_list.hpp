#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "core/storage/repository.hpp"

namespace velun {

/// Items of the relay this device has not taken yet although its cursor is past them: blobs that did
/// not open and numbers missing from a page. Each is asked for again on every pull, by its own number,
/// so the items after it need not wait. Kept in the setting `sync_refetch`, beside the cursor.
class RefetchList {
 public:
  /// At most this many are kept; a page that would add more stops its cursor instead.
  static constexpr size_t kLimit = 1000;
  /// A number the relay answers without, this many syncs in a row, is taken to be a hole in its
  /// numbering; whatever it might have held is caught by the comparison of the devices' tables.
  static constexpr int kAbsentAnswers = 3;

  static RefetchList load(const Repository& repo);
  void save(Repository& repo) const;

  [[nodiscard]] bool contains(long long seq) const { return entries_.contains(seq); }
  [[nodiscard]] size_t size() const { return entries_.size(); }
  [[nodiscard]] bool empty() const { return entries_.empty(); }
  [[nodiscard]] bool hasRoom(size_t more) const { return entries_.size() + more <= kLimit; }

  void add(long long seq, const std::string& why);
  void remove(long long seq) { entries_.erase(seq); }
  /// The relay answered without it; true when that makes kAbsentAnswers and it is dropped.
  bool absentAgain(long long seq);

  /// Runs of consecutive numbers as (first, count), count at most `page`.
  [[nodiscard]] std::vector<std::pair<long long, int>> runs(int page) const;
  /// One {seq, table: "", error} per item, as failures are reported.
  [[nodiscard]] Json failures() const;

 private:
  struct Entry {
    std::string why;
    int absent = 0;
  };
  std::map<long long, Entry> entries_;
};

}  // namespace velun
