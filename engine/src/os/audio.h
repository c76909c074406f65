#pragma once
// Audio capture: the input devices, their names and default input configurations, and input
// streams that deliver interleaved blocks on a capture thread of their own. WASAPI in shared mode
// on Windows; on the stand-in desktop, scripted microphones (os/sim/audio.h).

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <tl/expected.hpp>

namespace talvoro::os {

enum class SampleFormat : std::uint8_t { I8, I16, I32, I64, U8, U16, U32, U64, F32, F64 };

// "I8", "I16", …, "F64".
const char* sample_format_name(SampleFormat format);
// The bytes of one value.
std::size_t sample_format_bytes(SampleFormat format);

struct AudioConfig {
  std::uint16_t channels = 1;
  std::uint32_t sample_rate = 16000;
  SampleFormat format = SampleFormat::F32;
  bool operator==(const AudioConfig&) const = default;
};

enum class AudioFault : std::uint8_t {
  DeviceNotAvailable,        // unplugged, say
  StreamTypeNotSupported,    // not a capture device, or a mix format that is no configuration
  StreamConfigNotSupported,  // the configuration asked for
  InvalidArgument,
  StreamIdOverflow,
  Backend,  // any other failure of the system's audio interfaces; `description` says which
};

struct AudioFailure {
  AudioFault fault = AudioFault::Backend;
  std::string description;  // the system's text, for Backend
  bool operator==(const AudioFailure&) const = default;
};

// The user-facing English text of a failure ("The requested device is no longer available. …").
std::string audio_failure_text(const AudioFailure& failure);

template <typename T>
using AudioResult = tl::expected<T, AudioFailure>;

// One device, as the system names it internally (the endpoint id).
struct AudioDevice {
  std::string id;
  bool operator==(const AudioDevice&) const = default;
};

// The active devices that offer input, in a stable order.
AudioResult<std::vector<AudioDevice>> list_input_devices();
// The default capture device of the console role; none when there is none.
std::optional<AudioDevice> default_input_device();
// The friendly name; none when it cannot be read.
std::optional<std::string> audio_device_name(const AudioDevice& device);
AudioResult<AudioConfig> default_input_config(const AudioDevice& device);

// A block of interleaved frames: `values` values of the stream's format at `data`.
using AudioBlockCallback = std::function<void(const void* data, std::size_t values)>;
using AudioErrorCallback = std::function<void(const AudioFailure&)>;

// An input stream. Destroying it releases the device and returns only after its capture thread has
// ended, so that no callback runs afterwards.
class AudioStream {
 public:
  virtual ~AudioStream() = default;
  virtual AudioResult<void> start() = 0;
};

// A stream of the device in that configuration with the system's default buffer size.
AudioResult<std::unique_ptr<AudioStream>> build_input_stream(const AudioDevice& device,
                                                             const AudioConfig& config,
                                                             AudioBlockCallback on_block,
                                                             AudioErrorCallback on_error);

}  // namespace talvoro::os
