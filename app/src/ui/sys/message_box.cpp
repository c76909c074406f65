#include "ui/sys/message_box.h"

#include "base/utf.h"
#include "os/message_box.h"

namespace talvoro::ui {

std::uint32_t message_box_style(MessageBoxKind kind) {
  switch (kind) {
    case MessageBoxKind::Question:
      return 0x10024;  // MB_YESNO | MB_ICONQUESTION | MB_SETFOREGROUND
    case MessageBoxKind::Information:
      return 0x10040;  // MB_OK | MB_ICONINFORMATION | MB_SETFOREGROUND
    case MessageBoxKind::Error:
      return 0x10010;  // MB_OK | MB_ICONERROR | MB_SETFOREGROUND
  }
  return 0x10040;
}

bool message_box(os::WindowHandle owner, std::string_view text, MessageBoxKind kind) {
  const int answer = os::message_box(owner, utf8_to_utf16(text), u"Talvoro", message_box_style(kind));
  return answer == os::kIdOk || answer == os::kIdYes;
}

}  // namespace talvoro::ui
