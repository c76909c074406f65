#include "cv/template_match.h"

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace talvoro::cv {

namespace {

constexpr std::size_t kLanes = 8;  // positions scored together
typedef float Floats __attribute__((vector_size(kLanes * sizeof(float))));
typedef double Doubles __attribute__((vector_size(kLanes * sizeof(double))));

// A spread this close to the template's own counts as a perfect match, of either sign.
constexpr double kSignSlack = 1.125;

// Integral table of (height + 1) x (width + 1) entries with a zero first row and column.
struct Integral {
  std::size_t stride;
  std::vector<double> v;
  double window(std::size_t x, std::size_t y, std::size_t w, std::size_t h) const {
    return v[(y + h) * stride + x + w] - v[y * stride + x + w] - v[(y + h) * stride + x] + v[y * stride + x];
  }
};

}  // namespace

double match_template(std::span<const std::uint8_t> picture, std::size_t picture_height,
                      std::size_t picture_width, std::span<const std::uint8_t> templ,
                      std::size_t template_height, std::size_t template_width) {
  const std::size_t ph = picture_height, pw = picture_width, th = template_height, tw = template_width;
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
    flatness += std::max(0.0, static_cast<double>(squares[c]) / count - mean[c] * mean[c]);
  }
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

  // Picture planes, each row padded with zeros so that a block of lanes never reads past it.
  const std::size_t stride = pw + kLanes;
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
      const std::size_t at = (y + 1) * (pw + 1) + x + 1;
      const std::size_t above = y * (pw + 1) + x + 1;
      for (int c = 0; c < 3; ++c) sums[c].v[at] = sums[c].v[above] + run[c];
      sq.v[at] = sq.v[above] + run_sq;
    }
  }

  double best = std::numeric_limits<double>::lowest();
  const std::size_t positions = pw - tw + 1;
  for (std::size_t y = 0; y + th <= ph; ++y) {
    for (std::size_t x0 = 0; x0 < positions; x0 += kLanes) {
      Doubles cross = {};
      for (std::size_t r = 0; r < th; ++r) {
        Floats row = {};
        for (int c = 0; c < 3; ++c) {
          const float* tp = &t[c * n + r * tw];
          const float* pp = &planes[(c * ph + y + r) * stride + x0];
          for (std::size_t j = 0; j < tw; ++j) {
            Floats p;
            std::memcpy(&p, pp + j, sizeof p);
            row += tp[j] * p;
          }
        }
        cross += __builtin_convertvector(row, Doubles);
      }
      const std::size_t lanes = std::min(kLanes, positions - x0);
      for (std::size_t k = 0; k < lanes; ++k) {
        const std::size_t x = x0 + k;
        const double s0 = sums[0].window(x, y, tw, th);
        const double s1 = sums[1].window(x, y, tw, th);
        const double s2 = sums[2].window(x, y, tw, th);
        const double q = sq.window(x, y, tw, th);
        const double spread = std::max(0.0, q - (s0 * s0 + s1 * s1 + s2 * s2) / count);
        const double denominator = std::sqrt(spread) * norm;
        const double num = cross[k];
        double score;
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
