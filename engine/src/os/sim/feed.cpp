#include "os/sim/feed.h"

#include <chrono>
#include <fstream>
#include <mutex>
#include <thread>

#include <nlohmann/json.hpp>

#include "os/clock.h"
#include "os/hooks.h"
#include "os/sim/hooks.h"
#include "os/thread.h"

namespace talvoro::os::sim {

namespace {

using namespace std::chrono_literals;

std::optional<std::int32_t> coordinate(const nlohmann::json& e, const char* key) {
  auto it = e.find(key);
  if (it == e.end() || !it->is_number_integer()) return std::nullopt;
  return static_cast<std::int32_t>(it->get<std::int64_t>());
}

[[noreturn]] void follow(std::string path) {
  set_current_thread_name("sim-feed");
  std::streamoff done = 0;
  std::string pending;
  for (;;) {
    std::ifstream in(path, std::ios::binary);
    if (in) {
      in.seekg(done);
      std::string chunk((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      done += static_cast<std::streamoff>(chunk.size());
      pending += chunk;
      for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
        feed_line(std::string_view(pending).substr(0, end));
        pending.erase(0, end + 1);
      }
    }
    clock().sleep_for(10ms);
  }
}

}  // namespace

bool feed_line(std::string_view line) {
  nlohmann::json e = nlohmann::json::parse(line, nullptr, false);
  if (!e.is_object()) return false;
  const bool injected = e.value("injected", false) == true;
  if (auto key = e.find("key"); key != e.end() && key->is_number_unsigned()) {
    feed_key(key->get<std::uint32_t>(), e.value("down", true), injected);
    return true;
  }
  auto mouse = e.find("mouse");
  auto x = coordinate(e, "x"), y = coordinate(e, "y");
  if (mouse == e.end() || !mouse->is_string() || !x || !y) return false;
  namespace m = hook_message;
  static const std::pair<std::string_view, std::uint32_t> kinds[] = {
      {"move", m::kMouseMove},         {"left_down", m::kLButtonDown}, {"left_up", m::kLButtonUp},
      {"right_down", m::kRButtonDown}, {"right_up", m::kRButtonUp},    {"middle_down", m::kMButtonDown},
      {"middle_up", m::kMButtonUp},    {"x_down", m::kXButtonDown},    {"x_up", m::kXButtonUp},
      {"wheel", m::kMouseWheel},       {"hwheel", m::kMouseHWheel},
  };
  const std::string kind = mouse->get<std::string>();
  std::uint32_t message = 0;
  for (const auto& [name, value] : kinds)
    if (kind == name) message = value;
  if (message == 0) return false;
  // The wheels carry their signed delta in the high word, the X buttons their number.
  std::uint32_t data = 0;
  if (message == m::kMouseWheel || message == m::kMouseHWheel) {
    auto delta = coordinate(e, "delta");
    if (!delta) return false;
    data = static_cast<std::uint32_t>(static_cast<std::uint16_t>(static_cast<std::int16_t>(*delta))) << 16;
  } else if (message == m::kXButtonDown || message == m::kXButtonUp) {
    data = static_cast<std::uint32_t>(coordinate(e, "button").value_or(1) == 2 ? 2 : 1) << 16;
  }
  feed_mouse(message, Point{*x, *y}, injected, data);
  return true;
}

void start_feed(const std::string& path) {
  static std::once_flag once;
  std::call_once(once, [&] {
    // Runs until the process ends.
    keep_thread(std::thread(follow, path));
  });
}

}  // namespace talvoro::os::sim
