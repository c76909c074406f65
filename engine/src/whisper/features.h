#pragma once
// The signal processing in front of the speech model: the cut of leading and trailing silence,
// and the 128 x 3000 log-mel matrix of a 30 s window that the encoder takes.

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <vector>

namespace talvoro::whisper {

inline constexpr std::size_t kSampleRate = 16000;
inline constexpr std::size_t kWindowSamples = 480000;  // 30 s
inline constexpr std::size_t kFftSize = 400;           // 25 ms frames
inline constexpr std::size_t kHop = 160;               // 10 ms
inline constexpr std::size_t kFrames = 3000;
inline constexpr std::size_t kBins = 201;  // 0 to 8000 Hz in 40 Hz steps
inline constexpr std::size_t kMelBands = 128;
inline constexpr std::size_t kFeatureCount = kMelBands * kFrames;

// The half-open range of samples that holds the speech.
struct SpeechRange {
  std::size_t start = 0;
  std::size_t end = 0;
  bool operator==(const SpeechRange&) const = default;
};

// The range to keep, with a quarter second of margin on both sides; none when no speech is found
// (nothing at all, or fewer than 9 voiced frames of 30 ms).
std::optional<SpeechRange> trim_silence(std::span<const float> samples);

// Band-major: band m at frame t lies at m * 3000 + t. Only the first 30 s count; shorter input is
// followed by silence.
std::vector<float> log_mel_features(std::span<const float> samples);

// One triangular filter: its weights from bin `first` on (the others are zero).
struct MelFilter {
  std::size_t first = 0;
  std::vector<float> weights;
};

// The 128 Slaney-scale filters over the 201 bins, built once per process.
const std::array<MelFilter, kMelBands>& mel_filters();

// Filter m's weight for bin k, zero outside its span.
float mel_weight(const MelFilter& filter, std::size_t bin);

}  // namespace talvoro::whisper
