#include "vision/small_box_texts.h"

#include <algorithm>

#include "base/unicode.h"
#include "base/utf.h"
#include "cv/pixel_key.h"
#include "glyphs/find_glyphs.h"
#include "ocr/ocr_image.h"
#include "ocrtext/key_labels.h"

namespace talvoro::vision {

namespace {

constexpr double kSmallestSide = 12.0;  // x u, both ways
constexpr double kWidestBox = 520.0;    // x u
constexpr double kTallestBox = 60.0;    // x u
constexpr double kLeastScore = 0.2;
constexpr std::int64_t kWordSlack = 2;
constexpr std::size_t kLeastReadSide = 8;  // smaller crops are never given to the engines
constexpr double kGlyphAspect = 1.5;

std::int64_t floor_half(std::int64_t sum) {
  return sum >= 0 ? sum / 2 : -((-sum + 1) / 2);
}

bool has_cyrillic(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();) {
    const char32_t c = next_code_point(text, pos);
    if (c >= 0x0400 && c <= 0x04FF) return true;
  }
  return false;
}

bool candidate(const printwin::VisionBox& b, const std::vector<cv::Box>& points, double u) {
  const double w = static_cast<double>(b.x2 - b.x1), h = static_cast<double>(b.y2 - b.y1);
  if (w < kSmallestSide * u || w > kWidestBox * u || h < kSmallestSide * u || h > kTallestBox * u)
    return false;
  if (b.score < kLeastScore) return false;
  return std::none_of(points.begin(), points.end(), [&](const cv::Box& p) {
    return p.x1 >= b.x1 - kWordSlack && p.x1 <= b.x2 + kWordSlack && p.y1 >= b.y1 - kWordSlack &&
           p.y1 <= b.y2 + kWordSlack;
  });
}

}  // namespace

std::vector<cv::Box> word_centre_points(const std::vector<ocrtext::OcrLine>& lines) {
  std::vector<cv::Box> out;
  auto point = [&](const ocrtext::OcrBox& b) {
    const std::int64_t x = floor_half(b.left + b.right), y = floor_half(b.top + b.bottom);
    out.push_back(cv::Box{x, y, x, y});
  };
  for (const ocrtext::OcrLine& line : lines) {
    if (line.words.empty()) point(line.box);
    for (const ocrtext::OcrWord& word : line.words) point(word.box);
  }
  return out;
}

std::string ocr_result_text(const std::vector<os::RawOcrLine>& lines) {
  std::string joined;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) joined += ' ';
    joined += lines[i].text;
  }
  return std::string(trim(joined));
}

std::string choose_small_box_text(const SmallBoxReading& reading) {
  const std::string& text1 = reading.primary;
  const std::string& text2 = reading.english;
  if (!text2.empty()) {
    if (ocrtext::key_label_text(text2) || text1.empty()) return text2;
    return has_cyrillic(text1) ? text1 : text2;
  }
  return text1;
}

void read_small_box_texts(printwin::VisionPass& pass, const cv::Box& r, const printwin::BgraImage& picture,
                          const SmallBoxReader& read) {
  if (pass.small_text_cache.size() > kSmallTextCacheLimit) pass.small_text_cache.clear();
  const std::vector<cv::Box> points = word_centre_points(pass.ocr_lines);
  std::vector<printwin::VisionBox> candidates;
  for (const printwin::VisionBox& b : pass.element_boxes) {
    if (candidates.size() == kMostSmallBoxes) break;
    if (candidate(b, points, pass.scale)) candidates.push_back(b);
  }
  for (const printwin::VisionBox& b : candidates) {
    cv::Crop crop =
        cv::crop_pixels(picture.pixels, picture.width, picture.height, std::max<std::int64_t>(0, b.x1 - r.x1),
                        std::max<std::int64_t>(0, b.y1 - r.y1), b.x2 - r.x1, b.y2 - r.y1, 4);
    if (crop.width == 0 || crop.height == 0) continue;
    const std::uint64_t key = cv::pixel_key(crop.bytes, crop.width, crop.height, 4);
    std::string text;
    if (auto cached = pass.small_text_cache.find(key); cached != pass.small_text_cache.end()) {
      text = cached->second;
    } else {
      if (crop.width >= kLeastReadSide && crop.height >= kLeastReadSide && read) {
        SmallBoxResult reading =
            read(crop.bytes, static_cast<std::uint32_t>(crop.width), static_cast<std::uint32_t>(crop.height));
        // A reading that did not come is no answer: the box stays uncached and the next pass
        // reads it again.
        if (!reading) {
          pass.unread_regions.push_back(cv::Box{b.x1, b.y1, b.x2, b.y2});
          pass.ocr_gave_up = pass.ocr_gave_up || ocr::ocr_gave_up(reading.error());
          continue;
        }
        if (*reading) {
          text = choose_small_box_text(**reading);
          if (text.empty() &&
              kGlyphAspect * static_cast<double>(crop.height) <= static_cast<double>(crop.width))
            text = glyphs::find_glyphs(crop.bytes, crop.width, crop.height);
        }
      }
      pass.small_text_cache.emplace(key, text);
    }
    if (text.empty()) continue;
    const ocrtext::OcrBox box{b.x1, b.y1, b.x2, b.y2};
    pass.ocr_lines.push_back(ocrtext::OcrLine{text, {ocrtext::OcrWord{text, box}}, box});
  }
}

}  // namespace talvoro::vision
