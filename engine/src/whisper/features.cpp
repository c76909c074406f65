#include "whisper/features.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <limits>
#include <mutex>
#include <numbers>

#include <unsupported/Eigen/FFT>

#include "whisper/float_order.h"
#include "whisper/log10_block.h"

namespace talvoro::whisper {

namespace {

constexpr std::size_t kPad = kFftSize / 2;
constexpr std::size_t kPaddedLength = kWindowSamples + 2 * kPad;
constexpr float kEnergyFloor = 1e-10f;
constexpr float kDynamicRange = 8.0f;
constexpr float kOffset = 4.0f;
constexpr float kScale = 0.25f;

constexpr double kTopHz = 8000.0;
constexpr std::size_t kMelPoints = kMelBands + 2;
constexpr double kTopMel = 45.245640471924965;  // the Slaney mel of 8000 Hz
constexpr double kLinearMels = 15.0;            // below: 200/3 Hz per mel
constexpr double kHzPerLinearMel = 200.0 / 3.0;
constexpr double kLogStep = 0.06875177742094912;  // ln(6.4) / 27

constexpr std::size_t kLoudnessFrame = 480;
constexpr float kLoudShare = 0.08f;
constexpr float kQuietMultiple = 3.0f;
constexpr float kThresholdFloor = 0.008f;
constexpr std::size_t kMinVoicedSamples = 4000;
constexpr std::size_t kMargin = 4000;

double slaney_hz(double mel) {
  if (mel < kLinearMels) return mel * kHzPerLinearMel;
  return 1000.0 * std::exp((mel - kLinearMels) * kLogStep);
}

std::array<float, kFftSize> hann_window() {
  std::array<float, kFftSize> w{};
  for (std::size_t j = 0; j < kFftSize; ++j) {
    w[j] =
        static_cast<float>(0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(j) / kFftSize));
  }
  return w;
}

std::array<MelFilter, kMelBands> build_filters() {
  std::array<double, kMelPoints> hz{};
  for (std::size_t j = 0; j < kMelPoints; ++j) {
    hz[j] = slaney_hz(static_cast<double>(j) * kTopMel / static_cast<double>(kMelPoints - 1));
  }
  std::array<MelFilter, kMelBands> filters;
  for (std::size_t i = 0; i < kMelBands; ++i) {
    const double lo = hz[i], centre = hz[i + 1], hi = hz[i + 2];
    std::vector<float> dense(kBins);
    for (std::size_t k = 0; k < kBins; ++k) {
      const double f = static_cast<double>(k) * kTopHz / static_cast<double>(kBins - 1);
      const double rise = (f - lo) / (centre - lo);
      const double fall = (hi - f) / (hi - centre);
      dense[k] = static_cast<float>(std::max(0.0, std::min(rise, fall)) * 2.0 / (hi - lo));
    }
    auto nonzero = [](float w) { return w != 0.0f; };
    auto first = std::find_if(dense.begin(), dense.end(), nonzero);
    auto last = std::find_if(dense.rbegin(), dense.rend(), nonzero).base();
    if (first < last) {
      filters[i].first = static_cast<std::size_t>(first - dense.begin());
      filters[i].weights.assign(first, last);
    }
  }
  return filters;
}

}  // namespace

std::optional<SpeechRange> trim_silence(std::span<const float> samples) {
  const std::size_t n = samples.size();
  if (n == 0) return std::nullopt;
  const std::size_t count = (n + kLoudnessFrame - 1) / kLoudnessFrame;
  std::vector<float> rms(count);
  for (std::size_t f = 0; f < count; ++f) {
    const std::span<const float> frame =
        samples.subspan(f * kLoudnessFrame, std::min(kLoudnessFrame, n - f * kLoudnessFrame));
    float sum = 0.0f;
    for (float s : frame) sum += s * s;
    rms[f] = std::sqrt(sum / static_cast<float>(frame.size()));
  }
  std::vector<float> sorted = rms;
  std::sort(sorted.begin(), sorted.end(),
            [](float a, float b) { return total_order_key(a) < total_order_key(b); });
  const float loudest = sorted[count - 1];
  const float quiet = sorted[count / 5];
  const float threshold = std::max(kLoudShare * loudest, std::max(kQuietMultiple * quiet, kThresholdFloor));
  std::optional<std::size_t> first, last;
  std::size_t voiced = 0;
  for (std::size_t f = 0; f < count; ++f) {
    if (!(rms[f] > threshold)) continue;
    if (!first) first = f;
    last = f;
    ++voiced;
  }
  if (voiced == 0 || voiced * kLoudnessFrame < kMinVoicedSamples) return std::nullopt;
  const std::size_t from = *first * kLoudnessFrame;
  SpeechRange range;
  range.start = from > kMargin ? from - kMargin : 0;
  range.end = std::min(*last * kLoudnessFrame + kLoudnessFrame + kMargin, n);
  return range;
}

const std::array<MelFilter, kMelBands>& mel_filters() {
  static const std::array<MelFilter, kMelBands> filters = build_filters();
  return filters;
}

float mel_weight(const MelFilter& filter, std::size_t bin) {
  if (bin < filter.first || bin - filter.first >= filter.weights.size()) return 0.0f;
  return filter.weights[bin - filter.first];
}

std::vector<float> log_mel_features(std::span<const float> samples) {
  const std::array<MelFilter, kMelBands>& filters = mel_filters();
  static const std::array<float, kFftSize> window = hann_window();

  // The 30 s window with its reflected edges (the edge values themselves are not repeated).
  std::vector<float> padded(kPaddedLength, 0.0f);
  const std::size_t n = std::min(samples.size(), kWindowSamples);
  std::copy_n(samples.begin(), n, padded.begin() + kPad);
  for (std::size_t i = 0; i < kPad; ++i) {
    padded[i] = padded[2 * kPad - i];
    padded[kPad + kWindowSamples + i] = padded[kPad + kWindowSamples - 2 - i];
  }

  std::vector<float> features(kFeatureCount);
  Eigen::FFT<float> fft;
  fft.SetFlag(Eigen::FFT<float>::HalfSpectrum);
  std::vector<float> frame(kFftSize);
  std::vector<std::complex<float>> spectrum(kBins);
  std::array<float, kBins> power{};
  bool infinite = false;
  for (std::size_t t = 0; t < kFrames; ++t) {
    const float* at = padded.data() + t * kHop;
    for (std::size_t j = 0; j < kFftSize; ++j) frame[j] = at[j] * window[j];
    // The complex transform of real input, of which only bins 0 to 200 are kept.
    fft.fwd(spectrum, frame);
    for (std::size_t k = 0; k < kBins; ++k) {
      const float re = spectrum[k].real(), im = spectrum[k].imag();
      power[k] = re * re + im * im;
    }
    for (std::size_t m = 0; m < kMelBands; ++m) {
      const MelFilter& filter = filters[m];
      // Zero weights add nothing to a sum of finite powers, so only the triangle is summed.
      float energy = 0.0f;
      const float* p = power.data() + filter.first;
      for (std::size_t k = 0; k < filter.weights.size(); ++k) energy += filter.weights[k] * p[k];
      infinite = infinite || std::isinf(energy);
      features[m * kFrames + t] = std::isnan(energy) ? kEnergyFloor : std::max(energy, kEnergyFloor);
    }
  }
  if (infinite) {
    for (float& v : features) v = std::log10(v);
  } else {
    log10_in_place(features);
  }

  float maximum = std::numeric_limits<float>::lowest();
  for (float v : features) {
    if (v > maximum) maximum = v;
  }
  const float floor = maximum - kDynamicRange;
  for (float& v : features) v = (std::max(v, floor) + kOffset) * kScale;
  return features;
}

}  // namespace talvoro::whisper
