#pragma once
// The names of the input devices, as the Settings page offers them for voice commands.

#include <string>
#include <vector>

namespace talvoro::voice {

// In the order the system lists them; a device without a readable name and a repeated name are
// left out; empty when the devices cannot be listed.
std::vector<std::string> microphone_names();

}  // namespace talvoro::voice
