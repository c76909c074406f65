#include "act/drag_scroll.h"

#include <chrono>
#include <cmath>
#include <cstdlib>

#include "config/presence_switch.h"
#include "inputs/input_guard.h"
#include "inputs/real_input.h"
#include "os/clock.h"
#include "os/input.h"

namespace talvoro::act {

namespace {

using std::chrono::milliseconds;
using std::chrono::nanoseconds;
using tools::StepOutcome;

constexpr int kDragSteps = 36;
constexpr auto kDragStep = nanoseconds(8'333'333);
constexpr auto kDragPause = milliseconds(30);
constexpr auto kNotchPause = milliseconds(8);
constexpr auto kAfterPlacing = milliseconds(10);
constexpr std::uint32_t kWheelDelta = 120;
constexpr std::uint32_t kHWheel = 0x1000;

std::optional<StepOutcome> refused(const Result<void>& r) {
  if (r) return std::nullopt;
  return StepOutcome::failed(r.error().text());
}

Result<void> mouse_event(std::uint32_t flags, std::uint32_t data = 0) {
  os::Input event = os::MouseInput{0, 0, data, flags, 0, 0};
  return inputs::send_inputs({&event, 1});
}

std::int32_t step_coordinate(std::int32_t from, std::int32_t to, int i) {
  double v = static_cast<double>(i) / kDragSteps * (static_cast<double>(to) - from) + from;
  if (v >= 2147483647.0) return INT32_MAX;
  if (v <= -2147483648.0) return INT32_MIN;
  return static_cast<std::int32_t>(v);
}

}  // namespace

std::optional<StepOutcome> drag_real_input(const std::string& button, os::Point from, os::Point to) {
  if (auto e = refused(inputs::check_not_failsafe_corner(to))) return e;
  inputs::InputLock lock = inputs::lock_real_input();
  if (auto e = refused(inputs::move_cursor_guarded(from.x, from.y))) return e;
  // The button goes down at the start and the drop lands on the end: a blocked application's
  // window, or this program's own, at either is refused.
  if (auto e = refused(inputs::check_point_allowed(from))) return e;
  if (auto e = refused(inputs::check_point_allowed(to))) return e;
  os::clock().sleep_for(kDragPause);
  auto pair = inputs::parse_mouse_button(button);
  if (!pair) return StepOutcome::failed(pair.error().text());
  if (auto e = refused(mouse_event(pair->press))) return e;
  std::optional<StepOutcome> stopped;
  for (int i = 1; i <= kDragSteps && !stopped; ++i) {
    if (emergency_stopped()) {
      stopped = StepOutcome::failed("Aborted: stopped by the user (Ctrl+Esc)");
      break;
    }
    if (inputs::call_cancelled()) {
      stopped = StepOutcome::failed("Aborted: " + std::string(inputs::kCancelledText));
      break;
    }
    (void)os::set_cursor_pos({step_coordinate(from.x, to.x, i), step_coordinate(from.y, to.y, i)});
    stopped = refused(mouse_event(os::mouse_flag::kMove));
    if (!stopped) os::clock().sleep_for(kDragStep);
  }
  if (!stopped) os::clock().sleep_for(kDragPause);
  // The button goes up after a stop or a refused move as well.
  std::optional<StepOutcome> released = refused(mouse_event(pair->release));
  return stopped ? stopped : released;
}

std::optional<StepOutcome> scroll_real_input(std::int32_t amount, std::optional<os::Point> point,
                                             bool horizontal) {
  inputs::InputLock lock = inputs::lock_real_input();
  // The wheel turns whatever lies under the cursor: that window is checked as a point is.
  auto under_cursor = [] {
    if (auto allowed = inputs::check_input_allowed(); !allowed) return allowed;
    return inputs::check_point_allowed(os::cursor_pos().value_or(os::Point{0, 0}));
  };
  if (point) {
    if (auto e = refused(inputs::move_cursor_guarded(point->x, point->y))) return e;
    os::clock().sleep_for(kAfterPlacing);
  } else if (auto e = refused(under_cursor())) {
    return e;
  }
  const std::uint64_t notches = static_cast<std::uint64_t>(std::llabs(static_cast<long long>(amount)));
  const std::uint32_t data =
      amount > 0 ? kWheelDelta : static_cast<std::uint32_t>(-static_cast<std::int32_t>(kWheelDelta));
  for (std::uint64_t i = 0; i < notches; ++i) {
    if (auto e = refused(under_cursor())) return e;
    if (auto e = refused(mouse_event(horizontal ? kHWheel : os::mouse_flag::kWheel, data))) return e;
    os::clock().sleep_for(kNotchPause);
  }
  return std::nullopt;
}

}  // namespace talvoro::act
