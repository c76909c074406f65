/*
 * Cuts a rectangle out of a picture and reduces a crop to a 64-bit key. pixel_key gathers a
 * quarter or so of the pixels, hashes them through hash_pixels and folds the size in. hash_pixels
 * drives one SipHash13 object, which packs bytes into 8-byte words and mixes each full word into
 * its state. The crop given to pixel_key must have its rows packed without gaps, as crop_pixels
 * leaves them.
 */
#include "cv/pixel_key.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace talvoro::cv {

namespace {

// SipHash with one compression and three finalisation rounds, fed in pieces.
class SipHash13 {
 public:
  void write(std::span<const std::uint8_t> bytes) {
    length_ += bytes.size();
    for (std::uint8_t b : bytes) {
      // Bytes fill the word from its low end, so neither the machine's byte order nor the split
      // into calls changes the hash.
      tail_ |= static_cast<std::uint64_t>(b) << (8 * filled_);
      if (++filled_ == 8) {
        compress(tail_);
        tail_ = 0;
        filled_ = 0;
      }
    }
  }

  // Changes the state, so call it once, after the last write.
  std::uint64_t finish() {
    // At most 7 bytes wait in tail_, which leaves the top byte free for the length modulo 256.
    const std::uint64_t last = tail_ | (static_cast<std::uint64_t>(length_ & 0xff) << 56);
    compress(last);
    v2_ ^= 0xff;
    round();
    round();
    round();
    return v0_ ^ v1_ ^ v2_ ^ v3_;
  }

 private:
  void compress(std::uint64_t m) {
    v3_ ^= m;
    round();
    v0_ ^= m;
  }
  void round() {
    v0_ += v1_;
    v1_ = std::rotl(v1_, 13);
    v1_ ^= v0_;
    v0_ = std::rotl(v0_, 32);
    v2_ += v3_;
    v3_ = std::rotl(v3_, 16);
    v3_ ^= v2_;
    v0_ += v3_;
    v3_ = std::rotl(v3_, 21);
    v3_ ^= v0_;
    v2_ += v1_;
    v1_ = std::rotl(v1_, 17);
    v1_ ^= v2_;
    v2_ = std::rotl(v2_, 32);
  }

  // The initial state for keys k0 = k1 = 0.
  std::uint64_t v0_ = 0x736f6d6570736575ULL;
  std::uint64_t v1_ = 0x646f72616e646f6dULL;
  std::uint64_t v2_ = 0x6c7967656e657261ULL;
  std::uint64_t v3_ = 0x7465646279746573ULL;
  std::uint64_t tail_ = 0;
  unsigned filled_ = 0;
  std::uint64_t length_ = 0;
};

std::uint64_t clamp_to(std::int64_t v, std::size_t limit) {
  return static_cast<std::uint64_t>(std::clamp<std::int64_t>(v, 0, static_cast<std::int64_t>(limit)));
}

// Width of [from, to) clamped to the picture: 0 unless `to` is not negative and the span positive.
std::size_t clamped_span(std::uint64_t from, std::int64_t to, std::size_t limit) {
  // Cast to unsigned, a negative end would become huge and be clamped to the full limit instead of
  // giving 0.
  if (to < 0) return 0;
  const std::uint64_t end = std::min<std::uint64_t>(static_cast<std::uint64_t>(to), limit);
  return end > from ? static_cast<std::size_t>(end - from) : 0;
}

}  // namespace

Crop crop_pixels(std::span<const std::uint8_t> picture, std::size_t width, std::size_t height,
                 std::int64_t x1, std::int64_t y1, std::int64_t x2, std::int64_t y2,
                 std::size_t bytes_per_pixel) {
  Crop crop;
  // Dividing the buffer size avoids the overflow that width * height * 4 could have; the zero test
  // must come first.
  if (width == 0 || picture.size() / 4 / width < height) return crop;  // would be read past its end
  const std::uint64_t left = clamp_to(x1, width);
  const std::uint64_t top = clamp_to(y1, height);
  crop.width = clamped_span(left, x2, width);
  crop.height = clamped_span(top, y2, height);
  // One of the two sizes may be non-zero here while bytes stays empty.
  if (crop.width == 0 || crop.height == 0) return crop;
  crop.bytes.resize(crop.width * crop.height * bytes_per_pixel);
  std::uint8_t* out = crop.bytes.data();
  for (std::size_t y = 0; y < crop.height; ++y) {
    const std::uint8_t* row = &picture[((top + y) * width + left) * 4];
    if (bytes_per_pixel == 4) {
      std::memcpy(out, row, crop.width * 4);
      out += crop.width * 4;
      continue;
    }
    for (std::size_t x = 0; x < crop.width; ++x, out += 3) std::memcpy(out, row + x * 4, 3);
  }
  return crop;
}

std::uint64_t hash_pixels(std::span<const std::uint8_t> bytes) {
  SipHash13 h;
  std::uint8_t length[8];
  const std::uint64_t n = bytes.size();
  for (int i = 0; i < 8; ++i) length[i] = static_cast<std::uint8_t>(n >> (8 * i));
  h.write(length);
  h.write(bytes);
  return h.finish();
}

std::uint64_t pixel_key(std::span<const std::uint8_t> crop, std::size_t width, std::size_t height,
                        std::size_t bytes_per_pixel) {
  std::vector<std::uint8_t> sample;
  // Odd sizes round up: a 5 x 3 crop gives 3 x 2 samples, 18 bytes.
  sample.reserve(((width + 1) / 2) * ((height + 1) / 2) * 3);
  for (std::size_t y = 0; y < height; y += 2) {
    for (std::size_t x = 0; x < width; x += 2) {
      const std::uint8_t* p = &crop[(y * width + x) * bytes_per_pixel];
      sample.insert(sample.end(), p, p + 3);
    }
  }
  // Crops 5 and 6 pixels wide both sample columns 0, 2 and 4, so equal samples can come from
  // different sizes; the size bits tell them apart.
  return hash_pixels(sample) ^ (static_cast<std::uint64_t>(width) << 48) ^
         (static_cast<std::uint64_t>(height) << 32);
}

}  // namespace talvoro::cv
