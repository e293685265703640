#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace velun {

/// One diary process per data folder: an exclusive lock on `velunor.lock` inside it, held while the
/// process runs. The kernel lets it go when the process ends, however it ends.
class DataFolderLock {
 public:
  /// Takes the lock, or yields nullopt and sets `holder` to what the running one wrote: its process
  /// id and address ("процесс 4242, http://127.0.0.1:PORT/").
  [[nodiscard]] static std::optional<DataFolderLock> take(const std::filesystem::path& data_dir, std::string& holder);
  DataFolderLock(DataFolderLock&& other) noexcept;
  DataFolderLock& operator=(DataFolderLock&&) = delete;
  ~DataFolderLock();

  /// Tells a later start which process holds the folder and where it serves (no token: the lock
  /// file is as readable as the folder).
  void describe(const std::string& address);

 private:
  explicit DataFolderLock(int fd) : fd_(fd) {}
  int fd_ = -1;
};

/// The message a second `--serve` on the same folder ends with.
[[nodiscard]] std::string folderBusyMessage(const std::filesystem::path& data_dir, const std::string& holder);

/// Where `--serve` leaves its full address (with the token) for `velunor --address`: a file only the
/// user can read under $XDG_RUNTIME_DIR, one per data folder. nullopt when that variable is unset.
[[nodiscard]] std::optional<std::filesystem::path> addressFile(const std::filesystem::path& data_dir);

/// Writes the address file (mode 0600). Returns false when there is nowhere to write it.
bool writeAddressFile(const std::filesystem::path& data_dir, const std::string& address);
/// Removes it at a clean stop.
void removeAddressFile(const std::filesystem::path& data_dir);

/// What `velunor --address` prints: the address, or a Russian message saying why there is none.
/// `ok` is false in the second case.
[[nodiscard]] std::string runningAddress(const std::filesystem::path& data_dir, bool& ok);

}  // namespace velun
