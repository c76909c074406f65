#include "os/sim/named_objects.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>

#include <fmt/format.h>

#include "os/named_objects.h"
#include "os/sim/fd.h"
#include "os/sim/shell.h"

namespace talvoro::os {

struct NamedObjectState {
  int fd = -1;  // holds the shared lock that keeps the object alive
  std::filesystem::path file;
  std::string kind;
};

namespace {

constexpr std::string_view kMutex = "mutex";
constexpr std::string_view kEvent = "event";

struct StagedState {
  std::mutex mutex;
  std::set<std::string> denied;
  bool sddl_fails = false;
};

StagedState& staged() {
  static StagedState& s = *new StagedState;
  return s;
}

bool denied(std::string_view name) {
  std::lock_guard lock(staged().mutex);
  return staged().denied.count(std::string(name)) > 0;
}

using sim::Fd;

// The object's file name: letters, digits, "_", "-" and "." as they are, every other byte as %XX.
std::string file_key(std::string_view name) {
  std::string key;
  for (unsigned char c : name) {
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                 c == '-' || (c == '.' && !key.empty());
    key += plain ? std::string(1, static_cast<char>(c)) : fmt::format("%{:02X}", c);
  }
  return key;
}

std::filesystem::path object_file(std::string_view name) {
  return sim::named_objects_folder() / file_key(name);
}

std::filesystem::path marker_of(const std::filesystem::path& file) {
  return file.string() + ".set";
}

// Some handle holds the object: its file's shared lock keeps an exclusive one out.
bool alive(const std::filesystem::path& file) {
  Fd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return false;
  if (::flock(fd.get(), LOCK_EX | LOCK_NB) == 0) return false;
  return errno == EWOULDBLOCK;
}

// "kind\nsddl".
std::pair<std::string, std::string> read_object(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::string kind, sddl;
  std::getline(in, kind);
  std::getline(in, sddl);
  return {kind, sddl};
}

// Creations and opens of one root take turns, so that a test for life and the claim that follows
// are one step.
class Guard {
 public:
  Guard() {
    std::error_code ec;
    std::filesystem::create_directories(sim::named_objects_folder(), ec);
    fd_ = ::open((sim::named_objects_folder() / ".guard").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd_ >= 0) ::flock(fd_, LOCK_EX);
  }
  ~Guard() {
    if (fd_ >= 0) ::close(fd_);
  }
  Guard(const Guard&) = delete;
  Guard& operator=(const Guard&) = delete;

 private:
  int fd_ = -1;
};

NamedOutcome failure(std::uint32_t code) {
  NamedOutcome out;
  out.last_error = code;
  return out;
}

NamedOutcome hold(const std::filesystem::path& file, std::string_view kind, std::uint32_t last_error) {
  Fd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0 || ::flock(fd.get(), LOCK_SH) != 0) return failure(kErrorInvalidHandle);
  NamedOutcome out;
  out.handle = NamedHandle(
      std::make_unique<NamedObjectState>(NamedObjectState{fd.release(), file, std::string(kind)}));
  out.last_error = last_error;
  return out;
}

NamedOutcome create_object(std::string_view name, std::string_view kind, const SecurityDescriptor* security) {
  Guard guard;
  const std::filesystem::path file = object_file(name);
  if (alive(file)) {
    if (denied(name)) return failure(kErrorAccessDenied);
    if (read_object(file).first != kind) return failure(kErrorInvalidHandle);
    return hold(file, kind, kErrorAlreadyExists);
  }
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << kind << '\n' << (security ? security->sddl : std::string()) << '\n';
    if (!out.flush()) return failure(kErrorAccessDenied);
  }
  std::error_code ec;
  std::filesystem::remove(marker_of(file), ec);
  return hold(file, kind, 0);
}

NamedOutcome open_object(std::string_view name, std::string_view kind) {
  Guard guard;
  const std::filesystem::path file = object_file(name);
  if (!alive(file)) return failure(kErrorFileNotFound);
  if (denied(name)) return failure(kErrorAccessDenied);
  if (read_object(file).first != kind) return failure(kErrorInvalidHandle);
  return hold(file, kind, 0);
}

}  // namespace

namespace sim {

std::filesystem::path named_objects_folder() {
  if (auto root = shell_root()) return *root / "named";
  return std::filesystem::temp_directory_path() / fmt::format("talvoro-sim-{}", ::getuid()) / "named";
}

std::optional<std::string> named_object_security(std::string_view name) {
  const std::filesystem::path file = object_file(name);
  if (!alive(file)) return std::nullopt;
  return read_object(file).second;
}

bool named_event_is_set(std::string_view name) {
  std::error_code ec;
  return std::filesystem::exists(marker_of(object_file(name)), ec);
}

void set_named_access_denied(std::string_view name, bool on) {
  std::lock_guard lock(staged().mutex);
  if (on)
    staged().denied.insert(std::string(name));
  else
    staged().denied.erase(std::string(name));
}

void set_sddl_conversion_fails(bool fails) {
  std::lock_guard lock(staged().mutex);
  staged().sddl_fails = fails;
}

void reset_named_objects() {
  std::lock_guard lock(staged().mutex);
  staged().denied.clear();
  staged().sddl_fails = false;
}

}  // namespace sim

NamedHandle::NamedHandle() = default;
NamedHandle::NamedHandle(std::unique_ptr<NamedObjectState> state) : state_(std::move(state)) {}
NamedHandle::NamedHandle(NamedHandle&&) noexcept = default;
NamedHandle& NamedHandle::operator=(NamedHandle&& o) noexcept {
  if (this != &o) {
    if (state_ && state_->fd >= 0) ::close(state_->fd);
    state_ = std::move(o.state_);
  }
  return *this;
}
NamedHandle::~NamedHandle() {
  if (state_ && state_->fd >= 0) ::close(state_->fd);
}

void NamedHandle::keep_until_process_end() {
  if (state_) state_->fd = -1;
}

std::optional<SecurityDescriptor> security_descriptor_from_sddl(std::string_view sddl) {
  std::lock_guard lock(staged().mutex);
  if (staged().sddl_fails || sddl.empty()) return std::nullopt;
  return SecurityDescriptor{std::string(sddl), nullptr};
}

NamedOutcome create_named_mutex(std::string_view name, const SecurityDescriptor* security) {
  return create_object(name, kMutex, security);
}

NamedOutcome open_named_mutex(std::string_view name) {
  return open_object(name, kMutex);
}

NamedOutcome create_named_event(std::string_view name, const SecurityDescriptor* security) {
  return create_object(name, kEvent, security);
}

NamedOutcome open_named_event(std::string_view name) {
  return open_object(name, kEvent);
}

bool set_named_event(const NamedHandle& event) {
  if (!event || event.state()->kind != kEvent) return false;
  Fd fd(::open(marker_of(event.state()->file).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
  return fd.get() >= 0;
}

std::optional<std::size_t> wait_for_any_event(std::span<const NamedHandle* const> events) {
  if (events.empty()) return std::nullopt;
  for (const NamedHandle* e : events)
    if (!e || !*e || e->state()->kind != kEvent) return std::nullopt;
  Fd watch(::inotify_init1(IN_CLOEXEC));
  if (watch.get() < 0) return std::nullopt;
  // Watched before the first look, so a marker made in between still wakes the wait.
  for (const NamedHandle* e : events)
    if (::inotify_add_watch(watch.get(), e->state()->file.parent_path().c_str(), IN_CREATE | IN_MOVED_TO) < 0)
      return std::nullopt;
  for (;;) {
    // Taking the marker away is the reset: of two waiters only one gets it.
    for (std::size_t i = 0; i < events.size(); ++i)
      if (::unlink(marker_of(events[i]->state()->file).c_str()) == 0) return i;
    char buffer[4096];
    if (::read(watch.get(), buffer, sizeof buffer) < 0 && errno != EINTR) return std::nullopt;
  }
}

}  // namespace talvoro::os
