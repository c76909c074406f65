#include "activity/last_client.h"

#include <mutex>

#include "base/quoting.h"

namespace talvoro::activity {

namespace {

struct LastClientSlot {
  std::mutex mutex;
  std::optional<LastClient> value;
};

LastClientSlot& slot() {
  static LastClientSlot& s = *new LastClientSlot;
  return s;
}

}  // namespace

void note_last_client(const std::string& name) {
  auto now = os::clock().now();
  LastClientSlot& s = slot();
  std::lock_guard lock(s.mutex);
  if (!s.value) s.value = LastClient{};
  if (!name.empty()) s.value->name = echo_cut(name);
  s.value->instant = now;
}

std::optional<LastClient> last_client() {
  LastClientSlot& s = slot();
  std::lock_guard lock(s.mutex);
  return s.value;
}

}  // namespace talvoro::activity
