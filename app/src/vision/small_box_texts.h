#pragma once
// Detector boxes of text size that the OCR of the changed regions left without a word: each is
// read alone by the OCR engines (glyph matching for wide boxes when they read nothing), cached by
// its pixels, and added to the pass's OCR lines as a one-word line.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "cv/boxes.h"
#include "os/ocr.h"
#include "printwin/vision_pass.h"

namespace talvoro::vision {

inline constexpr std::size_t kMostSmallBoxes = 80;
inline constexpr std::size_t kSmallTextCacheLimit = 2000;

// The two engines' texts of one small crop; `english` is empty without an English engine.
struct SmallBoxReading {
  std::string primary;
  std::string english;
};

// Reads a crop (BGRA, width, height) with the OCR engines under their lock: the readings, none
// when there is no primary engine, or why the recognition failed or was given up (then the crop
// is read again by a later pass).
using SmallBoxResult = tl::expected<std::optional<SmallBoxReading>, std::string>;
using SmallBoxReader =
    std::function<SmallBoxResult(std::span<const std::uint8_t>, std::uint32_t, std::uint32_t)>;

// The centre of every word of the lines (a line without words: of its box), as point boxes.
std::vector<cv::Box> word_centre_points(const std::vector<ocrtext::OcrLine>& lines);

// The texts of one engine's lines joined by single blanks, trimmed.
std::string ocr_result_text(const std::vector<os::RawOcrLine>& lines);

// The text chosen from both engines' readings, or the empty text.
std::string choose_small_box_text(const SmallBoxReading& reading);

// `r` is the pass rectangle and `picture` its pixels. Appends to ocr_lines, updates the cache.
void read_small_box_texts(printwin::VisionPass& pass, const cv::Box& r, const printwin::BgraImage& picture,
                          const SmallBoxReader& read);

}  // namespace talvoro::vision
