#include "main/detect_mode.h"

#include <algorithm>
#include <charconv>

#include <fmt/format.h>

#include "detector/detect.h"
#include "detector/loading.h"
#include "os/files.h"
#include "gfx/image_decode.h"

namespace talvoro {

namespace {

constexpr std::uint64_t kDefaultLongestSide = 1920;
constexpr std::int64_t kWindowLeft = 100, kWindowRight = 1020, kWindowTop = 100, kWindowBottom = 660;

std::uint64_t longest_side(const std::string& text) {
  std::uint64_t v = 0;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, v);
  if (text.empty() || ec != std::errc() || ptr != end) return kDefaultLongestSide;
  return v;
}

}  // namespace

std::string detect_line(std::uint64_t longest, const std::vector<detector::Detection>& boxes) {
  std::vector<std::pair<std::int64_t, std::int64_t>> centres;
  for (const detector::Detection& b : boxes) {
    if (b.x1 < kWindowLeft || b.x1 > kWindowRight || b.y1 < kWindowTop || b.y1 > kWindowBottom) continue;
    centres.emplace_back((b.x1 + b.x2) / 2, (b.y1 + b.y2) / 2);
  }
  std::sort(centres.begin(), centres.end());
  std::string list;
  for (const auto& [x, y] : centres) list += fmt::format("{}({}, {})", list.empty() ? "" : ", ", x, y);
  return fmt::format("{} boxes {} in window {} [{}]", longest, boxes.size(), centres.size(), list);
}

int run_detect_mode(const std::vector<std::string>& all_args) {
  auto at = std::find(all_args.begin(), all_args.end(), "--detect");
  const std::string image_arg = at != all_args.end() && at + 1 != all_args.end() ? *(at + 1) : std::string();
  const std::string side_arg = at != all_args.end() && at + 1 != all_args.end() && at + 2 != all_args.end()
                                   ? *(at + 2)
                                   : std::string();
  const std::uint64_t longest = longest_side(side_arg);
  Result<gfx::RgbaImage> image = gfx::read_image_file(os::path_from_utf8(image_arg));
  detector::Detector* detector = detector::load_detector();
  if (detector == nullptr || !image) return 0;
  std::vector<std::uint8_t>& px = image->rgba;
  for (std::size_t i = 0; i + 3 < px.size(); i += 4) std::swap(px[i], px[i + 2]);
  const std::vector<detector::Detection> boxes =
      detector::detect_elements(*detector, px, image->width, image->height, 0, 0, longest, false);
  os::write_stdout(detect_line(longest, boxes) + "\n");
  return 0;
}

}  // namespace talvoro
