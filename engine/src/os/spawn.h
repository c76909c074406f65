#pragma once
// Starting a program with its standard streams on the null device, not waited for.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/error.h"

namespace talvoro::os {

// Windows process creation flags, passed through unchanged (the stand-in maps the detach ones).
inline constexpr std::uint32_t kCreateNoWindow = 0x08000000;
inline constexpr std::uint32_t kDetachedProcess = 0x00000008;
inline constexpr std::uint32_t kCreateNewProcessGroup = 0x00000200;
inline constexpr std::uint32_t kCreateBreakawayFromJob = 0x01000000;

// Starts `program` with `args`, standard input, output and error on the null device; the child's
// handles are closed at once and it is never waited for.
Result<void> spawn_program(const std::string& program, const std::vector<std::string>& args,
                           std::uint32_t flags);

struct ChildState;

// A started program whose process handle is kept, so that it can be ended and waited for. The
// handles are closed when the owner goes; that does not end the program.
class ChildProcess {
 public:
  explicit ChildProcess(std::unique_ptr<ChildState> state);
  ChildProcess(ChildProcess&&) noexcept;
  ChildProcess& operator=(ChildProcess&&) noexcept;
  ~ChildProcess();

  // TerminateProcess with the code; false when the system refuses.
  bool terminate(std::uint32_t exit_code);
  // Waits, without a time limit, until the program has ended.
  void wait();

 private:
  std::unique_ptr<ChildState> state_;
};

// CreateProcessW of `program` with `args` (quoted as Windows programs read them back), no handles
// inherited: a console program shares the caller's console.
Result<ChildProcess> start_child(const std::filesystem::path& program, const std::vector<std::string>& args);

}  // namespace talvoro::os
