// The log-mel features against an independent NumPy computation of the same formula, on speech
// that espeak-ng says and sox turns into 16 kHz, and on short inputs. Host programs: Linux only.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include <fmt/format.h>

#include "../temp_folder.h"
#include "whisper/features.h"

namespace talvoro::whisper {
namespace {

int run(const std::string& command) {
  return std::system(command.c_str());
}

// 16-bit samples of a WAV file that sox wrote: after the "data" chunk's tag and length.
std::vector<float> wav_samples(const std::string& bytes) {
  const std::size_t at = bytes.find("data");
  std::vector<float> samples;
  for (std::size_t i = at + 8; i + 1 < bytes.size(); i += 2) {
    std::int16_t v = 0;
    std::memcpy(&v, bytes.data() + i, 2);
    samples.push_back(static_cast<float>(v) / 32768.0f);
  }
  return samples;
}

// A 16 kHz mono 16-bit WAV file of the samples.
void write_wav(const std::filesystem::path& path, const std::vector<std::int16_t>& samples) {
  auto u32 = [](std::uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); };
  auto u16 = [](std::uint16_t v) { return std::string(reinterpret_cast<const char*>(&v), 2); };
  const std::uint32_t data = static_cast<std::uint32_t>(samples.size() * 2);
  std::string bytes = "RIFF" + u32(36 + data) + "WAVEfmt " + u32(16) + u16(1) + u16(1) + u32(16000) +
                      u32(32000) + u16(2) + u16(16) + "data" + u32(data);
  bytes.append(reinterpret_cast<const char*>(samples.data()), data);
  testing::write_bytes(path, bytes);
}

std::vector<float> read_floats(const std::filesystem::path& path) {
  const std::string bytes = testing::read_bytes(path);
  std::vector<float> values(bytes.size() / sizeof(float));
  std::memcpy(values.data(), bytes.data(), values.size() * sizeof(float));
  return values;
}

TEST(LogMelReference, MatchesNumPyOnSpeechAndEdges) {
  testing::TempFolder temp;
  const std::string dir = temp.path().string();
  ASSERT_EQ(run(fmt::format(
                "espeak-ng -v en -w '{0}/said.wav' 'Hello world, this is a test of the speech front end.'"
                " && sox '{0}/said.wav' -r 16000 -c 1 -b 16 '{0}/speech.wav'",
                dir)),
            0);
  ASSERT_EQ(run(fmt::format("sox -n -r 16000 -c 1 -b 16 '{0}/tone.wav' synth 1 sine 440", dir)), 0);
  write_wav(temp.path() / "one.wav", {16384});
  for (const char* name : {"speech", "tone", "one"}) {
    const std::string wav = fmt::format("{}/{}.wav", dir, name);
    ASSERT_EQ(
        run(fmt::format("/usr/bin/python3 '{}/engine/tests/fixtures/log_mel_reference.py' '{}' '{}/{}.f32'",
                        TALVORO_SOURCE_DIR, wav, dir, name)),
        0);
    const std::vector<float> samples = wav_samples(testing::read_bytes(wav));
    const std::vector<float> expected = read_floats(temp.path() / fmt::format("{}.f32", name));
    const std::vector<float> got = log_mel_features(samples);
    ASSERT_EQ(got.size(), expected.size());
    double worst = 0.0, sum = 0.0;
    for (std::size_t i = 0; i < got.size(); ++i) {
      const double d = std::fabs(static_cast<double>(got[i]) - expected[i]);
      worst = std::max(worst, d);
      sum += d;
    }
    EXPECT_LT(worst, 2e-3) << name << ": " << samples.size() << " samples";
    EXPECT_LT(sum / static_cast<double>(got.size()), 2e-5) << name;
  }
}

}  // namespace
}  // namespace talvoro::whisper
