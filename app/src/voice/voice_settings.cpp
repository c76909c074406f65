#include "voice/voice_settings.h"

#include <fmt/format.h>

#include "config/log.h"
#include "config/setting_values.h"
#include "config/settings.h"
#include "presence/presence.h"
#include "voice/voice_control.h"
#include "voice/voice_hook.h"
#include "voicemodel/model_files.h"
#include "voicemodel/voice_model.h"

namespace talvoro::voice {

void apply_voice_settings() {
  const Settings settings = load_settings();
  auto it = settings.find("voice");
  const bool wanted = it != settings.end() && it->is_boolean() && it->get<bool>();
  const bool present = voicemodel::voice_model_present();
  log_line(fmt::format("voice: setting {}, model {} -> {}", wanted, present, wanted ? "on" : "off"));
  VoiceControl& vc = voice_control();
  {
    const std::uint32_t code = voice_key_code(setting_str(settings, "voice_key", "rctrl"));
    std::lock_guard lock(vc.hold_key_mutex);
    vc.hold_key = code;
  }
  const bool was = vc.enabled.exchange(wanted);
  if (!was && wanted) {
    start_voice_hook_thread();
  } else if (was && !wanted) {
    std::optional<RecordingSession> session;
    {
      std::lock_guard lock(vc.press_mutex);
      session = std::move(vc.press_state.session);
      // The hook is inert until the next switch-on and never sees this press end: forgotten, so
      // that the first press after it is not taken for its auto-repeat.
      vc.press_state = PressState{};
    }
    if (session) {
      (void)stop_recording(std::move(*session));
      presence::set_voice_state("idle", "");
    }
    if (!voicemodel::voice_load_threads().start("", voicemodel::unload_voice_model))
      voicemodel::unload_voice_model();
  }
}

}  // namespace talvoro::voice
