/*
 * Keeps one process per data folder and lets another start find the address of the one that runs.
 * The lock is a flock on a file in the folder, and its text tells a refused start who holds it.
 * The full address goes to a separate file in the user's runtime directory, named after the
 * folder. runningAddress combines the two: the lock proves that a process is alive, the file says
 * where it serves.
 */
#include "host/instance/serve_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "core/common/crypto.hpp"
#include "core/common/hex.hpp"

namespace velun {
namespace fs = std::filesystem;
namespace {

constexpr const char* kLockName = "velunor.lock";

std::string readAll(int fd) {
  std::string text;
  char buffer[512];
  // A holder has just written through its own descriptor or an earlier one; reading from offset 0
  // gets the whole text wherever this descriptor stands.
  if (lseek(fd, 0, SEEK_SET) < 0) return text;
  for (ssize_t got = 0; (got = read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(got));
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

// Different spellings of one folder (relative, through a symlink) must hash to the same address
// file name.
fs::path canonicalFolder(const fs::path& data_dir) {
  std::error_code error;
  fs::path resolved = fs::weakly_canonical(fs::absolute(data_dir), error);
  return error ? data_dir : resolved;
}

// Whether some process holds the folder's lock now (a file left by a killed one does not count).
bool folderHeld(const fs::path& data_dir) {
  const int fd = open((data_dir / kLockName).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  // A shared request conflicts with the exclusive lock that take holds, so failure means held. On
  // success close drops the shared lock again at once.
  const bool held = flock(fd, LOCK_SH | LOCK_NB) != 0;
  close(fd);
  return held;
}

}  // namespace

std::optional<DataFolderLock> DataFolderLock::take(const fs::path& data_dir, std::string& holder) {
  std::error_code error;
  fs::create_directories(data_dir, error);
  // O_CLOEXEC matters for the lock too: a program started from here would otherwise inherit the
  // descriptor and keep the folder locked after this process ends.
  const int fd = open((data_dir / kLockName).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) {
    holder.clear();
    return std::nullopt;  // an unwritable folder fails later with the database's own message
  }
  // Locked before anything is written, so a refused start leaves the holder's text intact and can
  // read it.
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    holder = readAll(fd);
    close(fd);
    return std::nullopt;
  }
  DataFolderLock lock(fd);
  lock.describe("");
  return lock;
}

// Returning from take moves the lock into the optional. Without the -1 the moved-from object would
// close the descriptor and release the lock.
DataFolderLock::DataFolderLock(DataFolderLock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

DataFolderLock::~DataFolderLock() {
  if (fd_ >= 0) close(fd_);
}

void DataFolderLock::describe(const std::string& address) {
  if (fd_ < 0) return;
  std::string text = "процесс " + std::to_string(getpid());
  if (!address.empty()) text += ", " + address;
  text += "\n";
  // Emptied first, or a shorter text would leave the tail of a longer one behind it.
  if (ftruncate(fd_, 0) != 0 || lseek(fd_, 0, SEEK_SET) < 0) return;
  (void)!write(fd_, text.data(), text.size());
}

std::string folderBusyMessage(const fs::path& data_dir, const std::string& holder) {
  std::string message = "С папкой данных " + data_dir.string() + " уже работает другой ИИ-велунор";
  if (!holder.empty()) message += " (" + holder + ")";
  return message + ". Откройте его адрес — его напечатает «velunor --address» — или остановите его.";
}

std::optional<fs::path> addressFile(const fs::path& data_dir) {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  // A relative or empty value is refused as well as an unset one: the path must not depend on the
  // current directory.
  if (runtime == nullptr || *runtime != '/') return std::nullopt;
  const std::string digest = hexEncode(sha256(canonicalFolder(data_dir).string())).substr(0, 16);
  return fs::path(runtime) / ("velunor-" + digest + ".address");
}

bool writeAddressFile(const fs::path& data_dir, const std::string& address) {
  const auto file = addressFile(data_dir);
  if (!file) return false;
  // Written beside the target and renamed over it, so a reader never meets a half-written address.
  const fs::path temporary = file->string() + ".new";
  // Created 0600 before anything is written: the address carries the token.
  const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  const std::string line = address + "\n";
  const bool written = write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
  close(fd);
  std::error_code error;
  if (written) fs::rename(temporary, *file, error);
  if (!written || error) fs::remove(temporary, error);
  return written && !error;
}

void removeAddressFile(const fs::path& data_dir) {
  if (const auto file = addressFile(data_dir)) {
    std::error_code error;
    fs::remove(*file, error);
  }
}

std::string runningAddress(const fs::path& data_dir, bool& ok) {
  ok = false;
  const auto file = addressFile(data_dir);
  if (!file) return "XDG_RUNTIME_DIR не задан: адрес взять неоткуда. Его печатает «velunor --serve» при запуске.";
  const std::string not_running =
      "«velunor --serve» с папкой данных " + data_dir.string() + " не запущен. Запустите его: он напечатает адрес.";
  // Asked before the file is read: a killed server leaves its address file behind, but not its
  // lock.
  if (!folderHeld(data_dir)) return not_running;
  std::ifstream in(*file);
  std::string address;
  if (!std::getline(in, address) || address.empty()) {
    return "Запущенный ИИ-велунор с папкой данных " + data_dir.string() +
           " работает с окном, а не через браузер: адреса у него нет.";
  }
  ok = true;
  return address;
}

}  // namespace velun
