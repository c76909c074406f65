#include "detector/detect.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "cv/resample.h"
#include "detector/suppress.h"

namespace talvoro::detector {

namespace {

constexpr std::uint64_t kTensorStep = 32;
constexpr float kPadding = 114.0f / 255.0f;
constexpr std::size_t kBoxRows = 4;  // centre x, centre y, width, height; class scores follow

struct Input {
  std::vector<float> values;
  std::uint64_t width = 0;   // tensor columns
  std::uint64_t height = 0;  // tensor rows
  double scale = 1.0;
};

std::uint64_t scaled_side(std::uint64_t side, double scale) {
  const double v = std::nearbyint(static_cast<double>(side) * scale);  // half to even
  const std::uint64_t n = v > 0 ? static_cast<std::uint64_t>(v) : 0;
  return std::max<std::uint64_t>(n, 1);
}

std::uint64_t round_up(std::uint64_t v, std::uint64_t step) {
  return (v + step - 1) / step * step;
}

// Truncates toward zero, saturating at the limits; NaN gives 0.
std::int64_t to_i64(double v) {
  if (std::isnan(v)) return 0;
  if (v >= 9223372036854775807.0) return std::numeric_limits<std::int64_t>::max();
  if (v <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(v);
}

std::int64_t shifted(double v, std::int64_t origin) {
  std::int64_t out = 0;
  if (__builtin_add_overflow(to_i64(v), origin, &out)) {
    return origin > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
  }
  return out;
}

Input prepare(std::span<const std::uint8_t> pixels, std::uint64_t width, std::uint64_t height,
              std::uint64_t max_side, bool mosaic) {
  Input in;
  const std::uint64_t target = mosaic ? kMosaicSide : max_side;
  in.scale = std::min(1.0, static_cast<double>(target) / static_cast<double>(std::max(width, height)));
  const std::uint64_t new_w = scaled_side(width, in.scale);
  const std::uint64_t new_h = scaled_side(height, in.scale);
  std::vector<std::uint8_t> resized;
  if (in.scale < 1.0) {
    resized = cv::resize_pixels(pixels, width, height, new_w, new_h);
    pixels = resized;
  }
  in.width = mosaic ? kMosaicSide : round_up(new_w, kTensorStep);
  in.height = mosaic ? kMosaicSide : round_up(new_h, kTensorStep);
  const std::size_t plane = in.width * in.height;
  in.values.assign(3 * plane, kPadding);
  float* red = in.values.data();
  float* green = red + plane;
  float* blue = green + plane;
  const std::uint64_t rows = std::min(new_h, in.height);
  const std::uint64_t cols = std::min(new_w, in.width);
  for (std::uint64_t y = 0; y < rows; ++y) {
    const std::uint8_t* p = &pixels[y * new_w * 4];
    const std::size_t at = y * in.width;
    for (std::uint64_t x = 0; x < cols; ++x, p += 4) {
      red[at + x] = static_cast<float>(p[2]) / 255.0f;
      green[at + x] = static_cast<float>(p[1]) / 255.0f;
      blue[at + x] = static_cast<float>(p[0]) / 255.0f;
    }
  }
  return in;
}

// The run under the detector's lock: the kept candidates, best first.
std::vector<std::pair<DetectorBox, float>> run(Detector& detector, Input& in) {
  const onnx::Session& session = detector.session;
  const OrtApi& api = *session.runtime->api;
  OrtMemoryInfo* raw_info = nullptr;
  if (!onnx::check(api, api.CreateCpuMemoryInfo(OrtArenaAllocator, OrtMemTypeDefault, &raw_info))) return {};
  const onnx::MemoryInfoPtr info = onnx::own<onnx::MemoryInfoPtr>(api, raw_info);
  const std::int64_t shape[4] = {1, 3, static_cast<std::int64_t>(in.height),
                                 static_cast<std::int64_t>(in.width)};
  OrtValue* raw_input = nullptr;
  if (!onnx::check(api, api.CreateTensorWithDataAsOrtValue(
                            raw_info, in.values.data(), in.values.size() * sizeof(float), shape, 4,
                            ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT, &raw_input))) {
    return {};
  }
  const onnx::ValuePtr input = onnx::own<onnx::ValuePtr>(api, raw_input);
  if (session.output_names.empty()) return {};

  std::lock_guard lock(detector.lock);
  if (detector.poisoned) return {};
  try {
    const char* input_name = detector.input_name.c_str();
    const char* output_name = session.output_names.front().c_str();
    OrtValue* raw_output = nullptr;
    const OrtValue* inputs[] = {input.get()};
    if (!onnx::check(api, api.Run(session.session.get(), nullptr, &input_name, inputs, 1, &output_name, 1,
                                  &raw_output))) {
      return {};
    }
    const onnx::ValuePtr output = onnx::own<onnx::ValuePtr>(api, raw_output);
    int is_tensor = 0;
    if (!onnx::check(api, api.IsTensor(raw_output, &is_tensor)) || is_tensor == 0) return {};
    OrtTensorTypeAndShapeInfo* raw_shape = nullptr;
    if (!onnx::check(api, api.GetTensorTypeAndShape(raw_output, &raw_shape))) return {};
    const onnx::TypeShapePtr type_shape = onnx::own<onnx::TypeShapePtr>(api, raw_shape);
    ONNXTensorElementDataType type = ONNX_TENSOR_ELEMENT_DATA_TYPE_UNDEFINED;
    std::size_t dims = 0;
    if (!onnx::check(api, api.GetTensorElementType(raw_shape, &type)) ||
        type != ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT ||
        !onnx::check(api, api.GetDimensionsCount(raw_shape, &dims)) || dims != 3) {
      return {};
    }
    std::int64_t dim[3] = {};
    if (!onnx::check(api, api.GetDimensions(raw_shape, dim, 3))) return {};
    // Unexpected output shape from the detector model.
    if (dim[0] != 1 || dim[1] < static_cast<std::int64_t>(kBoxRows) + 1 || dim[2] < 1) return {};
    void* raw_data = nullptr;
    if (!onnx::check(api, api.GetTensorMutableData(raw_output, &raw_data))) return {};
    const auto* data = static_cast<const float*>(raw_data);
    const auto rows = static_cast<std::size_t>(dim[1]);
    const auto n = static_cast<std::size_t>(dim[2]);

    std::vector<DetectorBox> boxes;
    std::vector<float> scores;
    for (std::size_t i = 0; i < n; ++i) {
      float best = std::numeric_limits<float>::lowest();
      for (std::size_t r = kBoxRows; r < rows; ++r) {
        const float v = data[r * n + i];
        if (!std::isnan(v) && v > best) best = v;
      }
      if (!(best >= detector.score_threshold)) continue;
      const float cx = data[i], cy = data[n + i], w = data[2 * n + i], h = data[3 * n + i];
      boxes.push_back(DetectorBox{cx - w * 0.5f, cy - h * 0.5f, w, h});
      scores.push_back(best);
    }
    std::vector<std::pair<DetectorBox, float>> kept;
    for (std::size_t k : suppress_overlaps(boxes, scores, detector.overlap_threshold)) {
      kept.emplace_back(boxes[k], scores[k]);
    }
    return kept;
  } catch (...) {
    detector.poisoned = true;
    return {};
  }
}

}  // namespace

std::vector<Detection> detect_elements(Detector& detector, std::span<const std::uint8_t> pixels,
                                       std::uint64_t width, std::uint64_t height, std::int64_t origin_x,
                                       std::int64_t origin_y, std::uint64_t max_side, bool mosaic) {
  if (width == 0 || height == 0) return {};
  if (pixels.size() / 4 / width < height) return {};  // would be read past its end
  try {
    Input in = prepare(pixels, width, height, max_side, mosaic);
    const std::vector<std::pair<DetectorBox, float>> kept = run(detector, in);
    std::vector<Detection> out;
    out.reserve(kept.size());
    for (const auto& [b, score] : kept) {
      const double left = static_cast<double>(b.left) / in.scale;
      const double top = static_cast<double>(b.top) / in.scale;
      const double right = left + static_cast<double>(b.width) / in.scale;
      const double bottom = top + static_cast<double>(b.height) / in.scale;
      out.push_back(Detection{shifted(left, origin_x), shifted(top, origin_y), shifted(right, origin_x),
                              shifted(bottom, origin_y), static_cast<double>(score)});
    }
    return out;
  } catch (...) {
    return {};
  }
}

}  // namespace talvoro::detector
