#include "catalogue/image_sizes.h"

#include <gtest/gtest.h>

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

#include "base/base64.h"

namespace talvoro::tools {
namespace {

using Bytes = std::vector<std::uint8_t>;

void append(void* ctx, void* data, int size) {
  auto* out = static_cast<Bytes*>(ctx);
  auto* p = static_cast<std::uint8_t*>(data);
  out->insert(out->end(), p, p + size);
}

Bytes real_png(int w, int h) {
  std::vector<std::uint8_t> pixels(w * h * 3, 0x80);
  Bytes out;
  stbi_write_png_to_func(append, &out, w, h, 3, pixels.data(), w * 3);
  return out;
}

Bytes real_jpeg(int w, int h) {
  std::vector<std::uint8_t> pixels(w * h * 3, 0x40);
  Bytes out;
  stbi_write_jpg_to_func(append, &out, w, h, 3, pixels.data(), 90);
  return out;
}

// A metadata block ahead of the frame header pushes it past the first 8192 Base64 characters.
Bytes with_large_app1(Bytes jpeg) {
  Bytes segment = {0xFF, 0xE1, 0x27, 0x12};  // length 10002
  segment.resize(segment.size() + 10000, 'x');
  jpeg.insert(jpeg.begin() + 2, segment.begin(), segment.end());
  return jpeg;
}

nlohmann::ordered_json image_item(const Bytes& bytes, const char* mime) {
  return {{"type", "image"}, {"data", base64_encode(bytes)}, {"mimeType", mime}};
}

TEST(ImageItemSizes, ReadsHeadersOfRealPictures) {
  nlohmann::ordered_json content = nlohmann::ordered_json::array();
  content.push_back({{"type", "text"}, {"text", "iVBORw0KGgo="}});
  content.push_back(image_item(real_png(37, 21), "image/png"));
  content.push_back(image_item(real_jpeg(640, 360), "image/jpeg"));
  content.push_back(image_item(with_large_app1(real_jpeg(99, 7)), "image/jpeg"));
  content.push_back(
      {{"type", "image"}, {"data", "!!!!" + std::string(9000, 'A')}, {"mimeType", "image/png"}});
  content.push_back(
      image_item(Bytes{'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'}, "image/png"));
  std::vector<PictureSize> expected = {{37, 21}, {640, 360}, {99, 7}};
  EXPECT_EQ(image_item_sizes(content), expected);
  EXPECT_TRUE(image_item_sizes(nlohmann::ordered_json::array()).empty());
}

TEST(ImageItemSizes, ShortDataDecodesWholeQuadsOnly) {
  // 14 characters: only the first 12 decode; a PNG signature alone has no header to read.
  nlohmann::ordered_json content = {
      {{"type", "image"}, {"data", "iVBORw0KGgoAAA"}, {"mimeType", "image/png"}}};
  EXPECT_TRUE(image_item_sizes(content).empty());
}

TEST(PictureHeaderSize, OtherFormats) {
  Bytes gif = {'G', 'I', 'F', '8', '9', 'a', 0x20, 0x03, 0x58, 0x02};
  EXPECT_EQ(picture_header_size(gif), (PictureSize{800, 600}));
  Bytes bmp(26, 0);
  bmp[0] = 'B', bmp[1] = 'M', bmp[18] = 10, bmp[22] = 0xF6, bmp[23] = bmp[24] = bmp[25] = 0xFF;  // height -10
  EXPECT_EQ(picture_header_size(bmp), (PictureSize{10, 10}));
}

}  // namespace
}  // namespace talvoro::tools
