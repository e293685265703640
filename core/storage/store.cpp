#include "core/storage/store.hpp"

#include <cstdlib>

#include "core/common/errors.hpp"
#include "core/storage/device_key.hpp"
#include "core/storage/secret_keeper.hpp"

namespace velun {

std::filesystem::path defaultDataDirectory() {
  if (const char* home = std::getenv("VELUNOR_HOME"); home && *home) return home;
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg == '/') return std::filesystem::path(xdg) / "velunor";
  if (const char* home = std::getenv("HOME"); home && *home) return std::filesystem::path(home) / ".local/share/velunor";
  throw UserError("не найден домашний каталог: задайте VELUNOR_HOME");
}

std::shared_ptr<RepoShared> openStore(const std::filesystem::path& data_dir) {
  namespace fs = std::filesystem;
  std::error_code error;
  // Health data: a new folder and database are for this user's eyes only.
  if (fs::create_directories(data_dir, error)) fs::permissions(data_dir, fs::perms::owner_all, error);
  if (error) throw UserError("не удалось создать каталог данных " + data_dir.string() + ": " + error.message());
  const fs::path file = data_dir / "velun.db";
  const bool fresh = !fs::exists(file);
  auto shared = std::make_shared<RepoShared>();
  shared->db = Database::open(file);
  if (fresh) fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write, error);
  DeviceKeyStore keys(data_dir);
  shared->secrets = std::make_shared<KeySecretKeeper>(keys.loadOrCreate());
  return shared;
}

}  // namespace velun
