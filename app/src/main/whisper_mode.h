#pragma once
// The developer mode "--whisper model-folder [wav files...] [--cpu]": loads the speech model and
// recognises each file twice, without and with the language its name gives.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "whisper/engine.h"

namespace talvoro {

// 16-bit little-endian samples from 8 bytes past the first "data" (from byte 44 without one), as
// floats. A RIFF file whose format chunk names anything but 16-bit PCM is refused with the reason:
// its bytes read as such samples would be noise.
tl::expected<std::vector<float>, std::string> wav_file_samples(std::string_view bytes);

// The language code the file name carries before its extension ("ru" for ./talk/hello.ru.wav),
// when the model knows it; none for hello.wav, v1.2/hello.wav or notes.draft.wav.
std::optional<std::string> language_hint(std::string_view argument, std::span<const whisper::Language> known);

// Exit code 1 with "whisper: " and the reason on standard error when the model does not load.
int run_whisper_mode(const std::vector<std::string>& all_args);

}  // namespace talvoro
