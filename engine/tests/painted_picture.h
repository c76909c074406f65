#pragma once
// Small BGRA pictures painted by the tests: fills, frames and a noise pattern. With
// TALVORO_TEST_PICTURES set to a folder, `keep` writes the picture there as PNG for a look.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "os/env.h"
#include "os/files.h"

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

namespace talvoro::testing {

struct Painted {
  std::size_t width;
  std::size_t height;
  std::vector<std::uint8_t> bgra;

  // `rgb` as 0xRRGGBB.
  Painted(std::size_t w, std::size_t h, std::uint32_t rgb) : width(w), height(h), bgra(w * h * 4) {
    fill(0, 0, static_cast<std::int64_t>(w), static_cast<std::int64_t>(h), rgb);
  }

  void set(std::int64_t x, std::int64_t y, std::uint32_t rgb) {
    if (x < 0 || y < 0 || x >= static_cast<std::int64_t>(width) || y >= static_cast<std::int64_t>(height))
      return;
    std::uint8_t* p = &bgra[(static_cast<std::size_t>(y) * width + static_cast<std::size_t>(x)) * 4];
    p[0] = static_cast<std::uint8_t>(rgb);
    p[1] = static_cast<std::uint8_t>(rgb >> 8);
    p[2] = static_cast<std::uint8_t>(rgb >> 16);
    p[3] = 255;
  }

  // Right and bottom exclusive.
  void fill(std::int64_t x1, std::int64_t y1, std::int64_t x2, std::int64_t y2, std::uint32_t rgb) {
    for (std::int64_t y = y1; y < y2; ++y) {
      for (std::int64_t x = x1; x < x2; ++x) set(x, y, rgb);
    }
  }

  // A frame of the given thickness just inside the rectangle.
  void frame(std::int64_t x1, std::int64_t y1, std::int64_t x2, std::int64_t y2, std::uint32_t rgb,
             int t = 1) {
    fill(x1, y1, x2, y1 + t, rgb);
    fill(x1, y2 - t, x2, y2, rgb);
    fill(x1, y1, x1 + t, y2, rgb);
    fill(x2 - t, y1, x2, y2, rgb);
  }

  std::span<const std::uint8_t> pixels() const { return bgra; }

  // Blue, green, red of every pixel: the 3-byte form template matching takes.
  std::vector<std::uint8_t> bgr() const {
    std::vector<std::uint8_t> out;
    out.reserve(width * height * 3);
    for (std::size_t i = 0; i < width * height; ++i) out.insert(out.end(), &bgra[i * 4], &bgra[i * 4] + 3);
    return out;
  }

  void keep(const std::string& name) const {
    std::optional<std::string> folder = os::env_var("TALVORO_TEST_PICTURES");
    if (!folder) return;
    std::vector<std::uint8_t> rgba(bgra.size());
    for (std::size_t i = 0; i < width * height; ++i) {
      rgba[i * 4] = bgra[i * 4 + 2];
      rgba[i * 4 + 1] = bgra[i * 4 + 1];
      rgba[i * 4 + 2] = bgra[i * 4];
      rgba[i * 4 + 3] = 255;
    }
    const std::string path = os::path_to_utf8(os::path_from_utf8(*folder) / (name + ".png"));
    stbi_write_png(path.c_str(), static_cast<int>(width), static_cast<int>(height), 4, rgba.data(),
                   static_cast<int>(width * 4));
  }
};

// A fixed pseudo-random pattern (the same on every run).
inline Painted noise_picture(std::size_t w, std::size_t h, std::uint32_t seed) {
  Painted p(w, h, 0);
  std::uint32_t s = seed;
  for (std::size_t i = 0; i < w * h * 4; ++i) {
    s = s * 1664525u + 1013904223u;
    p.bgra[i] = static_cast<std::uint8_t>(s >> 24);
  }
  return p;
}

}  // namespace talvoro::testing
