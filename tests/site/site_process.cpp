/*
 * Starts the site as a child process, learns its address from the first line it prints, and ends
 * it by signal. The constructor returns only once that line is complete, so url is ready to use.
 * pid_ is positive only while there is a child to reap, which makes repeated stops harmless.
 */
#include "site/site_process.hpp"

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

extern char** environ;

namespace velun::testing {

SiteProcess::SiteProcess(const std::filesystem::path& data_dir, const std::vector<std::string>& extra_args) {
  std::vector<std::string> args{VELUN_SITE_BINARY, "--data-dir", data_dir.string(), "--listen", "127.0.0.1:0"};
  args.insert(args.end(), extra_args.begin(), extra_args.end());
  std::vector<char*> argv;
  // argv points into the strings in args, so args must not change from here on.
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);

  int pipe_ends[2];
  if (pipe(pipe_ends) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, pipe_ends[0]);
  const int spawned = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // With the parent's write end closed, a child that exits brings end of file at once and not a 20
  // second wait.
  close(pipe_ends[1]);
  output_ = pipe_ends[0];
  if (spawned != 0) {
    pid_ = -1;
    throw std::runtime_error("velunor-site did not start");
  }

  // The first line is the address; a site that cannot start exits and closes the pipe instead.
  pollfd ready{output_, POLLIN, 0};
  char c = 0;
  while (poll(&ready, 1, 20000) == 1 && read(output_, &c, 1) == 1 && c != '\n') url_.push_back(c);
  if (c != '\n') {
    // The destructor does not run when a constructor throws, so the child has to be ended here.
    kill();
    throw std::runtime_error("velunor-site printed no address");
  }
}

SiteProcess::~SiteProcess() {
  if (pid_ > 0) stop();
  // Held open until now, since a child writing to a pipe without a reader would get SIGPIPE.
  if (output_ >= 0) close(output_);
}

int SiteProcess::wait() {
  int status = 0;
  waitpid(pid_, &status, 0);
  // Once reaped, the number may go to another process, so it must not be signalled again.
  pid_ = -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int SiteProcess::stop() {
  if (pid_ <= 0) return -1;
  ::kill(pid_, SIGTERM);
  return wait();
}

void SiteProcess::kill() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  wait();
}

}  // namespace velun::testing
