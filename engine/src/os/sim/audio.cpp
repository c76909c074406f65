#include "os/sim/audio.h"

#include <condition_variable>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "os/thread.h"

namespace talvoro::os {

namespace {

struct Microphones {
  std::mutex mutex;
  std::condition_variable fed;
  std::vector<sim::SimMicrophone> devices;
  std::optional<std::string> default_id;
  bool listing_fails = false;
  int open_streams = 0;
  int started_streams = 0;
  int reported_failures = 0;
};

Microphones& microphones() {
  static Microphones& m = *new Microphones;
  return m;
}

const sim::SimMicrophone* find_locked(const Microphones& m, const std::string& id) {
  for (const sim::SimMicrophone& d : m.devices)
    if (d.id == id) return &d;
  return nullptr;
}

class SimAudioStream : public AudioStream {
 public:
  SimAudioStream(std::string id, std::size_t value_bytes, AudioBlockCallback on_block,
                 AudioErrorCallback on_error)
      : id_(std::move(id)),
        value_bytes_(value_bytes),
        on_block_(std::move(on_block)),
        on_error_(std::move(on_error)) {
    std::lock_guard lock(microphones().mutex);
    microphones().open_streams += 1;
  }
  ~SimAudioStream() override {
    {
      std::lock_guard lock(microphones().mutex);
      stop_ = true;
    }
    microphones().fed.notify_all();
    if (thread_.joinable()) thread_.join();
    std::lock_guard lock(microphones().mutex);
    microphones().open_streams -= 1;
  }

  AudioResult<void> start() override {
    Microphones& m = microphones();
    {
      std::lock_guard lock(m.mutex);
      const sim::SimMicrophone* d = find_locked(m, id_);
      if (!d) return tl::unexpected(AudioFailure{AudioFault::DeviceNotAvailable, ""});
      if (d->start_fails) return tl::unexpected(AudioFailure{AudioFault::Backend, "start refused"});
      m.started_streams += 1;
    }
    thread_ = std::thread([this] { run(); });
    return {};
  }

 private:
  void run() {
    set_current_thread_name("sim-audio");
    Microphones& m = microphones();
    std::size_t sent = 0;  // bytes of the device's sound handed over
    bool failure_told = false;
    std::unique_lock lock(m.mutex);
    for (;;) {
      if (stop_) return;
      const sim::SimMicrophone* d = find_locked(m, id_);
      if (!d) return;
      if (sent < d->sound.size()) {
        const std::size_t block = std::max<std::size_t>(d->block_values, 1) * value_bytes_;
        const std::size_t n = std::min(block, d->sound.size() - sent);
        std::vector<std::uint8_t> piece(d->sound.begin() + static_cast<std::ptrdiff_t>(sent),
                                        d->sound.begin() + static_cast<std::ptrdiff_t>(sent + n));
        sent += n;
        lock.unlock();
        on_block_(piece.data(), piece.size() / value_bytes_);
        lock.lock();
        continue;
      }
      if (d->capture_failure && !failure_told) {
        failure_told = true;
        const AudioFailure f = *d->capture_failure;
        lock.unlock();
        on_error_(f);
        lock.lock();
        m.reported_failures += 1;
        // A stream that failed delivers nothing more.
        m.fed.wait(lock, [&] { return stop_; });
        return;
      }
      m.fed.wait(lock);
    }
  }

  std::string id_;
  std::size_t value_bytes_;
  AudioBlockCallback on_block_;
  AudioErrorCallback on_error_;
  bool stop_ = false;  // under the devices' mutex
  std::thread thread_;
};

template <typename T>
T read_le(const std::vector<std::uint8_t>& b, std::size_t at) {
  T v{};
  std::memcpy(&v, b.data() + at, sizeof(T));
  return v;
}

}  // namespace

AudioResult<std::vector<AudioDevice>> list_input_devices() {
  Microphones& m = microphones();
  std::lock_guard lock(m.mutex);
  if (m.listing_fails) return tl::unexpected(AudioFailure{AudioFault::Backend, "listing refused"});
  std::vector<AudioDevice> out;
  for (const sim::SimMicrophone& d : m.devices) out.push_back(AudioDevice{d.id});
  return out;
}

std::optional<AudioDevice> default_input_device() {
  Microphones& m = microphones();
  std::lock_guard lock(m.mutex);
  if (!m.default_id || !find_locked(m, *m.default_id)) return std::nullopt;
  return AudioDevice{*m.default_id};
}

std::optional<std::string> audio_device_name(const AudioDevice& device) {
  Microphones& m = microphones();
  std::lock_guard lock(m.mutex);
  const sim::SimMicrophone* d = find_locked(m, device.id);
  if (!d) return std::nullopt;
  return d->name;
}

AudioResult<AudioConfig> default_input_config(const AudioDevice& device) {
  Microphones& m = microphones();
  std::lock_guard lock(m.mutex);
  const sim::SimMicrophone* d = find_locked(m, device.id);
  if (!d) return tl::unexpected(AudioFailure{AudioFault::DeviceNotAvailable, ""});
  return d->config;
}

AudioResult<std::unique_ptr<AudioStream>> build_input_stream(const AudioDevice& device,
                                                             const AudioConfig& config,
                                                             AudioBlockCallback on_block,
                                                             AudioErrorCallback on_error) {
  {
    Microphones& m = microphones();
    std::lock_guard lock(m.mutex);
    const sim::SimMicrophone* d = find_locked(m, device.id);
    if (!d) return tl::unexpected(AudioFailure{AudioFault::DeviceNotAvailable, ""});
    if (d->build_failure) return tl::unexpected(*d->build_failure);
  }
  return std::make_unique<SimAudioStream>(device.id, sample_format_bytes(config.format), std::move(on_block),
                                          std::move(on_error));
}

namespace sim {

void set_microphones(std::vector<SimMicrophone> list, std::optional<std::string> default_id) {
  Microphones& m = microphones();
  {
    std::lock_guard lock(m.mutex);
    m.devices = std::move(list);
    m.default_id = std::move(default_id);
    m.listing_fails = false;
    m.started_streams = 0;
    m.reported_failures = 0;
  }
  m.fed.notify_all();
}

void set_microphone_listing_fails(bool fails) {
  std::lock_guard lock(microphones().mutex);
  microphones().listing_fails = fails;
}

void feed_microphone(const std::string& id, std::span<const std::uint8_t> sound) {
  Microphones& m = microphones();
  {
    std::lock_guard lock(m.mutex);
    for (SimMicrophone& d : m.devices)
      if (d.id == id) d.sound.insert(d.sound.end(), sound.begin(), sound.end());
  }
  m.fed.notify_all();
}

int open_microphone_streams() {
  std::lock_guard lock(microphones().mutex);
  return microphones().open_streams;
}

int started_microphone_streams() {
  std::lock_guard lock(microphones().mutex);
  return microphones().started_streams;
}

int reported_microphone_failures() {
  std::lock_guard lock(microphones().mutex);
  return microphones().reported_failures;
}

SimMicrophone float_microphone(std::string id, std::string name, std::uint32_t rate,
                               std::span<const float> samples) {
  SimMicrophone mic;
  mic.id = std::move(id);
  mic.name = std::move(name);
  mic.config = AudioConfig{1, rate, SampleFormat::F32};
  mic.sound.resize(samples.size_bytes());
  if (!samples.empty()) std::memcpy(mic.sound.data(), samples.data(), samples.size_bytes());
  return mic;
}

SimMicrophone wav_microphone(std::string id, std::string name, const std::filesystem::path& wav) {
  std::ifstream in(wav, std::ios::binary);
  const std::vector<std::uint8_t> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto bad = [&](const char* why) { return std::runtime_error(wav.string() + ": " + why); };
  if (b.size() < 12 || std::memcmp(b.data(), "RIFF", 4) != 0 || std::memcmp(b.data() + 8, "WAVE", 4) != 0)
    throw bad("not a WAV file");
  std::optional<AudioConfig> config;
  for (std::size_t at = 12; at + 8 <= b.size();) {
    const std::uint32_t size = read_le<std::uint32_t>(b, at + 4);
    const std::size_t body = at + 8;
    if (body + size > b.size()) throw bad("chunk past the end");
    if (std::memcmp(b.data() + at, "fmt ", 4) == 0 && size >= 16) {
      std::uint16_t tag = read_le<std::uint16_t>(b, body);
      const std::uint16_t channels = read_le<std::uint16_t>(b, body + 2);
      const std::uint32_t rate = read_le<std::uint32_t>(b, body + 4);
      const std::uint16_t bits = read_le<std::uint16_t>(b, body + 14);
      if (tag == 0xFFFE && size >= 26) tag = read_le<std::uint16_t>(b, body + 24);  // the sub-format's tag
      SampleFormat f;
      if (tag == 1 && bits == 8)
        f = SampleFormat::U8;
      else if (tag == 1 && bits == 16)
        f = SampleFormat::I16;
      else if (tag == 1 && bits == 32)
        f = SampleFormat::I32;
      else if (tag == 3 && bits == 32)
        f = SampleFormat::F32;
      else if (tag == 3 && bits == 64)
        f = SampleFormat::F64;
      else
        throw bad("unsupported sample format");
      config = AudioConfig{channels, rate, f};
    } else if (std::memcmp(b.data() + at, "data", 4) == 0) {
      if (!config) throw bad("data before fmt");
      SimMicrophone mic;
      mic.id = std::move(id);
      mic.name = std::move(name);
      mic.config = *config;
      mic.sound.assign(b.begin() + static_cast<std::ptrdiff_t>(body),
                       b.begin() + static_cast<std::ptrdiff_t>(body + size));
      return mic;
    }
    at = body + size + (size & 1);
  }
  throw bad("no data chunk");
}

}  // namespace sim

}  // namespace talvoro::os
