#include "act/behind.h"

#include <chrono>

#include "os/input.h"
#include "targets/guards.h"
#include "wm/transparency.h"
#include "wm/z_order.h"

namespace talvoro::act {

namespace {

using std::chrono::milliseconds;

constexpr auto kPoll = milliseconds(10);
constexpr auto kForegroundWatch = milliseconds(150);
constexpr auto kGiveBack = milliseconds(300);

}  // namespace

tools::StepOutcome run_behind(map::Engine& engine, map::WindowHandle target, map::WindowHandle fg,
                              const std::function<tools::StepOutcome()>& attempt) {
  os::WindowHandle window(target);
  bool was_minimized = os::is_iconic(window);
  wm::ScopedTransparency hidden(window);
  tools::StepOutcome outcome = attempt();

  // Store applications change the foreground asynchronously; waiting would only delay them.
  auto watch =
      engine.ports.window_class(target) == "ApplicationFrameWindow" ? milliseconds(0) : kForegroundWatch;
  os::SteadyTime until = os::clock().now() + watch;
  while (os::clock().now() < until && engine.ports.foreground_top_window() == fg)
    os::clock().sleep_for(kPoll);
  if (engine.ports.foreground_top_window() != fg && engine.ports.is_window(fg) &&
      !is_blocked_window(engine, fg)) {
    wm::bring_to_front(os::WindowHandle(fg));
    os::SteadyTime give_back = os::clock().now() + kGiveBack;
    while (engine.ports.foreground_top_window() != fg && os::clock().now() < give_back)
      os::clock().sleep_for(kPoll);
  }
  if (was_minimized && !os::is_iconic(window)) os::show_window(window, os::ShowCommand::ShowMinNoActive);
  hidden.restore();
  return outcome;
}

}  // namespace talvoro::act
