#include "voicemodel/redraw.h"

#include "ui/loop/ui_event.h"

namespace talvoro::voicemodel {

void post_redraw() {
  ui::send_ui_event(ui::UiEvent::of(ui::UiEventTag::Redraw));
}

}  // namespace talvoro::voicemodel
