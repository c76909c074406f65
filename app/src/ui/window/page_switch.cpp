#include "ui/window/page_switch.h"

#include "clients/key_renewal.h"
#include "ui/window/settings_page_data.h"
#include "voice/microphones.h"

namespace talvoro::ui {

void switch_page(WindowPageState& state, std::uint8_t page) {
  state.page = page;
  switch (page) {
    case kPageScreenMap:
      state.map_seq_shown.reset();
      break;
    case kPageConnection:
      clients::reload_connection_data(state);
      break;
    case kPageSettings:
      load_settings_form(state);
      state.microphones = voice::microphone_names();
      break;
    default:
      break;
  }
}

}  // namespace talvoro::ui
