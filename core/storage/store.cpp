#include "core/storage/store.hpp"

#include <sys/stat.h>
#include <unistd.h>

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

namespace {

// A folder the person made beforehand may let others in; health data should not. Only a folder of
// our own is touched, and never a shared one such as /tmp (sticky) or the home folder itself.
void tightenDataDirectory(const std::filesystem::path& data_dir) {
  struct stat info {};
  if (::stat(data_dir.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return;
  if (info.st_uid != ::geteuid() || (info.st_mode & S_ISVTX) != 0) return;
  if ((info.st_mode & (S_IRWXG | S_IRWXO)) == 0) return;
  std::error_code error;
  const auto canonical = std::filesystem::weakly_canonical(data_dir, error);
  const char* home = std::getenv("HOME");
  if (error || canonical == canonical.root_path() || (home && *home && canonical == std::filesystem::path(home))) return;
  ::chmod(data_dir.c_str(), S_IRWXU);
}

}  // namespace

std::shared_ptr<RepoShared> openStore(const std::filesystem::path& data_dir) {
  namespace fs = std::filesystem;
  std::error_code error;
  // Health data: a new folder and database are for this user's eyes only.
  if (fs::create_directories(data_dir, error)) fs::permissions(data_dir, fs::perms::owner_all, error);
  if (error) throw UserError("не удалось создать каталог данных " + data_dir.string() + ": " + error.message());
  tightenDataDirectory(data_dir);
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
