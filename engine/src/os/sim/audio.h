#pragma once
// The stand-in desktop's microphones: tests (and the Linux program's scene) script the devices,
// their names, formats and failures, and the sound a started stream delivers, raw or from a WAV
// file. A started stream hands its sound over at once, in blocks, on a capture thread of its own,
// then waits for more (feed_microphone) until it is released.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "os/audio.h"

namespace talvoro::os::sim {

struct SimMicrophone {
  std::string id;
  std::optional<std::string> name;  // none: the name cannot be read
  AudioResult<AudioConfig> config = AudioConfig{};
  std::optional<AudioFailure> build_failure;
  bool start_fails = false;
  std::vector<std::uint8_t> sound;  // values in the configuration's format, interleaved
  std::size_t block_values = 960;
  std::optional<AudioFailure> capture_failure;  // reported once the sound has gone out
};

// Replaces every device; `default_id` names the default one (none: no default device).
void set_microphones(std::vector<SimMicrophone> microphones, std::optional<std::string> default_id);
// list_input_devices fails with a backend failure while set.
void set_microphone_listing_fails(bool fails);
// More sound for the streams of that device (and for its later ones).
void feed_microphone(const std::string& id, std::span<const std::uint8_t> sound);
// Streams built and not yet released.
int open_microphone_streams();
// Streams started since set_microphones.
int started_microphone_streams();
// Capture failures the streams have reported since set_microphones (their callbacks returned).
int reported_microphone_failures();

// One channel of 32-bit float samples at that rate.
SimMicrophone float_microphone(std::string id, std::string name, std::uint32_t rate,
                               std::span<const float> samples);
// The PCM (8, 16, 32 bit integer) or IEEE float WAV file as it stands, in its own format and
// channels; throws std::runtime_error when it cannot be read.
SimMicrophone wav_microphone(std::string id, std::string name, const std::filesystem::path& wav);

}  // namespace talvoro::os::sim
