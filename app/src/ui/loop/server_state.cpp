#include "ui/loop/server_state.h"

#include <mutex>

namespace talvoro::mcp {

namespace {

struct Shared {
  std::mutex mutex;
  ServerState state;
};

Shared& shared() {
  static Shared& s = *new Shared;
  return s;
}

}  // namespace

ServerState server_state() {
  std::lock_guard lock(shared().mutex);
  return shared().state;
}

void set_server_state(ServerState state) {
  std::lock_guard lock(shared().mutex);
  shared().state = std::move(state);
}

}  // namespace talvoro::mcp
