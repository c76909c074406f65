#pragma once
// What happens around and after a press of the voice key: the "listen" text on the pill, the quiet
// end of a cancelled press, and on "voice-finish" the recognition, the choice of the target window
// and the delivery, with the outcome on the pill and in the voice control record.

#include <functional>
#include <optional>
#include <span>
#include <string>

#include "base/error.h"
#include "os/windows.h"
#include "voice/recording.h"
#include "voice/seam.h"
#include "whisper/decode.h"

namespace talvoro::voice {

void show_listening();
void cancel_recording(std::optional<RecordingSession> session);
void finish_voice(std::optional<RecordingSession> session, os::WindowHandle window);
tl::expected<void, std::string> recognize_and_send(std::optional<RecordingSession> session,
                                                   os::WindowHandle window);

using SpeechRecognizer = std::function<tl::expected<whisper::Transcript, std::string>(
    std::span<const float>, const std::optional<std::string>&)>;
// The model's own recognition, waiting for the load (at most 60 s).
tl::expected<whisper::Transcript, std::string> transcribe_speech(std::span<const float> samples,
                                                                 const std::optional<std::string>& language);

// Tests put a recognizer of their own in place of the model for the life of the guard.
Seam<SpeechRecognizer>& speech_recognizer();
class ScopedSpeechRecognizer : public Seam<SpeechRecognizer>::Scoped {
 public:
  explicit ScopedSpeechRecognizer(SpeechRecognizer r) : Scoped(speech_recognizer(), std::move(r)) {}
};

bool is_speech_separator(char32_t c);
std::string voice_source_note(os::WindowHandle window);

struct SpokenNamePair {
  std::string spoken;
  std::string display;
};
// Every spoken name of every application, longest first, table order among equals.
const std::vector<SpokenNamePair>& spoken_name_pairs();

}  // namespace talvoro::voice
