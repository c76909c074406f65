#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "whisper/features.h"

namespace talvoro::whisper {
namespace {

// Samples of constant value per 30 ms frame (so each frame's RMS is its value), `total` long.
struct Run {
  std::size_t from, to;  // frames, inclusive
  float level = 0.5f;
};
std::vector<float> frames(std::size_t total, std::initializer_list<Run> loud) {
  std::vector<float> s(total, 0.0f);
  for (const Run& r : loud) {
    for (std::size_t i = r.from * 480; i < std::min(total, (r.to + 1) * 480); ++i) s[i] = r.level;
  }
  return s;
}

TEST(TrimSilence, Cases) {
  struct Case {
    const char* what;
    std::vector<float> samples;
    std::optional<SpeechRange> kept;
  };
  const Case cases[] = {
      {"no samples", {}, std::nullopt},
      {"one frame or less", std::vector<float>(480, 0.5f), std::nullopt},
      {"every frame equally loud", std::vector<float>(20 * 480, 0.3f), std::nullopt},
      {"nine voiced frames are enough", frames(40 * 480, {{10, 18}}), SpeechRange{800, 18 * 480 + 4480}},
      {"eight are not", frames(40 * 480, {{10, 17}}), std::nullopt},
      {"a margin before frame 5 starts at 0", frames(40 * 480, {{5, 13}}), SpeechRange{0, 13 * 480 + 4480}},
      {"the last voiced frame is the short final one", frames(38 * 480 + 100, {{30, 38}}),
       SpeechRange{30 * 480 - 4000, 38 * 480 + 100}},
      {"quiet frames between voiced ones stay", frames(60 * 480, {{10, 14}, {20, 23}}),
       SpeechRange{800, 23 * 480 + 4480}},
      {"soft speech alone", frames(40 * 480, {{10, 24, 0.05f}}), SpeechRange{800, 24 * 480 + 4480}},
      {"one loud click lifts the threshold over it", frames(40 * 480, {{10, 24, 0.05f}, {30, 30, 1.0f}}),
       std::nullopt},
      {"below the absolute floor", frames(40 * 480, {{10, 30, 0.0079f}}), std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(trim_silence(c.samples), c.kept) << c.what;
}

TEST(LogMel, SilenceIsMinusOneAndAHalfEverywhere) {
  for (std::size_t n : {std::size_t{0}, std::size_t{16000}}) {
    const std::vector<float> features = log_mel_features(std::vector<float>(n, 0.0f));
    ASSERT_EQ(features.size(), kFeatureCount);
    for (float v : features) ASSERT_EQ(v, -1.5f) << n << " samples";
  }
}

TEST(LogMel, OnlyTheFirstThirtySecondsCount) {
  std::vector<float> long_input(600000);
  for (std::size_t i = 0; i < long_input.size(); ++i) {
    long_input[i] = 0.3f * std::sin(static_cast<float>(i) * 0.01f * (1.0f + static_cast<float>(i % 7)));
  }
  const std::vector<float> first(long_input.begin(), long_input.begin() + kWindowSamples);
  EXPECT_EQ(log_mel_features(long_input), log_mel_features(first));
}

TEST(LogMel, OneSampleGivesAFiniteMatrix) {
  const std::vector<float> features = log_mel_features(std::vector<float>{0.5f});
  ASSERT_EQ(features.size(), kFeatureCount);
  float maximum = -100.0f;
  for (float v : features) {
    ASSERT_TRUE(std::isfinite(v));
    maximum = std::max(maximum, v);
  }
  // The lowest values sit at the clamp, two units below the highest.
  EXPECT_NEAR(*std::min_element(features.begin(), features.end()), maximum - 2.0f, 1e-6);
}

}  // namespace
}  // namespace talvoro::whisper
