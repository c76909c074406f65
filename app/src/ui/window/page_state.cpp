#include "ui/window/page_state.h"

namespace talvoro::ui {

void switch_page(WindowPageState& state, std::uint8_t page) {
  state.page = page;
}

}  // namespace talvoro::ui
