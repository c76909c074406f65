#include "os/sim/host_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <limits>

extern char** environ;

namespace talvoro::os::sim {

namespace {

struct Fd {
  int fd = -1;
  Fd() = default;
  explicit Fd(int f) : fd(f) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }
  void reset() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
};

bool make_pipe(Fd& read_end, Fd& write_end) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return false;
  read_end.fd = fds[0];
  write_end.fd = fds[1];
  return true;
}

void end_child(pid_t pid) {
  ::kill(pid, SIGKILL);
  int status = 0;
  ::waitpid(pid, &status, 0);
}

}  // namespace

tl::expected<CapturedRun, CaptureMiss> run_host_process(const std::filesystem::path& program,
                                                        const std::vector<std::string>& arguments,
                                                        std::chrono::milliseconds limit,
                                                        std::optional<std::size_t> max_output) {
  Fd out_read, out_write, err_read, err_write;
  if (!make_pipe(out_read, out_write) || !make_pipe(err_read, err_write))
    return tl::unexpected(CaptureMiss::NotStarted);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out_write.fd, 1);
  posix_spawn_file_actions_adddup2(&actions, err_write.fd, 2);
  std::vector<std::string> args = arguments.empty() ? std::vector<std::string>{program.string()} : arguments;
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  int spawned = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return tl::unexpected(CaptureMiss::NotStarted);
  out_write.reset();
  err_write.reset();

  // A real child runs in real time, whatever clock a test has installed.
  const auto deadline = std::chrono::steady_clock::now() + limit;
  const std::size_t cap = max_output.value_or(std::numeric_limits<std::size_t>::max() - 1);
  CapturedRun run;
  std::array<char, 64 * 1024> chunk;
  while (out_read.fd >= 0 || err_read.fd >= 0) {
    auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      end_child(pid);
      return tl::unexpected(CaptureMiss::TimedOut);
    }
    std::array<pollfd, 2> fds{pollfd{out_read.fd, POLLIN, 0}, pollfd{err_read.fd, POLLIN, 0}};
    int ready = ::poll(fds.data(), fds.size(), static_cast<int>(std::min<long long>(left.count(), 1000)));
    if (ready < 0 && errno != EINTR) break;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      ssize_t got = ::read(fds[i].fd, chunk.data(), chunk.size());
      if (got <= 0) {
        (i == 0 ? out_read : err_read).reset();
        continue;
      }
      (i == 0 ? run.out : run.err).append(chunk.data(), static_cast<std::size_t>(got));
    }
    if (run.out.size() > cap) {
      end_child(pid);
      return tl::unexpected(CaptureMiss::TooLarge);
    }
  }
  // Both pipes are closed; the child may still run (it closed them itself).
  int status = 0;
  for (;;) {
    pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    if (done < 0 && errno != EINTR) return tl::unexpected(CaptureMiss::NotStarted);
    if (std::chrono::steady_clock::now() >= deadline) {
      end_child(pid);
      return tl::unexpected(CaptureMiss::TimedOut);
    }
    ::usleep(2000);
  }
  run.exit_code = WIFEXITED(status) ? static_cast<std::uint32_t>(WEXITSTATUS(status)) : 1;
  return run;
}

}  // namespace talvoro::os::sim
