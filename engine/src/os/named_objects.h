#pragma once
// Named kernel objects that the processes of one logon session share: a mutex whose open handle is
// a claim, and auto-reset events that one process sets and another waits on.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace talvoro::os {

inline constexpr std::uint32_t kErrorFileNotFound = 2;
inline constexpr std::uint32_t kErrorAccessDenied = 5;
inline constexpr std::uint32_t kErrorInvalidHandle = 6;
inline constexpr std::uint32_t kErrorAlreadyExists = 183;

// A security descriptor converted from its SDDL text. The converted memory is never freed: the
// objects made with it may live as long as the process.
struct SecurityDescriptor {
  std::string sddl;
  void* native = nullptr;
};

// ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1); none when the
// system refuses the text.
std::optional<SecurityDescriptor> security_descriptor_from_sddl(std::string_view sddl);

struct NamedObjectState;

// An open handle to a named object, closed when its owner goes away.
class NamedHandle {
 public:
  NamedHandle();
  explicit NamedHandle(std::unique_ptr<NamedObjectState> state);
  NamedHandle(NamedHandle&&) noexcept;
  NamedHandle& operator=(NamedHandle&&) noexcept;
  ~NamedHandle();

  explicit operator bool() const { return state_ != nullptr; }
  const NamedObjectState* state() const { return state_.get(); }
  // Leaves the handle open until the process ends (the claim of a mutex).
  void keep_until_process_end();

 private:
  std::unique_ptr<NamedObjectState> state_;
};

// What a create or open call gave: the handle (empty on failure) and the thread's last error
// right after the call (ERROR_ALREADY_EXISTS after a create that opened an existing object).
struct NamedOutcome {
  NamedHandle handle;
  std::uint32_t last_error = 0;
};

// CreateMutexW(security or none, no initial owner, name).
NamedOutcome create_named_mutex(std::string_view name, const SecurityDescriptor* security);
// OpenMutexW(SYNCHRONIZE, FALSE, name).
NamedOutcome open_named_mutex(std::string_view name);
// CreateEventW(security or none, auto-reset, initially not set, name).
NamedOutcome create_named_event(std::string_view name, const SecurityDescriptor* security);
// OpenEventW(EVENT_MODIFY_STATE, FALSE, name).
NamedOutcome open_named_event(std::string_view name);
// SetEvent.
bool set_named_event(const NamedHandle& event);

// WaitForMultipleObjects over the events, any one of them, no time limit: the index of the one
// that was set (the lowest when several are; the wait resets it), none when the wait fails.
std::optional<std::size_t> wait_for_any_event(std::span<const NamedHandle* const> events);

}  // namespace talvoro::os
