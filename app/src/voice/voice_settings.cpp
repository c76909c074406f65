#include "voice/voice_settings.h"

#include <fmt/format.h>

#include "config/log.h"
#include "config/settings.h"
#include "voicemodel/model_files.h"
#include "voicemodel/voice_model.h"

namespace talvoro::voice {

// The least form: no voice key and no recording yet, so voice commands being off only means the
// speech model leaves memory.
void apply_voice_settings() {
  const Settings settings = load_settings();
  auto it = settings.find("voice");
  const bool wanted = it != settings.end() && it->is_boolean() && it->get<bool>();
  const bool present = voicemodel::voice_model_present();
  log_line(fmt::format("voice: setting {}, model {} -> {}", wanted, present, wanted ? "on" : "off"));
  if (wanted) return;
  if (!voicemodel::voice_load_threads().start("", voicemodel::unload_voice_model))
    voicemodel::unload_voice_model();
}

}  // namespace talvoro::voice
