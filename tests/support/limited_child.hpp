#pragma once

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <string>

namespace velun::testing {

/// How a child process ended, and what it said.
struct ChildEnd {
  bool exited = false;  // by itself, not by a signal
  int code = -1;
  int signal = 0;
  std::string said;
};

/// Bytes of address space the process maps now.
inline size_t mappedBytes() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmSize:", 0) == 0) return std::stoull(line.substr(7)) * 1024;
  }
  return 0;
}

/// Runs `body` in a forked child whose address space may grow by `headroom` bytes only, as `prlimit --as`
/// would hold it: an allocation past that fails instead of the machine swapping. The child's answer comes
/// back through a pipe; it exits 0 once `body` returned.
inline ChildEnd inLimitedChild(size_t headroom, const std::function<std::string()>& body) {
  int pipe_ends[2];
  if (pipe(pipe_ends) != 0) return {};
  const pid_t child = fork();
  if (child < 0) return {};
  if (child == 0) {
    close(pipe_ends[0]);
    const rlimit limit{mappedBytes() + headroom, mappedBytes() + headroom};
    setrlimit(RLIMIT_AS, &limit);
    std::string said;
    int code = 0;
    try {
      said = body();
    } catch (const std::exception& error) {
      said = std::string("escaped: ") + error.what();
      code = 3;
    }
    for (size_t sent = 0; sent < said.size();) {
      const ssize_t n = write(pipe_ends[1], said.data() + sent, said.size() - sent);
      if (n <= 0) break;
      sent += static_cast<size_t>(n);
    }
    _exit(code);
  }
  close(pipe_ends[1]);
  ChildEnd end;
  char buffer[4096];
  for (ssize_t n; (n = read(pipe_ends[0], buffer, sizeof buffer)) > 0;) end.said.append(buffer, static_cast<size_t>(n));
  close(pipe_ends[0]);
  int status = 0;
  waitpid(child, &status, 0);
  end.exited = WIFEXITED(status);
  end.code = end.exited ? WEXITSTATUS(status) : -1;
  end.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  return end;
}

}  // namespace velun::testing
