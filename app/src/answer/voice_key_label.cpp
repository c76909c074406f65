#include "answer/voice_key_label.h"

#include "i18n/tr.h"

namespace talvoro::voice {

std::string voice_key_label(std::string_view name) {
  if (name == "f13") return "F13";
  if (name == "ralt") return i18n::tr("правый Alt");
  if (name == "rctrl") return i18n::tr("правый Ctrl");
  if (name == "pause") return "Pause";
  if (name == "rshift") return i18n::tr("правый Shift");
  if (name == "capslock") return "Caps Lock";
  return std::string(name);
}

}  // namespace talvoro::voice
