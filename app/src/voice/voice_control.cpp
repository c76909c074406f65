#include "voice/voice_control.h"

#include <algorithm>

#include "os/locale.h"

namespace talvoro::voice {

std::string VoiceControl::command() {
  std::lock_guard lock(last_command_mutex);
  return last_command;
}

std::string VoiceControl::error() {
  std::lock_guard lock(last_error_mutex);
  return last_error;
}

std::uint32_t VoiceControl::key() {
  std::lock_guard lock(hold_key_mutex);
  return hold_key;
}

VoiceControl& voice_control() {
  static VoiceControl& c = *new VoiceControl;
  return c;
}

std::uint32_t voice_key_code(std::string_view name) {
  for (const VoiceKey& k : VOICE_KEYS)
    if (name == k.name) return k.vk;
  return 163;
}

bool is_speech_language(std::string_view code) {
  return std::any_of(SPEECH_LANGUAGES.begin(), SPEECH_LANGUAGES.end(),
                     [&](const char* c) { return code == c; });
}

std::optional<std::string> system_speech_language() {
  std::string name = os::locale_name_of_language(os::user_default_ui_language());
  name = name.substr(0, name.find('-'));
  std::transform(name.begin(), name.end(), name.begin(),
                 [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
  if (!is_speech_language(name)) return std::nullopt;
  return name;
}

}  // namespace talvoro::voice
