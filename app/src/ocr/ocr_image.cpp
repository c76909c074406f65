#include "ocr/ocr_image.h"

#include <cmath>
#include <condition_variable>
#include <mutex>

#include <fmt/format.h>

#include "config/log.h"

namespace talvoro::ocr {

namespace {

constexpr std::uint32_t kMinSide = 12;
constexpr std::uint32_t kFallbackMaxDimension = 10000;
constexpr std::string_view kTimeoutText = "OCR: no answer within 10 s";
constexpr std::string_view kBusyText = "OCR: an earlier recognition still holds the engines";

}  // namespace

tl::expected<OcrReadings, std::string> recognize_pixels(const OcrLock& lock,
                                                        const std::optional<os::OcrEngine>& primary,
                                                        const std::optional<os::OcrEngine>& english,
                                                        std::span<const std::uint8_t> bgra,
                                                        std::uint32_t width, std::uint32_t height) {
  const std::uint64_t expected = std::uint64_t{width} * height * 4;
  if (bgra.size() > 0xFFFFFFFFull || bgra.size() != expected)
    return tl::unexpected(
        fmt::format("OCR: {} bytes for a picture of {} x {} pixels", bgra.size(), width, height));
  std::vector<os::OcrEngine> engines;
  if (primary) engines.push_back(*primary);
  if (english) engines.push_back(*english);

  struct Answer {
    std::mutex mutex;
    std::condition_variable ready;
    std::optional<std::vector<os::OcrReading>> readings;
  };
  auto answer = std::make_shared<Answer>();
  std::optional<std::string> refused =
      os::start_ocr(bgra, width, height, engines, [answer, lock](std::vector<os::OcrReading> readings) {
        {
          std::lock_guard guard(answer->mutex);
          answer->readings = std::move(readings);
        }
        answer->ready.notify_all();
      });
  if (refused) return tl::unexpected("OCR: " + *refused);
  std::unique_lock guard(answer->mutex);
  if (!os::clock().wait_until(guard, answer->ready, os::clock().now() + kRecognitionTimeout,
                              [&] { return answer->readings.has_value(); }))
    return tl::unexpected(std::string(kTimeoutText));
  std::vector<os::OcrReading>& readings = *answer->readings;
  for (const os::OcrReading& r : readings) {
    if (!r) return tl::unexpected("OCR: " + r.error());
  }
  OcrReadings out;
  std::size_t next = 0;
  if (primary) out.primary = std::move(*readings[next++]);
  if (english) out.english = std::move(*readings[next++]);
  return out;
}

std::optional<ShrunkPicture> shrink_for_ocr(std::span<const std::uint8_t> bgra, std::uint32_t width,
                                            std::uint32_t height, std::uint32_t max_dimension) {
  const double m = max_dimension == 0 ? kFallbackMaxDimension : max_dimension;
  const double larger = std::max(width, height);
  if (larger <= m) return std::nullopt;
  const double step = std::floor(1.0 / (m / larger)) + 1.0;
  ShrunkPicture out;
  out.width = static_cast<std::uint32_t>(std::ceil(width / step));
  out.height = static_cast<std::uint32_t>(std::ceil(height / step));
  out.scale = static_cast<double>(out.width) / static_cast<double>(width);
  const auto s = static_cast<std::uint64_t>(step);
  out.bgra.resize(std::size_t{out.width} * out.height * 4);
  for (std::uint32_t r = 0; r < out.height; ++r) {
    for (std::uint32_t c = 0; c < out.width; ++c) {
      const std::uint8_t* from = bgra.data() + ((r * s) * width + c * s) * 4;
      std::copy(from, from + 4, out.bgra.data() + (std::size_t{r} * out.width + c) * 4);
    }
  }
  return out;
}

tl::expected<std::vector<OcrLine>, std::string> read_ocr_image(OcrStore& store,
                                                               std::span<const std::uint8_t> bgra,
                                                               std::uint32_t width, std::uint32_t height,
                                                               std::int64_t origin_x, std::int64_t origin_y,
                                                               const std::vector<OcrLine>& context) {
  if (width < kMinSide || height < kMinSide) return std::vector<OcrLine>{};
  if (bgra.size() != std::size_t{width} * height * 4) return std::vector<OcrLine>{};
  const OcrEngines& engines = store.engines();
  std::optional<OcrLock> lock = store.take(os::clock().now() + kRecognitionTimeout);
  if (!lock) {
    log_line("talvoro: OCR: an earlier recognition has not answered for 10 s; this picture is not read");
    return tl::unexpected(std::string(kBusyText));
  }
  if (!engines.primary) return std::vector<OcrLine>{};
  std::optional<ShrunkPicture> shrunk = shrink_for_ocr(bgra, width, height, engines.max_dimension);
  std::span<const std::uint8_t> picture = shrunk ? std::span<const std::uint8_t>(shrunk->bgra) : bgra;
  const std::uint32_t w = shrunk ? shrunk->width : width, h = shrunk ? shrunk->height : height;
  const double scale = shrunk ? shrunk->scale : 1.0;
  auto readings = recognize_pixels(*lock, engines.primary, engines.english, picture, w, h);
  if (!readings) {
    if (readings.error() == kTimeoutText)
      log_line("talvoro: OCR: no answer within 10 s; the picture is left unread");
    return tl::unexpected(readings.error());
  }
  std::vector<OcrLine> lines = ocrtext::to_ocr_lines(readings->primary, scale, origin_x, origin_y);
  if (!readings->english) return lines;
  return ocrtext::merge_engine_lines(
      lines, ocrtext::to_ocr_lines(*readings->english, scale, origin_x, origin_y), context);
}

tl::expected<std::vector<OcrLine>, std::string> read_ocr_image(std::span<const std::uint8_t> bgra,
                                                               std::uint32_t width, std::uint32_t height,
                                                               std::int64_t origin_x, std::int64_t origin_y,
                                                               const std::vector<OcrLine>& context) {
  return read_ocr_image(ocr_engine_store(), bgra, width, height, origin_x, origin_y, context);
}

bool ocr_gave_up(std::string_view error) {
  return error == kTimeoutText || error == kBusyText;
}

std::vector<OcrLine> ocr_image(OcrStore& store, std::span<const std::uint8_t> bgra, std::uint32_t width,
                               std::uint32_t height, std::int64_t origin_x, std::int64_t origin_y) {
  return read_ocr_image(store, bgra, width, height, origin_x, origin_y).value_or(std::vector<OcrLine>{});
}

std::vector<OcrLine> ocr_image(std::span<const std::uint8_t> bgra, std::uint32_t width, std::uint32_t height,
                               std::int64_t origin_x, std::int64_t origin_y) {
  return ocr_image(ocr_engine_store(), bgra, width, height, origin_x, origin_y);
}

}  // namespace talvoro::ocr
