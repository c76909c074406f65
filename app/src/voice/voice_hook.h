#pragma once
// The push-to-talk key: one low-level keyboard hook for the whole desktop on "voice-hotkey", whose
// procedure turns holding the voice key into a recording and releasing it into a recognition, or
// into nothing for a short press or a keyboard shortcut. It never swallows or changes a key.

#include <cstdint>
#include <functional>

#include "os/hooks.h"
#include "voice/seam.h"
#include "voicemodel/worker_threads.h"

namespace talvoro::voice {

inline constexpr double kShortestPress = 0.35;  // seconds

// Starts "voice-hotkey" unless it runs; a hook that failed to install lets the next call try again.
void start_voice_hook_thread();
// Ends "voice-hotkey" and takes its hook out, for a test that must leave none behind; the next
// start installs it anew.
void stop_voice_hook_thread();
// The procedure; always passes the event on.
os::HookVerdict voice_key_hook(std::int32_t code, std::uint32_t message, const os::KeyboardHookEvent& e);

// The threads one press starts ("voice-finish" and the unnamed ones), so that a caller can wait.
voicemodel::WorkerThreads& voice_threads();

// What a press starts on a thread of its own: `show_listening`, `cancel_recording` (unnamed) and
// `finish_voice` ("voice-finish").
enum class VoiceTask : std::uint8_t { Listen, Cancel, Finish };
using VoiceTaskStarter = std::function<bool(VoiceTask, std::function<void()>)>;

// Tests take the tasks the hook starts for the life of the guard, to run them when they choose.
Seam<VoiceTaskStarter>& voice_task_starter();
class ScopedVoiceTaskStarter : public Seam<VoiceTaskStarter>::Scoped {
 public:
  explicit ScopedVoiceTaskStarter(VoiceTaskStarter s) : Scoped(voice_task_starter(), std::move(s)) {}
};

}  // namespace talvoro::voice
