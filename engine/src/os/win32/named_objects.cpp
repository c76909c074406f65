#include "os/named_objects.h"

#include <windows.h>

#include <sddl.h>

#include <vector>

#include "base/utf.h"

namespace talvoro::os {

struct NamedObjectState {
  HANDLE handle = nullptr;
};

namespace {

std::wstring wide(std::string_view s) {
  std::u16string units = utf8_to_utf16(s);
  return std::wstring(units.begin(), units.end());
}

// Built anew for each call; the descriptor itself lives on.
struct Attributes {
  SECURITY_ATTRIBUTES sa{};
  SECURITY_ATTRIBUTES* get(const SecurityDescriptor* security) {
    if (!security || !security->native) return nullptr;
    sa.nLength = sizeof sa;
    sa.lpSecurityDescriptor = security->native;
    sa.bInheritHandle = FALSE;
    return &sa;
  }
};

NamedOutcome outcome(HANDLE h) {
  NamedOutcome out;
  out.last_error = GetLastError();
  if (h) out.handle = NamedHandle(std::make_unique<NamedObjectState>(NamedObjectState{h}));
  return out;
}

}  // namespace

NamedHandle::NamedHandle() = default;
NamedHandle::NamedHandle(std::unique_ptr<NamedObjectState> state) : state_(std::move(state)) {}
NamedHandle::NamedHandle(NamedHandle&&) noexcept = default;
NamedHandle& NamedHandle::operator=(NamedHandle&& o) noexcept {
  if (this != &o) {
    if (state_ && state_->handle) CloseHandle(state_->handle);
    state_ = std::move(o.state_);
  }
  return *this;
}
NamedHandle::~NamedHandle() {
  if (state_ && state_->handle) CloseHandle(state_->handle);
}

void NamedHandle::keep_until_process_end() {
  if (state_) state_->handle = nullptr;
}

std::optional<SecurityDescriptor> security_descriptor_from_sddl(std::string_view sddl) {
  std::wstring text = wide(sddl);
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(text.c_str(), SDDL_REVISION_1, &descriptor,
                                                            nullptr))
    return std::nullopt;
  return SecurityDescriptor{std::string(sddl), descriptor};
}

NamedOutcome create_named_mutex(std::string_view name, const SecurityDescriptor* security) {
  Attributes attributes;
  std::wstring n = wide(name);
  SetLastError(0);
  return outcome(CreateMutexW(attributes.get(security), FALSE, n.c_str()));
}

NamedOutcome open_named_mutex(std::string_view name) {
  std::wstring n = wide(name);
  SetLastError(0);
  return outcome(OpenMutexW(SYNCHRONIZE, FALSE, n.c_str()));
}

NamedOutcome create_named_event(std::string_view name, const SecurityDescriptor* security) {
  Attributes attributes;
  std::wstring n = wide(name);
  SetLastError(0);
  return outcome(CreateEventW(attributes.get(security), FALSE, FALSE, n.c_str()));
}

NamedOutcome open_named_event(std::string_view name) {
  std::wstring n = wide(name);
  SetLastError(0);
  return outcome(OpenEventW(EVENT_MODIFY_STATE, FALSE, n.c_str()));
}

bool set_named_event(const NamedHandle& event) {
  return event && SetEvent(event.state()->handle);
}

std::optional<std::size_t> wait_for_any_event(std::span<const NamedHandle* const> events) {
  std::vector<HANDLE> handles;
  for (const NamedHandle* e : events) handles.push_back(e && *e ? e->state()->handle : nullptr);
  DWORD r = WaitForMultipleObjects(static_cast<DWORD>(handles.size()), handles.data(), FALSE, INFINITE);
  if (r >= WAIT_OBJECT_0 && r < WAIT_OBJECT_0 + handles.size()) return r - WAIT_OBJECT_0;
  return std::nullopt;
}

}  // namespace talvoro::os
