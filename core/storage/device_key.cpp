#include "core/storage/device_key.hpp"

#include <fcntl.h>
#include <libsecret/secret.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <system_error>

#include "core/common/errors.hpp"

namespace velun {
namespace fs = std::filesystem;
namespace {

constexpr const char* kKeyringAttribute = "data-dir";

// Absolute, without "." / ".." or a trailing slash, symlinks of existing parts resolved:
// one directory gets one spelling, so it gets one key.
fs::path normalizedDir(const fs::path& dir) {
  std::error_code error;
  fs::path out = fs::weakly_canonical(fs::absolute(dir, error), error);
  if (error) out = fs::absolute(dir).lexically_normal();
  if (!out.has_filename() && out.has_relative_path()) out = out.parent_path();
  return out;
}

// An XDG base directory variable counts only when it is absolute.
std::optional<fs::path> xdgHome(const char* variable, const char* fallbackUnderHome) {
  if (const char* value = std::getenv(variable); value && *value == '/') return fs::path(value);
  if (const char* home = std::getenv("HOME"); home && *home) return fs::path(home) / fallbackUnderHome;
  return std::nullopt;
}

std::string errnoText() { return std::strerror(errno); }

[[noreturn]] void failFile(const char* what, const fs::path& file, const std::string& reason) {
  throw UserError(std::string(what) + ": " + file.string() + " (" + reason + ")");
}

const SecretSchema& deviceKeySchema() {
  static const SecretSchema schema{"org.velunor.DeviceKey",
                                   SECRET_SCHEMA_NONE,
                                   {{kKeyringAttribute, SECRET_SCHEMA_ATTRIBUTE_STRING},
                                    {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                                   0,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr};
  return schema;
}

enum class KeyringStatus { Found, Missing, Unavailable };

KeyringStatus keyringLookup(const std::string& dataDir, std::optional<Key32>& key) {
  GError* error = nullptr;
  gchar* secret =
      secret_password_lookup_sync(&deviceKeySchema(), nullptr, &error, kKeyringAttribute, dataDir.c_str(), nullptr);
  if (error != nullptr) {
    g_error_free(error);
    return KeyringStatus::Unavailable;
  }
  if (secret == nullptr) return KeyringStatus::Missing;
  auto bytes = base64Decode(secret);
  secret_password_free(secret);
  if (bytes) {
    key = Key32::fromBytes(*bytes);
    wipeBytes(*bytes);
  }
  // A damaged entry is left as it is (someone may want to look at it); the key file serves instead.
  return key ? KeyringStatus::Found : KeyringStatus::Unavailable;
}

bool keyringStore(const std::string& dataDir, const Key32& key) {
  std::string secret = base64Encode(key.view());
  std::string label = "Velunor: ключ устройства (" + dataDir + ")";
  GError* error = nullptr;
  gboolean stored = secret_password_store_sync(&deviceKeySchema(), SECRET_COLLECTION_DEFAULT, label.c_str(),
                                               secret.c_str(), nullptr, &error, kKeyringAttribute, dataDir.c_str(),
                                               nullptr);
  wipeBytes(secret);
  if (error != nullptr) {
    g_error_free(error);
    return false;
  }
  return stored == TRUE;
}

// The key in the file, nothing when there is no file. A file that exists but does not hold a
// key is an error: replacing it would silently orphan every secret sealed with it.
std::optional<Key32> readKeyFile(const fs::path& file) {
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return std::nullopt;
    failFile("Не удалось прочитать ключ устройства", file, errnoText());
  }
  // A key file is 45 bytes; anything much longer is not one.
  std::string text(128, '\0');
  ssize_t length = 0;
  do {
    length = ::read(fd, text.data(), text.size());
  } while (length < 0 && errno == EINTR);
  std::string reason = length < 0 ? errnoText() : std::string();
  ::close(fd);
  if (length < 0) failFile("Не удалось прочитать ключ устройства", file, reason);
  text.resize(static_cast<size_t>(length));
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
  auto bytes = base64Decode(text);
  wipeBytes(text);
  std::optional<Key32> key = bytes ? Key32::fromBytes(*bytes) : std::nullopt;
  if (bytes) wipeBytes(*bytes);
  if (!key) failFile("Файл ключа устройства повреждён", file, "ожидалось 32 байта в base64");
  return key;
}

void makeKeyDirectory(const fs::path& dir) {
  std::error_code error;
  if (dir.has_parent_path()) fs::create_directories(dir.parent_path(), error);
  if (error) failFile("Не удалось создать папку ключа устройства", dir, error.message());
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    failFile("Не удалось создать папку ключа устройства", dir, errnoText());
  }
}

bool writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(written));
  }
  return true;
}

// Publishes the temporary file under the final name unless another process got there first.
// Returns false when a key file already exists.
bool publishNoReplace(const fs::path& temp, const fs::path& file) {
  if (::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, file.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno == EEXIST) return false;
  // File systems without RENAME_NOREPLACE: a hard link also refuses an existing name.
  if (errno == EINVAL || errno == ENOSYS) {
    if (::link(temp.c_str(), file.c_str()) == 0) {
      ::unlink(temp.c_str());
      return true;
    }
    if (errno == EEXIST) return false;
  }
  failFile("Не удалось сохранить ключ устройства", file, errnoText());
}

// Writes a new key file atomically; yields the key that ends up in it (another process's, if it won a race).
Key32 createKeyFile(const fs::path& file) {
  makeKeyDirectory(file.parent_path());
  std::string temp = file.string() + ".XXXXXX";
  int fd = ::mkstemp(temp.data());  // mode 0600
  if (fd < 0) failFile("Не удалось сохранить ключ устройства", file, errnoText());

  Key32 key = Key32::random();
  std::string content = base64Encode(key.view()) + "\n";
  bool written = writeAll(fd, content) && ::fsync(fd) == 0;
  std::string reason = written ? std::string() : errnoText();
  wipeBytes(content);
  ::close(fd);
  try {
    if (!written) failFile("Не удалось сохранить ключ устройства", file, reason);
    if (!publishNoReplace(temp, file)) {
      ::unlink(temp.c_str());
      if (auto theirs = readKeyFile(file)) return *theirs;
      failFile("Не удалось прочитать ключ устройства", file, "файл исчез");
    }
  } catch (...) {
    ::unlink(temp.c_str());
    throw;
  }
  // Make the new name durable before anything is sealed with the key.
  if (int dir_fd = ::open(file.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir_fd >= 0) {
    ::fsync(dir_fd);
    ::close(dir_fd);
  }
  return key;
}

}  // namespace

fs::path defaultKeyDirectory(const fs::path& dataDir) {
  fs::path data = normalizedDir(dataDir);
  auto defaultData = xdgHome("XDG_DATA_HOME", ".local/share");
  if (defaultData && normalizedDir(*defaultData / "velunor") == data) {
    if (auto config = xdgHome("XDG_CONFIG_HOME", ".config")) return *config / "velunor";
  }
  return data.parent_path() / (data.filename().string() + "-keys");
}

DeviceKeyStore::DeviceKeyStore(fs::path dataDir, DeviceKeyBackend backend)
    : DeviceKeyStore(dataDir, defaultKeyDirectory(dataDir), backend) {}

DeviceKeyStore::DeviceKeyStore(fs::path dataDir, fs::path keyDir, DeviceKeyBackend backend)
    : dataDir_(normalizedDir(dataDir)), keyDir_(std::move(keyDir)), backend_(backend) {}

bool DeviceKeyStore::keyringAllowed() const {
  if (backend_ == DeviceKeyBackend::FileOnly) return false;
  if (const char* mode = std::getenv("VELUNOR_KEYRING"); mode && std::string_view(mode) == "file") return false;
  // Without a session bus address libsecret would try autolaunching one, which can hang.
  const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  return bus != nullptr && *bus != '\0';
}

Key32 DeviceKeyStore::loadOrCreate() {
  if (keyringAllowed()) {
    std::string attribute = dataDir_.string();
    std::optional<Key32> key;
    KeyringStatus status = keyringLookup(attribute, key);
    if (status == KeyringStatus::Found) {
      source_ = DeviceKeySource::Keyring;
      return *key;
    }
    // A key file from a start without a keyring stays authoritative: a new key would orphan its secrets.
    std::error_code ignored;
    if (status == KeyringStatus::Missing && !fs::exists(keyFile(), ignored)) {
      Key32 fresh = Key32::random();
      if (keyringStore(attribute, fresh)) {
        source_ = DeviceKeySource::Keyring;
        // Read back, so two first starts racing settle on the entry that stayed.
        std::optional<Key32> stored;
        return keyringLookup(attribute, stored) == KeyringStatus::Found ? *stored : fresh;
      }
    }
  }
  source_ = DeviceKeySource::File;
  if (auto key = readKeyFile(keyFile())) return *key;
  return createKeyFile(keyFile());
}

}  // namespace velun
