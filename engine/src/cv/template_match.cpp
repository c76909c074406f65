/*
 * Slides the template over each position of the picture and keeps the highest correlation score.
 * The template is centred on its channel means once, while integral tables supply each window's
 * sums from four lookups, whatever its size. The remaining cost, the products of template and
 * picture, goes to a vector kernel that handles 32 neighbouring positions per call, picked once
 * for the processor. The score loop then joins the kernel's cross terms with the window sums.
 */
#include "cv/template_match.h"

#include <immintrin.h>
#include <cfloat>
#include <cmath>
#include <limits>
#include <vector>

namespace talvoro::cv {

namespace {

// Positions scored together: four vectors of eight lanes, or eight of four.
constexpr std::size_t kBlock = 32;

// A spread this close to the template's own counts as a perfect match, of either sign.
constexpr double kSignSlack = 1.125;

// Integral table of (height + 1) x (width + 1) entries with a zero first row and column.
struct Integral {
  // Entries per table row: the picture width plus one for the zero column.
  std::size_t stride;
  std::vector<double> v;
  // Sum over the w x h window whose top left pixel is (x, y). The zero first row and column let
  // windows at the picture's edge use the same four corners without a special case.
  double window(std::size_t x, std::size_t y, std::size_t w, std::size_t h) const {
    return v[(y + h) * stride + x + w] - v[y * stride + x + w] - v[(y + h) * stride + x] + v[y * stride + x];
  }
};

// The zero-mean template planes and the picture planes (rows `stride` floats apart, padded).
struct Planes {
  // Three planes of n floats one after the other; row r of channel c starts at c * n + r * tw.
  const float* templ;
  std::size_t n, tw, th;
  const float* picture;
  std::size_t ph, stride;
};

// The cross terms of the block of positions (y, x0) to (y, x0 + 31): per template row a sum in
// single precision, the rows added in double precision.
using CrossBlock = void (*)(const Planes& p, std::size_t y, std::size_t x0, double* out);

// Each template value is spread over a vector and multiplied with 32 consecutive picture values,
// so lane k gathers the products for position x0 + k. Reads reach column x0 + tw + 30, which is
// why the rows need padding beyond the picture width.
void cross_block_sse2(const Planes& p, std::size_t y, std::size_t x0, double* out) {
  __m128d total[kBlock / 2];
  for (__m128d& t : total) t = _mm_setzero_pd();
  for (std::size_t r = 0; r < p.th; ++r) {
    __m128 acc[8];
    for (__m128& a : acc) a = _mm_setzero_ps();
    for (std::size_t c = 0; c < 3; ++c) {
      const float* tp = p.templ + c * p.n + r * p.tw;
      const float* pp = p.picture + (c * p.ph + y + r) * p.stride + x0;
      for (std::size_t j = 0; j < p.tw; ++j) {
        const __m128 t = _mm_set1_ps(tp[j]);
        for (int k = 0; k < 8; ++k) acc[k] = _mm_add_ps(acc[k], _mm_mul_ps(t, _mm_loadu_ps(pp + j + 4 * k)));
      }
    }
    for (int k = 0; k < 8; ++k) {
      total[2 * k] = _mm_add_pd(total[2 * k], _mm_cvtps_pd(acc[k]));
      // The conversion to double takes just the lower two floats, so the upper two are moved down
      // first.
      total[2 * k + 1] = _mm_add_pd(total[2 * k + 1], _mm_cvtps_pd(_mm_movehl_ps(acc[k], acc[k])));
    }
  }
  for (std::size_t k = 0; k < kBlock / 2; ++k) _mm_storeu_pd(out + 2 * k, total[k]);
}

// The target attribute lets this one function use AVX2 and FMA whatever the rest of the file is
// built for. It may run only after the processor check in cross_block. Fused multiply-adds round
// once, so its sums can differ from the SSE2 ones in the last bits.
__attribute__((target("avx2,fma"))) void cross_block_avx2(const Planes& p, std::size_t y, std::size_t x0,
                                                          double* out) {
  __m256d total[kBlock / 4];
  for (__m256d& t : total) t = _mm256_setzero_pd();
  for (std::size_t r = 0; r < p.th; ++r) {
    // Two sets of sums, for even and odd template columns, keep both multiply-add units busy.
    __m256 acc[4], odd[4];
    for (int k = 0; k < 4; ++k) acc[k] = odd[k] = _mm256_setzero_ps();
    for (std::size_t c = 0; c < 3; ++c) {
      const float* tp = p.templ + c * p.n + r * p.tw;
      const float* pp = p.picture + (c * p.ph + y + r) * p.stride + x0;
      std::size_t j = 0;
      for (; j + 1 < p.tw; j += 2) {
        const __m256 t = _mm256_set1_ps(tp[j]);
        const __m256 u = _mm256_set1_ps(tp[j + 1]);
        for (int k = 0; k < 4; ++k) {
          acc[k] = _mm256_fmadd_ps(t, _mm256_loadu_ps(pp + j + 8 * k), acc[k]);
          odd[k] = _mm256_fmadd_ps(u, _mm256_loadu_ps(pp + j + 1 + 8 * k), odd[k]);
        }
      }
      // An odd template width leaves one column after the pairs: for tw = 5 the loop above takes
      // 0-1 and 2-3, and column 4 is added here.
      if (j < p.tw) {
        const __m256 t = _mm256_set1_ps(tp[j]);
        for (int k = 0; k < 4; ++k) acc[k] = _mm256_fmadd_ps(t, _mm256_loadu_ps(pp + j + 8 * k), acc[k]);
      }
    }
    for (int k = 0; k < 4; ++k) {
      acc[k] = _mm256_add_ps(acc[k], odd[k]);
      total[2 * k] = _mm256_add_pd(total[2 * k], _mm256_cvtps_pd(_mm256_castps256_ps128(acc[k])));
      total[2 * k + 1] = _mm256_add_pd(total[2 * k + 1], _mm256_cvtps_pd(_mm256_extractf128_ps(acc[k], 1)));
    }
  }
  for (std::size_t k = 0; k < kBlock / 4; ++k) _mm256_storeu_pd(out + 4 * k, total[k]);
  // Clears the upper register halves so that SSE code running afterwards pays no transition
  // penalty.
  _mm256_zeroupper();
}

// The processor is queried on the first call only; the static keeps the choice, and its
// initialisation is thread-safe.
CrossBlock cross_block() {
  static const CrossBlock chosen =
      __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma") ? cross_block_avx2 : cross_block_sse2;
  return chosen;
}

}  // namespace

double match_template(std::span<const std::uint8_t> picture, std::size_t picture_height,
                      std::size_t picture_width, std::span<const std::uint8_t> templ,
                      std::size_t template_height, std::size_t template_width) {
  const std::size_t ph = picture_height, pw = picture_width, th = template_height, tw = template_width;
  // Besides rejecting bad input, this keeps the unsigned `pw - tw + 1` further down from wrapping
  // and ensures at least one position is scored.
  if (th == 0 || th > ph || tw == 0 || tw > pw || picture.size() != ph * pw * 3 ||
      templ.size() != th * tw * 3) {
    return -1.0;
  }
  const std::size_t n = th * tw;
  const double count = static_cast<double>(n);

  std::uint64_t sum[3] = {0, 0, 0};
  std::uint64_t squares[3] = {0, 0, 0};
  for (std::size_t i = 0; i < n; ++i) {
    for (int c = 0; c < 3; ++c) {
      const std::uint64_t v = templ[i * 3 + c];
      sum[c] += v;
      squares[c] += v * v;
    }
  }
  double mean[3];
  double flatness = 0;
  for (int c = 0; c < 3; ++c) {
    mean[c] = static_cast<double>(sum[c]) / count;
    // Rounding can leave a variance slightly below zero, hence the floor at 0.
    flatness += std::max(0.0, static_cast<double>(squares[c]) / count - mean[c] * mean[c]);
  }
  // A template of one colour has a zero norm and no pattern to correlate, so it leaves before the
  // norm is used as a divisor.
  if (flatness < DBL_EPSILON) return 1.0;

  // Zero-mean template planes and the template norm.
  std::vector<float> t(3 * n);
  double norm_sq = 0;
  for (std::size_t i = 0; i < n; ++i) {
    for (int c = 0; c < 3; ++c) {
      const double d = static_cast<double>(templ[i * 3 + c]) - mean[c];
      norm_sq += d * d;
      t[c * n + i] = static_cast<float>(d);
    }
  }
  const double norm = std::sqrt(norm_sq);

  // Picture planes, each row padded with zeros so that a block of positions never reads past it.
  const std::size_t stride = pw + kBlock;
  std::vector<float> planes(3 * ph * stride, 0.0f);
  Integral sums[3];
  Integral sq{pw + 1, std::vector<double>((ph + 1) * (pw + 1), 0.0)};
  for (Integral& s : sums) s = Integral{pw + 1, std::vector<double>((ph + 1) * (pw + 1), 0.0)};
  for (std::size_t y = 0; y < ph; ++y) {
    double run[3] = {0, 0, 0};
    double run_sq = 0;
    for (std::size_t x = 0; x < pw; ++x) {
      for (int c = 0; c < 3; ++c) {
        const double v = picture[(y * pw + x) * 3 + c];
        planes[(c * ph + y) * stride + x] = static_cast<float>(v);
        run[c] += v;
        run_sq += v * v;
      }
      // Table indices are shifted by one against the pixels. An entry is the running sum of its
      // own row plus the entry above, which already covers the rows before.
      const std::size_t at = (y + 1) * (pw + 1) + x + 1;
      const std::size_t above = y * (pw + 1) + x + 1;
      for (int c = 0; c < 3; ++c) sums[c].v[at] = sums[c].v[above] + run[c];
      sq.v[at] = sq.v[above] + run_sq;
    }
  }

  const Planes p{t.data(), n, tw, th, planes.data(), ph, stride};
  const CrossBlock cross_terms = cross_block();
  double best = std::numeric_limits<double>::lowest();
  const std::size_t positions = pw - tw + 1;
  double cross[kBlock];
  for (std::size_t y = 0; y + th <= ph; ++y) {
    for (std::size_t x0 = 0; x0 < positions; x0 += kBlock) {
      cross_terms(p, y, x0, cross);
      // The last block of a row may be partly filled: 40 positions give 32 lanes, then 8. The
      // kernel still writes 32 values, and those from the padding are ignored.
      const std::size_t lanes = std::min(kBlock, positions - x0);
      for (std::size_t k = 0; k < lanes; ++k) {
        const std::size_t x = x0 + k;
        const double s0 = sums[0].window(x, y, tw, th);
        const double s1 = sums[1].window(x, y, tw, th);
        const double s2 = sums[2].window(x, y, tw, th);
        const double q = sq.window(x, y, tw, th);
        // Sum of squared deviations of the window from its channel means, taken from sums alone.
        // Rounding can push it under zero, which the square root must not see.
        const double spread = std::max(0.0, q - (s0 * s0 + s1 * s1 + s2 * s2) / count);
        const double denominator = std::sqrt(spread) * norm;
        // No window mean has to be subtracted here: the centred template sums to about zero per
        // channel, so a constant offset in the picture cancels out.
        const double num = cross[k];
        double score;
        // Rounding can lift the cross term slightly above its theoretical limit. With a
        // denominator of 100, a term of 80 scores 0.8, 105 counts as 1.0 because it is under
        // 112.5, and 120 scores 0. A flat window has a denominator near 0 and normally ends in the
        // last case.
        if (denominator > std::abs(num)) {
          score = num / denominator;
        } else if (denominator * kSignSlack > std::abs(num)) {
          score = num < 0 ? -1.0 : 1.0;
        } else {
          score = 0.0;
        }
        if (score > best) best = score;
      }
    }
  }
  return best;
}

}  // namespace talvoro::cv
