#pragma once
// OCR of a picture of part of the screen: lines with word boxes in screen coordinates.

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "ocr/ocr_engines.h"
#include "ocrtext/ocr_lines.h"

namespace talvoro::ocr {

using ocrtext::OcrLine;

// A recognition that has not answered by then is given up.
inline constexpr std::chrono::seconds kRecognitionTimeout{10};

struct OcrReadings {
  std::vector<os::RawOcrLine> primary;
  std::optional<std::vector<os::RawOcrLine>> english;  // none without an English engine
};

// Both engines recognise at once; the caller holds the store's lock, which goes to the platform's
// answer too, so that it stays taken until that answer came even when the wait gives up. The
// error texts begin with "OCR: ".
tl::expected<OcrReadings, std::string> recognize_pixels(const OcrLock& lock,
                                                        const std::optional<os::OcrEngine>& primary,
                                                        const std::optional<os::OcrEngine>& english,
                                                        std::span<const std::uint8_t> bgra,
                                                        std::uint32_t width, std::uint32_t height);

// A picture whose longer side exceeds the largest dimension, shrunk by a whole step with nearest
// sampling; the scale is the new width over the old one.
struct ShrunkPicture {
  std::vector<std::uint8_t> bgra;
  std::uint32_t width = 0, height = 0;
  double scale = 1.0;
};
std::optional<ShrunkPicture> shrink_for_ocr(std::span<const std::uint8_t> bgra, std::uint32_t width,
                                            std::uint32_t height, std::uint32_t max_dimension);

// The lines of the picture (4 bytes per pixel, blue, green, red, alpha, rows packed) whose
// top-left pixel sits at the origin on screen. A picture under 12 pixels or no engine give no lines;
// a recognition that failed, or that was given up (also while an earlier one still holds the
// engines), gives the reason instead: the picture was not read. The context, when the picture is a
// part of a window, is the window's other lines as last read (merge_engine_lines).
tl::expected<std::vector<OcrLine>, std::string> read_ocr_image(OcrStore& store,
                                                               std::span<const std::uint8_t> bgra,
                                                               std::uint32_t width, std::uint32_t height,
                                                               std::int64_t origin_x, std::int64_t origin_y,
                                                               const std::vector<OcrLine>& context = {});
tl::expected<std::vector<OcrLine>, std::string> read_ocr_image(std::span<const std::uint8_t> bgra,
                                                               std::uint32_t width, std::uint32_t height,
                                                               std::int64_t origin_x, std::int64_t origin_y,
                                                               const std::vector<OcrLine>& context = {});

// The failure of read_ocr_image is a recognition given up after 10 s (its own, or the wait for an
// earlier one that still holds the engines), not one that failed.
bool ocr_gave_up(std::string_view error);

// The same, where a picture that was not read simply has no lines.
std::vector<OcrLine> ocr_image(OcrStore& store, std::span<const std::uint8_t> bgra, std::uint32_t width,
                               std::uint32_t height, std::int64_t origin_x, std::int64_t origin_y);
std::vector<OcrLine> ocr_image(std::span<const std::uint8_t> bgra, std::uint32_t width, std::uint32_t height,
                               std::int64_t origin_x, std::int64_t origin_y);

}  // namespace talvoro::ocr
