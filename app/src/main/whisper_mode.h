#pragma once
// The developer mode "--whisper model-folder [wav files...] [--cpu]": loads the speech model and
// recognises each file twice, without and with the language its name gives.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace talvoro {

// 16-bit little-endian samples from 8 bytes past the first "data" (from byte 44 without one), as
// floats; no header field is looked at.
std::vector<float> wav_file_samples(std::string_view bytes);

// The second piece of the argument split at ".": "ru" for hello.ru.wav, "wav" for hello.wav.
std::optional<std::string> language_hint(std::string_view argument);

// Exit code 1 with "whisper: " and the reason on standard error when the model does not load.
int run_whisper_mode(const std::vector<std::string>& all_args);

}  // namespace talvoro
