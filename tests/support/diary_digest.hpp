#pragma once

#include <string>

#include "core/common/crypto.hpp"
#include "core/storage/database.hpp"
#include "core/storage/schema.hpp"

namespace velun::testing {

// Every synchronised table and the outbox, row by row: any write shows.
inline std::string diaryDigest(Database& db) {
  std::string all;
  for (const std::string& table : SYNC_TABLES) {
    for (const Row& row : db.select("SELECT * FROM " + table + " ORDER BY rowid")) all += row.dump();
  }
  for (const Row& row : db.select("SELECT * FROM outbox ORDER BY rowid")) all += row.dump();
  return base64Encode(sha256(all));
}

}  // namespace velun::testing
