#include "ui/window/window_drawers.h"

#include "ui/window/page_switch.h"

namespace talvoro::ui {

WindowPages window_pages() {
  return {draw_main_window, draw_status_panel, switch_page};
}

}  // namespace talvoro::ui
