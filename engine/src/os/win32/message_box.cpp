#include "os/message_box.h"

#include <windows.h>

#include <string>

namespace talvoro::os {

int message_box(WindowHandle owner, std::u16string_view text, std::u16string_view caption,
                std::uint32_t style) {
  const std::wstring t(text.begin(), text.end());
  const std::wstring c(caption.begin(), caption.end());
  return MessageBoxW(reinterpret_cast<HWND>(owner.value), t.c_str(), c.c_str(), style);
}

}  // namespace talvoro::os
