#include "overlay/highlight_tool.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <system_error>
#include <thread>

#include <fmt/core.h>

#include "base/unicode.h"
#include "base/utf.h"
#include "config/presence_switch.h"
#include "config/switches.h"
#include "inputs/input_guard.h"
#include "os/input.h"
#include "os/thread.h"
#include "os/windows.h"
#include "overlay/cursor_wiggle.h"
#include "overlay/overlay_service.h"
#include "read/region_text.h"
#include "targets/guards.h"
#include "targets/target.h"

namespace talvoro::overlay {

namespace {

using namespace std::chrono_literals;
using tools::StepOutcome;

constexpr std::size_t kLabelChars = 80;
constexpr int kWiggleSteps = 24;
constexpr std::chrono::nanoseconds kWiggleStep{22'916'667};

std::int32_t saturate(double v) {
  if (std::isnan(v)) return 0;
  if (v >= 2147483647.0) return INT32_MAX;
  if (v <= -2147483648.0) return INT32_MIN;
  return static_cast<std::int32_t>(v);
}

StepOutcome blocked_application() {
  return StepOutcome::failed("PermissionError: blocked application");
}

os::Rect rect_of(const map::LiveElement& e) {
  return {e.rect.left, e.rect.top, e.rect.right, e.rect.bottom};
}

// The square of half side h around a point, its sides kept within 32 bits.
os::Rect square(std::int32_t x, std::int32_t y, std::int32_t h) {
  auto at = [](std::int64_t v) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
  };
  return {at(std::int64_t{x} - h), at(std::int64_t{y} - h), at(std::int64_t{x} + h), at(std::int64_t{y} + h)};
}

}  // namespace

StepOutcome show_highlight(map::Engine& engine, const tools::HighlightArgs& args) {
  const std::int32_t w = os::system_metric(os::SystemMetric::CxScreen);
  const std::int32_t half = w <= 1920 ? 24 : saturate(w / 1920.0 * 24);
  const std::int32_t amplitude = w <= 1920 ? 22 : saturate(w / 1920.0 * 22);

  std::vector<os::Rect> rects;
  std::string match_note;
  if (args.target && !args.target->empty()) {
    std::string_view target = *args.target;
    for (std::size_t start = 0;;) {
      std::size_t comma = target.find(',', start);
      std::string_view id =
          trim(target.substr(start, comma == std::string_view::npos ? comma : comma - start));
      if (!id.empty()) {
        auto element = act::find_element_by_id(engine, id);
        if (!element) return element.error();
        if (act::is_blocked_window(engine, element->window)) return blocked_application();
        rects.push_back(rect_of(*element));
      }
      if (comma == std::string_view::npos) break;
      start = comma + 1;
    }
    if (rects.empty()) return StepOutcome::failed("IndexError: list index out of range");
  } else if (args.query && !args.query->empty()) {
    auto match = act::resolve_query(engine, *args.query, args.wait, {});
    if (!match) return match.error();
    if (act::is_blocked_window(engine, match->best.window)) return blocked_application();
    rects.push_back(rect_of(match->best));
    match_note = act::describe_match(engine, match->best, match->others);
  } else if (auto region = read::parse_region(args.region); !region) {
    return StepOutcome::failed(region.error());
  } else if (*region) {
    const read::Region& r = **region;
    rects.push_back(
        {*act::to_i32(r.left), *act::to_i32(r.top), *act::to_i32(r.right), *act::to_i32(r.bottom)});
  } else if (args.x && args.y) {
    rects.push_back(square(*act::to_i32(args.x), *act::to_i32(args.y), half));
  } else {
    return StepOutcome::failed(
        "ValueError: give target (element id[s]), query (text to find), region or x,y");
  }

  // A frame is as large as its rectangle: each is cut to the screen before anything is drawn.
  const os::Rect vs = virtual_screen_rect();
  for (os::Rect& r : rects) {
    std::optional<os::Rect> inside = clamp_to_screen(r, vs);
    if (!inside) return StepOutcome::failed("ValueError: the highlight lies outside the screen");
    r = *inside;
  }

  const os::Rect& first = rects.front();
  const std::int32_t cx = static_cast<std::int32_t>(
      (std::int64_t{std::max(first.left, vs.left)} + std::min(first.right, vs.right)) >> 1);
  const std::int32_t cy = static_cast<std::int32_t>(
      (std::int64_t{std::max(first.top, vs.top)} + std::min(first.bottom, vs.bottom)) >> 1);
  if (os::WindowHandle under = os::window_from_point({cx, cy})) {
    os::WindowHandle root = os::ancestor(under, os::AncestorKind::Root);
    if (root && act::is_blocked_window(engine, root.value)) return blocked_application();
  }

  // The mouse goes there only when it may: the failsafe corner is the user's.
  if (args.move_mouse && !act::check_read_only() && !is_paused())
    if (auto corner = inputs::check_not_failsafe_corner({cx, cy}); !corner)
      return StepOutcome::failed(corner.error().text());

  // A wiggle still running from a call before would move the mouse under the new frames and arm
  // them early, so that they went at once: it ends first.
  stop_cursor_wiggle();
  start_overlay_thread();
  std::optional<std::string> label;
  if (args.label) {
    std::string cut(utf8_prefix(*args.label, kLabelChars));
    if (!cut.empty()) label = std::move(cut);
  }
  double t = args.timeout;
  if (!(t >= 2)) t = 2;
  if (t > 600) t = 600;
  const std::size_t n = rects.size();
  auto reply = send_show(std::move(rects), std::move(label), t);
  (void)reply.wait_for(1s);

  std::string note;
  if (!args.move_mouse) {
    reset_cursor_baseline();
    note = "; mouse left where it was";
  } else if (act::check_read_only()) {
    reset_cursor_baseline();
    note = "; mouse not moved (talvoro is in vision-only mode)";
  } else if (is_paused()) {
    // The frames show the user something; the mouse is the user's while the agent is paused.
    reset_cursor_baseline();
    note = "; mouse not moved (talvoro is paused by the user)";
  } else {
    if (auto allowed = inputs::check_input_allowed(); !allowed)
      return StepOutcome::failed(allowed.error().text());
    try {
      register_cursor_wiggle(std::thread([cx, cy, amplitude] {
        os::set_current_thread_name("attention");
        cursor_wiggle(cx, cy, amplitude);
      }));
    } catch (const std::system_error& e) {
      return StepOutcome::failed(e.code().message());
    }
    note = "; mouse moved there and wiggled";
  }

  std::string line = fmt::format(
      "highlighted {} area{} at @{},{}{}. It disappears when the user moves the mouse or after {}s.", n,
      n == 1 ? "" : "s", cx, cy, note, static_cast<long long>(std::nearbyint(t)));
  return StepOutcome::done(match_note.empty() ? line : match_note + "\n" + line);
}

void cursor_wiggle(std::int32_t x, std::int32_t y, std::int32_t a) {
  if (inputs::move_cursor_guarded(x, y)) {
    for (int i = 1; i <= kWiggleSteps; ++i) {
      if (emergency_stopped() || is_paused()) break;
      const double g = 4.0 * i / kWiggleSteps, d = 1.0 - static_cast<double>(i) / kWiggleSteps;
      const double px = x + std::sin(2 * std::numbers::pi * g) * d * a;
      const double py = y + std::sin(4 * std::numbers::pi * g) * d * 0.35 * a;
      // A swing near the corner stops short of it, so that the failsafe never trips by itself.
      const os::Point at{saturate(px), saturate(py)};
      if (!inputs::in_failsafe_corner(at)) (void)os::set_cursor_pos(at);
      os::clock().sleep_for(kWiggleStep);
    }
    (void)os::set_cursor_pos({x, y});
  }
  start_overlay_thread();
  reset_cursor_baseline();
}

}  // namespace talvoro::overlay
