#pragma once
// The process-wide record of push-to-talk (the hold key, the current press, on and busy, the last
// command and failure), the hold keys, and the languages voice commands accept.

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "os/clock.h"
#include "voice/recording.h"

namespace talvoro::voice {

struct PressState {
  std::optional<RecordingSession> session;
  std::optional<os::SteadyTime> pressed_at;  // empty while the key is up
  bool recording = false;                    // this press's recording is still wanted
  bool panel_owned = false;                  // this press went to the answer panel, until its key-up
};

// Each field has its own lock; nobody holds two.
struct VoiceControl {
  std::mutex last_command_mutex;
  std::string last_command;
  std::mutex last_error_mutex;
  std::string last_error;
  std::mutex hold_key_mutex;
  std::uint32_t hold_key = 163;
  std::mutex press_mutex;
  PressState press_state;
  std::atomic<bool> enabled{false};
  std::atomic<bool> busy{false};
  // The keyboard hook could not be installed the last time it was tried.
  std::atomic<bool> hook_failed{false};

  std::string command();
  std::string error();
  std::uint32_t key();
};

VoiceControl& voice_control();

struct VoiceKey {
  const char* name;
  std::uint32_t vk;
};
inline constexpr std::array<VoiceKey, 6> VOICE_KEYS{{
    {"rctrl", 163},
    {"ralt", 165},
    {"rshift", 161},
    {"capslock", 20},
    {"f13", 124},
    {"pause", 19},
}};

// The code of a hold-key name compared exactly; 163 for any other text.
std::uint32_t voice_key_code(std::string_view name);

inline constexpr std::array<const char*, 27> SPEECH_LANGUAGES{
    "ru", "en", "uk", "be", "kk", "de", "fr", "es", "it", "pt", "pl", "cs", "tr", "nl",
    "sv", "fi", "lt", "lv", "et", "ka", "hy", "he", "ar", "hi", "zh", "ja", "ko"};

bool is_speech_language(std::string_view code);

// The Windows interface language as one of the speech languages; none outside them.
std::optional<std::string> system_speech_language();

}  // namespace talvoro::voice
