#include "voice/microphones.h"

#include <algorithm>

#include "os/audio.h"

namespace talvoro::voice {

std::vector<std::string> microphone_names() {
  std::vector<std::string> names;
  os::AudioResult<std::vector<os::AudioDevice>> devices = os::list_input_devices();
  if (!devices) return names;
  for (const os::AudioDevice& d : *devices) {
    std::optional<std::string> name = os::audio_device_name(d);
    if (!name || std::find(names.begin(), names.end(), *name) != names.end()) continue;
    names.push_back(std::move(*name));
  }
  return names;
}

}  // namespace talvoro::voice
