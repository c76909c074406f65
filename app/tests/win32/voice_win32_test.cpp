// Voice commands on the real platform layer: WASAPI's input devices, a short recording from the
// default one when there is one, and the voice key's low-level hook. Under Wine the audio depends
// on the prefix's driver; the test says what it found.

#include <chrono>
#include <cstdlib>
#include <thread>

#include <gtest/gtest.h>

#include "../../../engine/tests/temp_folder.h"
#include "os/audio.h"
#include "voice/microphones.h"
#include "voice/recording.h"
#include "voice/voice_control.h"
#include "voice/voice_settings.h"

namespace talvoro {
namespace {

TEST(VoiceWin32, TheInputDevicesAndARecording) {
  const os::AudioResult<std::vector<os::AudioDevice>> devices = os::list_input_devices();
  if (!devices) {
    std::cout << "input devices: " << os::audio_failure_text(devices.error()) << "\n";
  } else {
    std::cout << "input devices: " << devices->size() << "\n";
    for (const std::string& name : voice::microphone_names()) std::cout << "  " << name << "\n";
  }
  // Where the test is told a capture device is there (Wine with ALSA's null device), it records.
  const bool expected = std::getenv("TALVORO_TEST_MICROPHONE") != nullptr;
  const std::optional<os::AudioDevice> device = os::default_input_device();
  if (!device && expected) FAIL() << "no default capture device, though one was set up";
  if (!device) GTEST_SKIP() << "no default capture device here";
  const os::AudioResult<os::AudioConfig> config = os::default_input_config(*device);
  ASSERT_TRUE(config) << os::audio_failure_text(config.error());
  std::cout << "default: " << os::audio_device_name(*device).value_or("(no name)") << ", " << config->channels
            << " channels at " << config->sample_rate << " Hz, " << os::sample_format_name(config->format)
            << "\n";
  testing::TempAppData app_data;
  voice::RecordingSession s = voice::start_recording();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const std::string error = s.error_text->get();
  const std::vector<float> samples = voice::stop_recording(std::move(s));
  std::cout << "recorded " << samples.size() << " samples at 16 kHz"
            << (error.empty() ? "" : ", error: " + error) << "\n";
  EXPECT_TRUE(error.empty() || samples.empty());
  if (expected) {
    EXPECT_EQ(error, "");
    EXPECT_FALSE(samples.empty());
  }
}

TEST(VoiceWin32, TheVoiceHookInstalls) {
  testing::TempAppData app_data;
  testing::write_bytes(app_data.data() / "settings.json", R"({"voice": true})");
  ::testing::internal::CaptureStderr();
  voice::apply_voice_settings();
  std::string log;
  for (int i = 0; i < 500 && log.find("keyboard hook") == std::string::npos; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (i % 50 == 49) {
      log += ::testing::internal::GetCapturedStderr();
      ::testing::internal::CaptureStderr();
    }
  }
  log += ::testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("voice: keyboard hook installed"), std::string::npos) << log;
  EXPECT_FALSE(voice::voice_control().hook_failed.load());
  testing::write_bytes(app_data.data() / "settings.json", R"({"voice": false})");
  voice::apply_voice_settings();
}

}  // namespace
}  // namespace talvoro
