#pragma once

#include <filesystem>

#include "core/common/crypto.hpp"

namespace velun {

/// Where the device key may be kept.
enum class DeviceKeyBackend {
  Automatic,  // the Secret Service when one answers, else the key file
  FileOnly,   // the key file only; never talks to D-Bus
};

/// Where the last load found or put the key.
enum class DeviceKeySource { Keyring, File };

/// The folder for the key file of a data directory: the config folder for the default data
/// directory, else "<name>-keys" beside it. Never inside the data directory, so a copied
/// database alone opens no secret.
[[nodiscard]] std::filesystem::path defaultKeyDirectory(const std::filesystem::path& dataDir);

/// The 32-byte key that seals this device's secrets at rest.
///
/// With a Secret Service it lives in the keyring, one entry per data directory. Without one
/// (no session bus, any keyring error, VELUNOR_KEYRING=file, or FileOnly) it lives in
/// `<keyDir>/device.key`: base64, mode 0600, folder 0700, written atomically.
class DeviceKeyStore {
 public:
  explicit DeviceKeyStore(std::filesystem::path dataDir, DeviceKeyBackend backend = DeviceKeyBackend::Automatic);
  DeviceKeyStore(std::filesystem::path dataDir, std::filesystem::path keyDir,
                 DeviceKeyBackend backend = DeviceKeyBackend::Automatic);

  /// The stored key, or a new one stored first. Throws UserError when the key file is unreadable or damaged.
  [[nodiscard]] Key32 loadOrCreate();

  /// The key file's path, used whenever the keyring is not.
  [[nodiscard]] std::filesystem::path keyFile() const { return keyDir_ / "device.key"; }

  /// Where the last loadOrCreate found or put the key.
  [[nodiscard]] DeviceKeySource source() const { return source_; }

 private:
  [[nodiscard]] bool keyringAllowed() const;

  std::filesystem::path dataDir_;
  std::filesystem::path keyDir_;
  DeviceKeyBackend backend_;
  DeviceKeySource source_ = DeviceKeySource::File;
};

}  // namespace velun
