#pragma once
// The sample answer panel of the --render-answer mode: a fixed Markdown answer of 13 lines with one
// picture, laid out and drawn as the panel draws it at the system DPI, over an opaque green-grey.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "answer/answer_message.h"

namespace talvoro::answer {

// The sample's text (460 bytes) and picture (400 × 220, red x / 2, green y, blue 180).
std::string_view sample_answer_text();
AnswerPicture sample_answer_picture();

struct RenderedPanel {
  std::uint32_t width = 0, height = 0;  // the panel and 10 pixels on every side
  std::vector<std::uint8_t> rgba;       // opaque
};

// The sample at `scale` for a primary screen `screen_width` wide.
RenderedPanel render_answer_sample(float scale, std::int32_t screen_width);

// Another answer drawn the same way, as a panel would show it.
RenderedPanel render_answer_panel(float scale, std::int32_t screen_width, std::string_view text,
                                  std::string title, std::vector<AnswerPicture> pictures);

// The sample at the system DPI written to the file in the format its extension names; a missing or
// unknown extension, or a failed write, writes nothing and says nothing.
void write_answer_sample(const std::filesystem::path& path);

}  // namespace talvoro::answer
