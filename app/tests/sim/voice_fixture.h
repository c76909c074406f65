#pragma once
// Voice commands on the stand-in desktop: a data folder with voice settings, a scripted microphone,
// a scripted recognizer, an AI chat window with an input field, and the chat jobs run on the
// sending thread in the "uia" worker's place. The tasks a key press starts are kept, not run, until
// the test runs them.

#include <functional>
#include <string>
#include <vector>

#include "../../../engine/tests/temp_folder.h"
#include "act_fixture.h"
#include "map/engine_state.h"
#include "os/sim/audio.h"
#include "os/sim/hooks.h"
#include "os/sim/input_journal.h"
#include "os/sim/ui.h"
#include "voice/recognition.h"
#include "voice/voice_control.h"
#include "voice/voice_hook.h"

namespace talvoro::voice::testing {

using act::testing::SimElementPtr;
using map::WindowHandle;

// One second of a 440 Hz tone (amplitude 0.5) between half-seconds of silence, at 16 kHz.
std::vector<float> spoken_tone(float amplitude = 0.5f, double seconds = 1.0);

class VoiceTest : public act::testing::ActTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  void settings(std::string_view json);
  void microphone(std::vector<float> samples, std::uint32_t rate = 16000);
  // Until the recorder has taken all of the microphone's sound, or has given up.
  void wait_for_sound(RecordingSession& s);
  // The recognizer answers this text in this language; calls are counted.
  void recognizes(std::string text, std::optional<std::string> language = "en");

  // A window of an AI client with one wide input field (value pattern) and a send button.
  WindowHandle chat_app(const std::string& title, const std::string& exe, os::Rect rect);
  SimElementPtr field_of(WindowHandle w);

  os::HookVerdict key(std::uint32_t vk, bool down, bool injected = false);
  // Runs the kept tasks of that kind (all when none), in order, on this thread.
  int run_tasks(std::optional<VoiceTask> kind = std::nullopt);
  std::vector<VoiceTask> task_kinds() const;

  // What reached the keyboard as real input, "shift+insert" and "enter" style.
  std::vector<std::string> keys_pressed();

  WindowHandle chat = 0;
  std::vector<std::pair<std::optional<std::string>, std::size_t>> recognitions;  // language, samples
  std::string recognized_text;
  std::optional<std::string> recognized_language;
  std::optional<std::string> recognition_failure;

 private:
  std::optional<talvoro::testing::TempAppData> app_data_;
  std::size_t microphone_values_ = 0;
  std::vector<std::pair<VoiceTask, std::function<void()>>> tasks_;
  std::optional<ScopedVoiceTaskStarter> starter_;
  std::optional<ScopedSpeechRecognizer> recognizer_;
  std::function<bool(uia::UiaJob)> global_jobs_;
};

}  // namespace talvoro::voice::testing
