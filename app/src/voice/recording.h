#pragma once
// One push-to-talk recording: the first channel of one microphone at the device's rate, collected
// on the "voice-rec" thread's stream and handed back at 16,000 Hz.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "os/audio.h"
#include "uia/channel.h"

namespace talvoro::voice {

inline constexpr std::uint32_t kSpeechRate = 16000;
inline constexpr std::uint32_t kRecordingSeconds = 120;

template <typename T>
struct Guarded {
  std::mutex mutex;
  T value{};
  T get() {
    std::lock_guard lock(mutex);
    return value;
  }
  void set(T v) {
    std::lock_guard lock(mutex);
    value = std::move(v);
  }
};

struct Empty {};

// Movable between threads; dropping it without stop_recording ends the recording as well.
struct RecordingSession {
  std::optional<uia::Sender<Empty>> stop_sender;
  std::shared_ptr<Guarded<std::vector<float>>> samples;
  std::shared_ptr<Guarded<std::uint32_t>> sample_rate;
  std::shared_ptr<Guarded<std::string>> device_name;
  std::shared_ptr<Guarded<std::string>> error_text;
  std::optional<std::thread> recorder;

  RecordingSession() = default;
  RecordingSession(RecordingSession&&) noexcept = default;
  RecordingSession& operator=(RecordingSession&& o) noexcept;
  ~RecordingSession();
};

// Starts "voice-rec" and returns at once. The recorder reads the `voice_mic` setting itself (empty:
// the default microphone), so that the key hook that calls this reads no file.
RecordingSession start_recording();
// Stops, waits for the recorder and gives the samples at 16,000 Hz.
std::vector<float> stop_recording(RecordingSession session);

// Linear interpolation onto (n × 16000) / rate samples whose first and last sit on the input's.
std::vector<float> resample_to_16k(std::span<const float> input, std::uint32_t rate);

// Appends the first channel of every frame of a block in that format, unless the array already
// holds `cap` values; false for a format that is not recorded.
bool append_input_block(std::vector<float>& samples, os::SampleFormat format, const void* data,
                        std::size_t values, std::size_t step, std::size_t cap);
bool is_recorded_format(os::SampleFormat format);

}  // namespace talvoro::voice
