#include "ui/window/page_workers.h"

#include "config/switches.h"
#include "map/freshness.h"
#include "ui/loop/ui_event.h"
#include "ui/sys/message_box.h"

namespace talvoro::ui {

void confirm_then_run(std::string question, std::optional<os::WindowHandle> owner,
                      std::function<void(UiApp&)> action) {
  start_short_thread([question = std::move(question), owner, action = std::move(action)]() mutable {
    if (message_box(owner.value_or(os::WindowHandle{}), question, MessageBoxKind::Question))
      send_ui_event(UiEvent::run(std::move(action)));
  });
}

void rescan_now(map::Engine* engine) {
  if (is_paused()) return;
  map::refresh_map_if_stale(engine ? *engine : map::engine(), false, true, std::nullopt);
}

void rescan_and_redraw(map::Engine* engine) {
  rescan_now(engine);
  send_ui_event(UiEvent::of(UiEventTag::Redraw));
}

}  // namespace talvoro::ui
