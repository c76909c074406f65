// One push-to-talk recording from the stand-in's scripted microphones: the device choice, the
// sample formats, the cap, the failures and the resampling to 16 kHz.

#include <cmath>
#include <cstring>

#include <gtest/gtest.h>

#include "../../../engine/tests/temp_folder.h"
#include "i18n/tr.h"
#include "os/sim/audio.h"
#include "voice/recording.h"

namespace talvoro::voice {
namespace {

using os::AudioConfig;
using os::AudioFailure;
using os::AudioFault;
using os::SampleFormat;
using os::sim::SimMicrophone;

template <typename T>
std::vector<std::uint8_t> bytes_of(std::vector<T> values) {
  std::vector<std::uint8_t> b(values.size() * sizeof(T));
  if (!values.empty()) std::memcpy(b.data(), values.data(), b.size());
  return b;
}

// n samples rising in steps of 1/n, from 0 to (n - 1)/n. No two are equal, so a resampler that
// reads from the wrong position gives a different value.
std::vector<float> ramp(std::size_t n) {
  std::vector<float> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<float>(i) / static_cast<float>(n);
  return v;
}

// Microphones are scripted through os::sim and the device choice comes from a settings.json in a
// temporary data folder. A test sets both up and then calls record(), or start_recording() itself
// when it has to act while the session is open.
class RecordingTest : public ::testing::Test {
 protected:
  // The scripted microphones are shared by the whole process; without this the next test would
  // start with the ones left here.
  void TearDown() override { os::sim::set_microphones({}, std::nullopt); }
  void settings(std::string_view json) { testing::write_bytes(app_data.data() / "settings.json", json); }

  // What is left of a session after it was stopped: the samples as stop_recording() returns them,
  // resampled to 16 kHz, with the device name and the error text.
  struct Taken {
    std::vector<float> samples;
    std::string device, error;
  };
  // A recording with the sound already delivered, stopped.
  Taken record(std::size_t expect_values = 0) {
    RecordingSession s = start_recording();
    // The scripted sound goes out at once; wait until the recorder has taken what it will take.
    for (int i = 0; i < 2000; ++i) {
      // The lock is held only for reading the size and is released before the sleep, so the
      // capture side can go on appending.
      std::size_t taken = 0;
      {
        std::lock_guard lock(s.samples->mutex);
        taken = s.samples->value.size();
      }
      // `expect_values` counts stored samples at the device's own rate, before resampling. With a
      // count the wait ends when that many are there; with 0 a failure is expected, and it ends at
      // the error text.
      if (taken >= expect_values && (expect_values > 0 || !s.error_text->get().empty())) break;
      // No recorder means no sound will ever arrive, so there is nothing to wait for. If no
      // condition is met, the loop gives up after 2000 rounds of at least 1 ms and the caller's
      // expectations fail instead of the test hanging.
      if (expect_values == 0 && !s.recorder) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    Taken t;
    // Name and error are read first, because stop_recording() takes the session over.
    t.device = s.device_name->get();
    t.error = s.error_text->get();
    t.samples = stop_recording(std::move(s));
    return t;
  }

  testing::TempAppData app_data;
};

TEST_F(RecordingTest, TheFourFormatsAndTheFirstChannel) {
  std::vector<float> out;
  // Unsigned samples are centred on 32768 and divided by 32768: 0 becomes -1, 32768 becomes 0, and
  // 65535 becomes 32767/32768, just under 1.
  const std::uint16_t u16[] = {0, 32768, 65535};
  ASSERT_TRUE(append_input_block(out, SampleFormat::U16, u16, 3, 1, 100));
  EXPECT_EQ(out, (std::vector<float>{-1.0f, 0.0f, 32767.0f / 32768.0f}));

  out.clear();
  // Divided by 2^31, so INT32_MIN becomes -1 and 2^30 becomes 0.5.
  const std::int32_t i32[] = {INT32_MIN, 1 << 30};
  ASSERT_TRUE(append_input_block(out, SampleFormat::I32, i32, 2, 1, 100));
  EXPECT_EQ(out, (std::vector<float>{-1.0f, 0.5f}));

  out.clear();
  // With a step of 2 the values at positions 0, 2 and 4 are taken. The last frame has only its
  // first channel, which still counts, so five values give three samples.
  const std::int16_t stereo[] = {16384, -16384, 16384, -16384, 16384};  // a partial frame at the end
  ASSERT_TRUE(append_input_block(out, SampleFormat::I16, stereo, 5, 2, 100));
  EXPECT_EQ(out, (std::vector<float>{0.5f, 0.5f, 0.5f}));

  out.clear();
  // Float samples are stored as they come: -2.0 is not clipped to the range -1 to 1.
  const float f32[] = {0.25f, -2.0f};
  ASSERT_TRUE(append_input_block(out, SampleFormat::F32, f32, 2, 0, 100)) << "a step of 0 reads as 1";
  EXPECT_EQ(out, (std::vector<float>{0.25f, -2.0f}));

  // These formats are refused with false. The float buffer only supplies a valid pointer; its
  // content does not matter.
  for (SampleFormat f : {SampleFormat::I8, SampleFormat::U8, SampleFormat::I64, SampleFormat::U32,
                         SampleFormat::U64, SampleFormat::F64})
    EXPECT_FALSE(append_input_block(out, f, f32, 1, 1, 100)) << os::sample_format_name(f);
}

TEST_F(RecordingTest, TheCapIsTestedOncePerBlock) {
  // The size is compared with the cap before a block is added, not for each sample: 9 is below 10,
  // so all four values go in and the result is 13. A recording can therefore pass the cap by less
  // than one block.
  std::vector<float> out(9, 0.0f);
  const float block[] = {1, 2, 3, 4};
  append_input_block(out, SampleFormat::F32, block, 4, 1, 10);
  EXPECT_EQ(out.size(), 13u) << "one below the cap: the whole block";
  append_input_block(out, SampleFormat::F32, block, 4, 1, 10);
  EXPECT_EQ(out.size(), 13u) << "at the cap: dropped";
}

TEST_F(RecordingTest, TwoMinutesAtMost) {
  const std::vector<float> three_minutes(180 * 8000, 0.5f);
  SimMicrophone mic = os::sim::float_microphone("m", "Mic", 8000, three_minutes);
  // The blocks of 8000 divide the 960,000 samples of two minutes evenly, so the cap is met exactly
  // after 120 of them, with no overshoot to allow for in the expected size.
  mic.block_values = 8000;
  os::sim::set_microphones({mic}, "m");
  Taken t = record(120 * 8000);
  EXPECT_EQ(t.samples.size(), 120u * 16000u) << "two minutes at 8 kHz, then resampled";
}

TEST_F(RecordingTest, Resampling) {
  const std::vector<float> second = ramp(48000);
  const std::vector<float> out = resample_to_16k(second, 48000);
  ASSERT_EQ(out.size(), 16000u);
  EXPECT_EQ(out.front(), second.front());
  EXPECT_EQ(out.back(), second.back());
  // The read positions are spaced (n - 1) / (m - 1) apart, not rate / 16000.
  const double p = 8000.0 * 47999.0 / 15999.0;
  // Here p is 24001.00006, so the sample lies just past input 24001. A plain step of 48000 / 16000
  // = 3 would read input 24000 instead. The end-to-end spacing is what makes the last output equal
  // the last input.
  const auto k = static_cast<std::size_t>(p);
  const float f = static_cast<float>(p - static_cast<double>(k));
  EXPECT_EQ(out[8000], (1.0f - f) * second[k] + f * second[k + 1]);

  // Two samples at 48 kHz come to 0.67 of an output sample, which is cut down to none.
  EXPECT_TRUE(resample_to_16k(ramp(2), 48000).empty());
  // Three samples give exactly one output. With m = 1 the spacing (n - 1) / (m - 1) has no value,
  // so the first sample is taken as it is.
  const std::vector<float> three{0.5f, 0.7f, 0.9f};
  EXPECT_EQ(resample_to_16k(three, 48000), std::vector<float>{0.5f});
  EXPECT_EQ(resample_to_16k({}, 44100).size(), 0u);
}

TEST_F(RecordingTest, TheDeviceChoice) {
  // Each microphone plays its own constant level, so the first sample tells the two devices named
  // "Headset" apart, which their name cannot.
  const std::vector<float> a(1600, 0.1f), b(1600, 0.2f), c(1600, 0.3f);
  os::sim::set_microphones({os::sim::float_microphone("1", "USB Mic", 16000, a),
                            os::sim::float_microphone("2", "Headset", 16000, b),
                            os::sim::float_microphone("3", "Headset", 16000, c)},
                           "1");
  struct Case {
    const char* settings;
    const char* device;
    float value;
  };
  const Case cases[] = {
      {"{}", "USB Mic", 0.1f},
      {R"({"voice_mic": ""})", "USB Mic", 0.1f},
      {R"({"voice_mic": "Headset"})", "Headset", 0.2f},  // the first of two with that name
      {R"({"voice_mic": "headset"})", "USB Mic", 0.1f},  // letter case matters
      {R"({"voice_mic": "Gone"})", "USB Mic", 0.1f},
      {R"({"voice_mic": 5})", "USB Mic", 0.1f},
  };
  // Waiting for 1600 values takes the whole scripted sound. At 16 kHz nothing is resampled, so the
  // count and the level can be compared exactly.
  for (const Case& c : cases) {
    settings(c.settings);
    Taken t = record(1600);
    EXPECT_EQ(t.device, c.device) << c.settings;
    EXPECT_EQ(t.error, "") << c.settings;
    ASSERT_EQ(t.samples.size(), 1600u) << c.settings << ": a 16 kHz device's samples unchanged";
    EXPECT_EQ(t.samples[0], c.value) << c.settings;
  }

  // A failed listing matches nothing; the default device is recorded.
  os::sim::set_microphone_listing_fails(true);
  // The same setting picked the headset in the table above; now that the list cannot be read, the
  // stored name finds no device.
  settings(R"({"voice_mic": "Headset"})");
  EXPECT_EQ(record(1600).device, "USB Mic");
}

TEST_F(RecordingTest, Failures) {
  const std::vector<float> sound(1600, 0.5f);
  // Makes a fresh working microphone for each case, so that one script's damage does not carry
  // over to the next.
  auto mic = [&] { return os::sim::float_microphone("m", "Mic", 16000, sound); };
  struct Case {
    const char* what;
    std::function<void(SimMicrophone&)> script;
    const char* device;
    // An empty error means the recording is expected to work. It decides both how record() waits
    // and whether 1600 samples or none must come back.
    std::string error;
  };
  // An unreadable name is the one row that is no failure: the sound is recorded and only the
  // device name stays empty. For an unsupported sample format the error is just the format's name.
  const Case cases[] = {
      {"the name cannot be read", [](SimMicrophone& m) { m.name.reset(); }, "", ""},
      {"unsigned 8-bit",
       [](SimMicrophone& m) {
         m.config = AudioConfig{1, 16000, SampleFormat::U8};
       },
       "Mic", "U8"},
      {"64-bit float",
       [](SimMicrophone& m) {
         m.config = AudioConfig{1, 16000, SampleFormat::F64};
       },
       "Mic", "F64"},
      {"no configuration",
       [](SimMicrophone& m) {
         m.config = tl::unexpected(AudioFailure{AudioFault::DeviceNotAvailable, ""});
       },
       "Mic", "The requested device is no longer available. For example, it has been unplugged."},
      {"no stream",
       [](SimMicrophone& m) {
         m.build_failure = AudioFailure{AudioFault::StreamConfigNotSupported, ""};
       },
       "Mic", "The requested stream configuration is not supported by the device."},
      {"a backend failure",
       [](SimMicrophone& m) {
         m.build_failure = AudioFailure{AudioFault::Backend, "0x88890008"};
       },
       "Mic", "A backend-specific error has occurred: 0x88890008"},
      {"the stream does not start", [](SimMicrophone& m) { m.start_fails = true; }, "Mic",
       "the device associated with the stream is no longer available"},
  };
  for (const Case& c : cases) {
    SimMicrophone m = mic();
    c.script(m);
    os::sim::set_microphones({m}, "m");
    Taken t = record(c.error.empty() ? 1600 : 0);
    EXPECT_EQ(t.device, c.device) << c.what;
    EXPECT_EQ(t.error, c.error) << c.what;
    EXPECT_EQ(t.samples.size(), c.error.empty() ? 1600u : 0u) << c.what;
    // Checked after failures too: a stream that was built but did not start must not stay open.
    EXPECT_EQ(os::sim::open_microphone_streams(), 0) << c.what << ": the stream is released";
  }

  os::sim::set_microphones({}, std::nullopt);
  // With no device at all the error comes from the program's own translated texts, not from the
  // audio layer, and the device name stays empty.
  Taken none = record();
  EXPECT_EQ(none.error, i18n::tr("нет микрофона"));
  EXPECT_EQ(none.device, "");
  EXPECT_TRUE(none.samples.empty());
}

TEST_F(RecordingTest, AFailureWhileCapturingKeepsTheSamples) {
  SimMicrophone m = os::sim::float_microphone("m", "Mic", 16000, std::vector<float>(3200, 0.5f));
  // The stream first delivers its 3200 samples and then reports this failure, so the fault strikes
  // a recording that already holds sound.
  m.capture_failure = AudioFailure{AudioFault::DeviceNotAvailable, ""};
  os::sim::set_microphones({m}, "m");
  ::testing::internal::CaptureStderr();
  RecordingSession s = start_recording();
  // The failure comes after the sound: the recording is stopped once it has been told.
  for (int i = 0; i < 5000 && os::sim::reported_microphone_failures() == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // Read before the session is moved into stop_recording().
  const std::string error = s.error_text->get();
  const std::vector<float> samples = stop_recording(std::move(s));
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(samples.size(), 3200u);
  // A failure during capture is only written to stderr. The session's error text is for recordings
  // that could not start, so the sound taken so far is still returned.
  EXPECT_EQ(error, "");
  EXPECT_NE(err.find("talvoro: microphone: The requested device is no longer available."), std::string::npos)
      << err;
}

TEST_F(RecordingTest, ADroppedSessionReleasesTheMicrophone) {
  os::sim::set_microphones({os::sim::float_microphone("m", "Mic", 16000, std::vector<float>(160, 0.5f))},
                           "m");
  {
    // stop_recording() is deliberately not called: leaving the block destroys the session, and
    // that alone must let go of the microphone. The wait inside makes sure a running stream is
    // dropped, not one that has yet to start.
    RecordingSession s = start_recording();
    for (int i = 0; i < 2000 && os::sim::started_microphone_streams() == 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // The release may come a moment after the session is destroyed, so it is polled for, up to 2000
  // rounds.
  bool released = false;
  for (int i = 0; i < 2000 && !released; ++i) {
    released = os::sim::open_microphone_streams() == 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_TRUE(released);
}

TEST_F(RecordingTest, AWavRecordingAt22kHz) {
  // 0.1 s of 16-bit stereo at 22,050 Hz written as a WAV file.
  testing::TempFolder folder;
  // The first channel counts from 0 to 2204 and the second is always -1, so a sample taken from
  // the wrong channel would show in the values below.
  std::vector<std::int16_t> frames;
  for (int i = 0; i < 2205; ++i) {
    frames.push_back(static_cast<std::int16_t>(i));
    frames.push_back(-1);
  }
  std::string wav = "RIFF";
  // Copies the number's bytes as they lie in memory. A WAV file wants them little-endian, so this
  // relies on a little-endian machine.
  auto u32 = [&](std::uint32_t v) { wav.append(reinterpret_cast<const char*>(&v), 4); };
  auto u16 = [&](std::uint16_t v) { wav.append(reinterpret_cast<const char*>(&v), 2); };
  // The RIFF size is everything after its own field: 36 bytes of headers plus the data. Here 4410
  // values of 2 bytes make 8820, so 8856 is written.
  u32(36 + static_cast<std::uint32_t>(frames.size() * 2));
  wav += "WAVEfmt ";
  // The format chunk is 16 bytes: PCM, two channels, the sample rate, bytes per second (22050 *
  // 4), bytes per frame (4) and bits per sample. The order is fixed by the WAV format.
  u32(16);
  u16(1);
  u16(2);
  u32(22050);
  u32(22050 * 4);
  u16(4);
  u16(16);
  wav += "data";
  u32(static_cast<std::uint32_t>(frames.size() * 2));
  wav.append(reinterpret_cast<const char*>(frames.data()), frames.size() * 2);
  testing::write_bytes(folder.path() / "a.wav", wav);
  os::sim::set_microphones({os::sim::wav_microphone("w", "Wav", folder.path() / "a.wav")}, "w");
  // Waits for 2205 values, one per frame, since only the first channel is stored. Resampled they
  // come to 2205 * 16000 / 22050 = 1600.
  Taken t = record(2205);
  ASSERT_EQ(t.samples.size(), 1600u);
  EXPECT_EQ(t.samples.front(), 0.0f);
  EXPECT_EQ(t.samples.back(), 2204.0f / 32768.0f);
}

}  // namespace
}  // namespace talvoro::voice
