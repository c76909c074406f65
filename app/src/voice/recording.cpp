#include "voice/recording.h"

#include <cmath>
#include <cstring>

#include "config/setting_values.h"
#include "config/settings.h"
#include "i18n/tr.h"
#include "os/files.h"
#include "os/thread.h"

namespace talvoro::voice {

namespace {

struct RecorderContext {
  uia::Receiver<Empty> stop;
  std::shared_ptr<Guarded<std::vector<float>>> samples;
  std::shared_ptr<Guarded<std::uint32_t>> sample_rate;
  std::shared_ptr<Guarded<std::string>> device_name;
  std::shared_ptr<Guarded<std::string>> error_text;
};

template <typename T, typename F>
void append_values(std::vector<float>& out, const void* data, std::size_t values, std::size_t step,
                   F convert) {
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  for (std::size_t i = 0; i < values; i += step) {
    T v;
    std::memcpy(&v, bytes + i * sizeof(T), sizeof(T));
    out.push_back(convert(v));
  }
}

std::optional<os::AudioDevice> choose_device(const std::string& wanted) {
  if (!wanted.empty()) {
    if (auto devices = os::list_input_devices()) {
      for (const os::AudioDevice& d : *devices) {
        std::optional<std::string> name = os::audio_device_name(d);
        if (name && *name == wanted) return d;
      }
    }
  }
  return os::default_input_device();
}

void record_voice(RecorderContext context) {
  std::optional<os::AudioDevice> device = choose_device(setting_str(load_settings(), "voice_mic", ""));
  if (!device) {
    context.error_text->set(i18n::tr("нет микрофона"));
    return;
  }
  context.device_name->set(os::audio_device_name(*device).value_or(""));
  os::AudioResult<os::AudioConfig> config = os::default_input_config(*device);
  if (!config) {
    context.error_text->set(os::audio_failure_text(config.error()));
    return;
  }
  context.sample_rate->set(config->sample_rate);
  const std::size_t step = std::max<std::size_t>(config->channels, 1);
  const std::size_t cap = static_cast<std::size_t>(config->sample_rate) * kRecordingSeconds;
  if (!is_recorded_format(config->format)) {
    context.error_text->set(os::sample_format_name(config->format));
    return;
  }
  auto on_block = [samples = context.samples, format = config->format, step, cap](const void* data,
                                                                                  std::size_t values) {
    std::lock_guard lock(samples->mutex);
    append_input_block(samples->value, format, data, values, step, cap);
  };
  auto on_error = [](const os::AudioFailure& f) {
    os::write_stderr("talvoro: microphone: " + os::audio_failure_text(f) + "\n");
  };
  os::AudioResult<std::unique_ptr<os::AudioStream>> stream =
      os::build_input_stream(*device, *config, on_block, on_error);
  if (!stream) {
    context.error_text->set(os::audio_failure_text(stream.error()));
    return;
  }
  if (!(*stream)->start()) {
    context.error_text->set("the device associated with the stream is no longer available");
    return;  // the stream is released on the way out
  }
  (void)context.stop.recv();  // a message, or the session dropped
}

}  // namespace

RecordingSession& RecordingSession::operator=(RecordingSession&& o) noexcept {
  if (this == &o) return *this;
  stop_sender.reset();
  if (recorder && recorder->joinable()) recorder->detach();
  stop_sender = std::move(o.stop_sender);
  samples = std::move(o.samples);
  sample_rate = std::move(o.sample_rate);
  device_name = std::move(o.device_name);
  error_text = std::move(o.error_text);
  recorder = std::move(o.recorder);
  o.stop_sender.reset();
  o.recorder.reset();
  return *this;
}

RecordingSession::~RecordingSession() {
  // A dropped session does not wait: the recorder sees the sender gone and ends by itself.
  stop_sender.reset();
  if (recorder && recorder->joinable()) recorder->detach();
}

bool is_recorded_format(os::SampleFormat format) {
  using os::SampleFormat;
  return format == SampleFormat::F32 || format == SampleFormat::I16 || format == SampleFormat::U16 ||
         format == SampleFormat::I32;
}

bool append_input_block(std::vector<float>& samples, os::SampleFormat format, const void* data,
                        std::size_t values, std::size_t step, std::size_t cap) {
  if (!is_recorded_format(format)) return false;
  if (values == 0 || samples.size() >= cap) return true;
  step = std::max<std::size_t>(step, 1);
  samples.reserve(samples.size() + (values + step - 1) / step);
  constexpr float k15 = 1.0f / 32768.0f;
  constexpr float k31 = 1.0f / 2147483648.0f;
  switch (format) {
    case os::SampleFormat::F32:
      append_values<float>(samples, data, values, step, [](float v) { return v; });
      break;
    case os::SampleFormat::I16:
      append_values<std::int16_t>(samples, data, values, step,
                                  [](std::int16_t v) { return static_cast<float>(v) * k15; });
      break;
    case os::SampleFormat::U16:
      append_values<std::uint16_t>(samples, data, values, step,
                                   [](std::uint16_t v) { return (static_cast<float>(v) - 32768.0f) * k15; });
      break;
    case os::SampleFormat::I32:
      append_values<std::int32_t>(samples, data, values, step,
                                  [](std::int32_t v) { return static_cast<float>(v) * k31; });
      break;
    default:
      break;
  }
  return true;
}

RecordingSession start_recording() {
  auto [tx, rx] = uia::make_channel<Empty>();
  RecordingSession s;
  s.stop_sender = std::move(tx);
  s.samples = std::make_shared<Guarded<std::vector<float>>>();
  s.sample_rate = std::make_shared<Guarded<std::uint32_t>>();
  s.sample_rate->value = kSpeechRate;
  s.device_name = std::make_shared<Guarded<std::string>>();
  s.error_text = std::make_shared<Guarded<std::string>>();
  RecorderContext context{std::move(rx), s.samples, s.sample_rate, s.device_name, s.error_text};
  try {
    s.recorder.emplace([context = std::move(context)]() mutable {
      os::set_current_thread_name("voice-rec");
      record_voice(std::move(context));
    });
  } catch (const std::system_error&) {
    s.recorder.reset();
  }
  return s;
}

std::vector<float> stop_recording(RecordingSession session) {
  if (session.stop_sender) {
    (void)session.stop_sender->send(Empty{});
    session.stop_sender.reset();
  }
  if (session.recorder) {
    if (session.recorder->joinable()) session.recorder->join();
    session.recorder.reset();
  }
  std::vector<float> samples;
  if (session.samples) {
    std::lock_guard lock(session.samples->mutex);
    samples = std::move(session.samples->value);
    session.samples->value = {};
  }
  const std::uint32_t rate = session.sample_rate ? session.sample_rate->get() : kSpeechRate;
  if (rate == kSpeechRate || samples.empty()) return samples;
  return resample_to_16k(samples, rate);
}

std::vector<float> resample_to_16k(std::span<const float> input, std::uint32_t rate) {
  const std::uint64_t n = input.size();
  if (rate == 0) return {};
  const std::uint64_t m = (n * kSpeechRate) / rate;
  if (m == 0) return {};
  const double d = static_cast<double>(std::max<std::uint64_t>(m, 2) - 1);
  std::vector<float> out;
  out.reserve(m);
  for (std::uint64_t i = 0; i < m; ++i) {
    const double p = (static_cast<double>(i) * static_cast<double>(n - 1)) / d;
    const std::size_t k = static_cast<std::size_t>(std::floor(p));
    const std::size_t k1 = std::min<std::size_t>(k + 1, n - 1);
    const float f = static_cast<float>(p - static_cast<double>(k));
    out.push_back((1.0f - f) * input[k] + f * input[k1]);
  }
  return out;
}

}  // namespace talvoro::voice
