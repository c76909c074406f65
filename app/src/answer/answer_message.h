#pragma once
// What travels to the answer panel: the pictures of an answer and the one message of the answer
// channel.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace talvoro::answer {

// 8-bit RGBA, straight alpha, rows top-down and packed.
struct AnswerPicture {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> pixels;
};

struct Answer {
  std::string text;                     // at most 20000 characters, otherwise as given
  std::vector<AnswerPicture> pictures;  // at most 8, in the order of their sources
  std::string title;                    // trimmed, at most 60 characters; empty when none was given
};

// No answer takes the one on show off the screen.
using AnswerMessage = std::optional<Answer>;

// The picture resampled to the size with the Lanczos filter of radius 3. Colours are weighed by
// their alpha, so that clear pixels never tint their neighbours.
AnswerPicture resize_picture(const AnswerPicture& picture, std::uint32_t width, std::uint32_t height);

// The same from pixels that may be overwritten (colours are weighed by alpha in place): a large
// picture is resampled without a second copy of it.
std::vector<std::uint8_t> resize_rgba_consuming(std::span<std::uint8_t> rgba, std::uint32_t width,
                                                std::uint32_t height, std::uint32_t new_width,
                                                std::uint32_t new_height);

}  // namespace talvoro::answer
