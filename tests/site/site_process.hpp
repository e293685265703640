#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace velun::testing {

/// The built velunor-site running as a child process on a free loopback port.
class SiteProcess {
 public:
  /// Starts it on `data_dir` and waits for the address it prints first.
  SiteProcess(const std::filesystem::path& data_dir, const std::vector<std::string>& extra_args);
  ~SiteProcess();
  SiteProcess(const SiteProcess&) = delete;
  SiteProcess& operator=(const SiteProcess&) = delete;

  [[nodiscard]] const std::string& url() const { return url_; }
  [[nodiscard]] pid_t pid() const { return pid_; }

  /// Sends SIGTERM and waits; yields the exit code (-1 when it did not exit by itself).
  int stop();
  /// SIGKILL: the process gets no chance to finish anything.
  void kill();

 private:
  int wait();

  pid_t pid_ = -1;
  int output_ = -1;
  std::string url_;
};

}  // namespace velun::testing
