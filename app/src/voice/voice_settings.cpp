#include "voice/voice_settings.h"

namespace talvoro::voice {

// Nothing to bring in line yet: no speech model and no voice key in this build.
void apply_voice_settings() {}

}  // namespace talvoro::voice
