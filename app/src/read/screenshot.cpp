#include "read/screenshot.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "base/buffer_pool.h"
#include "base/quoting.h"
#include "capture/frame_access.h"
#include "map/freshness.h"
#include "map/window_list.h"
#include "ocr/blocked_mask.h"
#include "read/id_labels.h"
#include "read/jpeg_writer.h"
#include "read/lanczos.h"
#include "read/region_text.h"
#include "read/rgb_pixels.h"

namespace talvoro::read {

namespace {

constexpr const char* kNoFrame =
    "RuntimeError: no frame (capture paused because a blocked app is in front, or region empty)";

}  // namespace

ScaledSize scaled_size(std::uint32_t width, std::uint32_t height, std::int64_t max_side) {
  ScaledSize out{1.0, width, height};
  const double s =
      std::min(static_cast<double>(max_side) / static_cast<double>(std::max(width, height)), 1.0);
  if (s == 1.0) return out;
  out.scale = s;
  auto side = [s](std::uint32_t v) {
    const double scaled = std::clamp(static_cast<double>(v) * s, 0.0, 4294967295.0);
    return std::max<std::uint32_t>(static_cast<std::uint32_t>(scaled), 1);
  };
  out.width = side(width);
  out.height = side(height);
  return out;
}

std::string screenshot_caption(std::int64_t left, std::int64_t top, const ScaledSize& size,
                               bool blocked_hidden) {
  const auto right = left + static_cast<std::int64_t>(std::trunc(size.width / size.scale));
  const auto bottom = top + static_cast<std::int64_t>(std::trunc(size.height / size.scale));
  std::string caption = fmt::format(
      "screenshot of {},{}..{},{}; screen_x = {} + img_x / {:.4f}; screen_y = {} + img_y / {:.4f}", left, top,
      right, bottom, left, size.scale, top, size.scale);
  if (blocked_hidden) caption += " (blocked applications hidden)";
  return caption;
}

tl::expected<Screenshot, std::string> screenshot_tool(map::Engine& engine, capture::SharedCapture& capture,
                                                      const ElementLookup& find_element,
                                                      ScreenshotRequest request) {
  // A side of 0 or less would divide by zero below.
  if (request.max_side < 1) return tl::unexpected(std::string("ValueError: max_side must be at least 1"));
  map::wait_screen_settled(engine);
  const auto [frame_w, frame_h] = capture::frame_size(capture);
  auto region = parse_region(request.region);
  if (!region) return tl::unexpected(region.error());

  capture::PixelRect rect{0, 0, static_cast<std::int64_t>(frame_w), static_cast<std::int64_t>(frame_h)};
  if (request.target) {
    auto element = find_element(*request.target);
    if (!element) return tl::unexpected(element.error());
    rect = {std::int64_t{element->rect.left} - kTargetMargin, std::int64_t{element->rect.top} - kTargetMargin,
            std::int64_t{element->rect.right} + kTargetMargin,
            std::int64_t{element->rect.bottom} + kTargetMargin};
  } else if (request.window) {
    std::vector<map::ListedWindow> found = map::find_windows_by_name(engine, *request.window);
    if (found.empty())
      return tl::unexpected("LookupError: window " + py_repr(echo_cut(*request.window)) + " not found");
    const map::MapRect& r = found.front().rect;
    rect = {r.left, r.top, r.right, r.bottom};
  } else if (*region) {
    rect = {(*region)->left, (*region)->top, (*region)->right, (*region)->bottom};
  }

  // The frame's copy and the picture resampled from it come from the pool of picture buffers and
  // go back to it.
  PooledBuffer copy_bytes(picture_buffers()), rgb_bytes(picture_buffers());
  std::optional<capture::Frame> copy = capture::copy_frame_region(capture, rect, std::move(copy_bytes.bytes));
  if (!copy) return tl::unexpected(std::string(kNoFrame));
  const auto width = static_cast<std::uint32_t>(copy->width),
             height = static_cast<std::uint32_t>(copy->height);
  std::size_t needed = 0;
  if (__builtin_mul_overflow(std::size_t{width} * 3, std::size_t{height}, &needed) ||
      needed > copy->pixels.size() / 4 * 3)
    return tl::unexpected(std::string("RuntimeError: bad frame"));
  const std::int64_t origin_x = std::max<std::int64_t>(rect.left, 0),
                     origin_y = std::max<std::int64_t>(rect.top, 0);
  const bool hidden = hide_blocked_windows(engine.ports, copy->pixels, 4, width, height, origin_x, origin_y);

  const ScaledSize size = scaled_size(width, height, request.max_side);
  const bool resample = size.width != width || size.height != height;
  std::vector<std::uint8_t>& rgb = rgb_bytes.bytes;
  if (resample && !request.annotate) {
    // Straight from the frame's bytes: the same picture as through the RGB copy, without that copy.
    rgb = resize_lanczos3_bgra(copy->pixels, width, height, size.width, size.height, std::move(rgb));
  } else {
    rgb.resize(needed);
    RgbPicture picture{std::move(rgb), width, height, origin_x, origin_y};
    bgra_to_rgb(copy->pixels, picture.rgb);
    if (request.annotate) annotate_element_ids(engine, picture);
    if (resample) {
      // The frame's copy, done with, takes the resampled picture.
      copy->pixels =
          resize_lanczos3(picture.rgb, width, height, size.width, size.height, 3, std::move(copy->pixels));
      std::swap(copy->pixels, picture.rgb);
    }
    rgb = std::move(picture.rgb);
  }
  copy_bytes.bytes = std::move(copy->pixels);
  copy.reset();
  auto jpeg = encode_jpeg(rgb, size.width, size.height, request.quality);
  if (!jpeg) return tl::unexpected("RuntimeError: " + jpeg.error());
  return Screenshot{std::move(*jpeg), screenshot_caption(origin_x, origin_y, size, hidden)};
}

}  // namespace talvoro::read
