#include "os/spawn.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern char** environ;

namespace talvoro::os {

Result<void> spawn_program(const std::string& program, const std::vector<std::string>& args,
                           std::uint32_t flags) {
  std::vector<std::string> argv_text{program};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  for (int fd = 0; fd < 3; ++fd)
    posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  short attr_flags = 0;
  // A detached start leaves the caller's session, as a detached Windows process leaves its console.
  if (flags & (kDetachedProcess | kCreateNewProcessGroup)) attr_flags |= POSIX_SPAWN_SETSID;
  posix_spawnattr_setflags(&attr, attr_flags);
  pid_t pid = 0;
  int rc = posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return fail(Error::os(rc, std::strerror(rc)));
  // Nobody waits for the child: let the system reap it.
  struct sigaction sa {};
  sa.sa_handler = SIG_DFL;
  sa.sa_flags = SA_NOCLDWAIT;
  sigaction(SIGCHLD, &sa, nullptr);
  return {};
}

struct ChildState {
  pid_t pid = 0;
  bool ended = false;
};

ChildProcess::ChildProcess(std::unique_ptr<ChildState> state) : state_(std::move(state)) {}
ChildProcess::ChildProcess(ChildProcess&&) noexcept = default;
ChildProcess& ChildProcess::operator=(ChildProcess&&) noexcept = default;
ChildProcess::~ChildProcess() = default;

bool ChildProcess::terminate(std::uint32_t) {
  return state_ && !state_->ended && ::kill(state_->pid, SIGKILL) == 0;
}

void ChildProcess::wait() {
  if (!state_ || state_->ended) return;
  int status = 0;
  while (::waitpid(state_->pid, &status, 0) < 0 && errno == EINTR) {
  }
  state_->ended = true;
}

Result<ChildProcess> start_child(const std::filesystem::path& program, const std::vector<std::string>& args) {
  std::vector<std::string> argv_text{program.string()};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  int rc = posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ);
  if (rc != 0) return fail(Error::os(rc, std::strerror(rc)));
  return ChildProcess(std::make_unique<ChildState>(ChildState{pid}));
}

}  // namespace talvoro::os
