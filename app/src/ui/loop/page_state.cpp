#include "ui/loop/page_state.h"

namespace talvoro::ui {

WindowPageState new_window_page_state() {
  // The form's read asks the Task Scheduler: only the Settings page's entry pays for it.
  return WindowPageState{};
}

}  // namespace talvoro::ui
