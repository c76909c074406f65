#pragma once
// Brings the voice commands in line with the `voice` and `voice_key` settings. The window
// application calls it once at start, the voice section after each change of those settings.

namespace talvoro::voice {

void apply_voice_settings();

}  // namespace talvoro::voice
