#include "os/webp.h"

#include <cstring>

#include <webp/decode.h>
#include <webp/demux.h>

namespace talvoro::os {

namespace {

std::string status_text(VP8StatusCode status) {
  switch (status) {
    case VP8_STATUS_OUT_OF_MEMORY:
      return "out of memory";
    case VP8_STATUS_INVALID_PARAM:
      return "invalid parameter";
    case VP8_STATUS_BITSTREAM_ERROR:
      return "WebP bitstream error";
    case VP8_STATUS_UNSUPPORTED_FEATURE:
      return "unsupported WebP feature";
    case VP8_STATUS_SUSPENDED:
      return "WebP decoding suspended";
    case VP8_STATUS_USER_ABORT:
      return "WebP decoding aborted";
    case VP8_STATUS_NOT_ENOUGH_DATA:
      return "truncated WebP data";
    default:
      return "cannot decode WebP data";
  }
}

tl::expected<WebPBitstreamFeatures, std::string> features_of(std::span<const std::uint8_t> bytes) {
  WebPBitstreamFeatures f;
  VP8StatusCode status = WebPGetFeatures(bytes.data(), bytes.size(), &f);
  if (status != VP8_STATUS_OK) return tl::unexpected(status_text(status));
  if (f.width <= 0 || f.height <= 0) return tl::unexpected(std::string("WebP picture without a size"));
  return f;
}

// The first frame of an animation, composed on its canvas.
tl::expected<WebpPicture, std::string> first_frame(std::span<const std::uint8_t> bytes) {
  WebPData data{bytes.data(), bytes.size()};
  WebPAnimDecoderOptions options;
  if (!WebPAnimDecoderOptionsInit(&options)) return tl::unexpected(std::string("WebP decoder unavailable"));
  options.color_mode = MODE_RGBA;
  WebPAnimDecoder* decoder = WebPAnimDecoderNew(&data, &options);
  if (!decoder) return tl::unexpected(std::string("cannot decode the WebP animation"));
  WebPAnimInfo info;
  std::uint8_t* frame = nullptr;
  int timestamp = 0;
  tl::expected<WebpPicture, std::string> out =
      tl::unexpected(std::string("cannot decode the WebP animation"));
  if (WebPAnimDecoderGetInfo(decoder, &info) && WebPAnimDecoderGetNext(decoder, &frame, &timestamp) &&
      frame) {
    WebpPicture p;
    p.width = info.canvas_width;
    p.height = info.canvas_height;
    p.rgba.assign(frame, frame + std::size_t{p.width} * p.height * 4);
    out = std::move(p);
  }
  WebPAnimDecoderDelete(decoder);
  return out;
}

}  // namespace

tl::expected<std::pair<std::uint32_t, std::uint32_t>, std::string> webp_size(
    std::span<const std::uint8_t> bytes) {
  auto f = features_of(bytes);
  if (!f) return tl::unexpected(f.error());
  return std::pair<std::uint32_t, std::uint32_t>{static_cast<std::uint32_t>(f->width),
                                                 static_cast<std::uint32_t>(f->height)};
}

tl::expected<WebpPicture, std::string> decode_webp(std::span<const std::uint8_t> bytes) {
  auto f = features_of(bytes);
  if (!f) return tl::unexpected(f.error());
  if (f->has_animation) return first_frame(bytes);
  int w = 0, h = 0;
  std::uint8_t* pixels = WebPDecodeRGBA(bytes.data(), bytes.size(), &w, &h);
  if (!pixels) return tl::unexpected(std::string("cannot decode the WebP picture"));
  WebpPicture p;
  p.width = static_cast<std::uint32_t>(w);
  p.height = static_cast<std::uint32_t>(h);
  p.rgba.assign(pixels, pixels + std::size_t{p.width} * p.height * 4);
  WebPFree(pixels);
  return p;
}

}  // namespace talvoro::os
