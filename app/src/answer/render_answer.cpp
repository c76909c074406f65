/*
 * Draws the answer panel without a window and lays it over a plain backdrop, giving an opaque RGBA
 * image that can be written to a file. Text and pictures are laid out first, the layout's height
 * then sets the panel's geometry, and the drawn panel is blended into a larger image. A panel that
 * cannot be drawn comes back with a width of 0, which the file writer takes as nothing to write.
 */
#include "answer/render_answer.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "answer/answer_layout.h"
#include "answer/panel_drawing.h"
#include "answer/voice_key_label.h"
#include "i18n/tr.h"
#include "os/clock.h"
#include "os/system_dpi.h"
#include "os/windows.h"
#include "gfx/image_file.h"

namespace talvoro::answer {

namespace {

constexpr std::uint8_t kBackdrop[3] = {90, 110, 90};
constexpr std::int32_t kFrame = 10;

}  // namespace

// Covers a heading, bold, inline code, nested and numbered lists, a fenced block and a line long
// enough to wrap.
std::string_view sample_answer_text() {
  return "# Как сохранить игру\n"
         "Нажмите **Esc**, затем выберите «Сохранить».\n"
         "\n"
         "- Быстрое сохранение: `F5`\n"
         "- Загрузка: `F8`\n"
         "  - вложенный пункт\n"
         "1. первый шаг\n"
         "2. второй шаг с очень длинным текстом, который должен перенестись на следующую строку панели\n"
         "\n"
         "```\n"
         "save_game(slot=3)\n"
         "```\n"
         "Конец ответа.";
}

AnswerPicture sample_answer_picture() {
  AnswerPicture p;
  p.width = 400;
  p.height = 220;
  p.pixels.resize(std::size_t{p.width} * p.height * 4);
  for (std::uint32_t y = 0; y < p.height; ++y)
    for (std::uint32_t x = 0; x < p.width; ++x) {
      std::uint8_t* px = &p.pixels[(std::size_t{y} * p.width + x) * 4];
      // With 400 by 220 pixels, x / 2 ends at 199 and y at 219, so neither gradient wraps around
      // in a byte.
      px[0] = static_cast<std::uint8_t>(x / 2);
      px[1] = static_cast<std::uint8_t>(y);
      px[2] = 180;
      px[3] = 255;
    }
  return p;
}

RenderedPanel render_answer_sample(float scale, std::int32_t screen_width) {
  return render_answer_panel(scale, screen_width, sample_answer_text(), i18n::tr("Ответ ИИ"),
                             {sample_answer_picture()});
}

RenderedPanel render_answer_panel(float scale, std::int32_t screen_width, std::string_view text,
                                  std::string title, std::vector<AnswerPicture> pictures) {
  AnswerPanelState state;
  state.scale = scale;
  state.hold_key_label = voice::voice_key_label("ralt");
  state.age_label = i18n::tr("только что");
  // The layout reads text and pictures, so it must run before the pictures are moved into the
  // content below.
  AnswerLayout layout =
      layout_answer_markdown(text, pictures, answer_layout_width(scale, screen_width), scale);
  set_panel_geometry(state, screen_width, static_cast<std::int32_t>(layout.picture.height), std::nullopt);
  AnswerContent content;
  content.title = std::move(title);
  content.pictures = std::move(pictures);
  content.content_image = std::move(layout.picture);
  content.picture_rects = std::move(layout.picture_rects);
  // Arrived long enough ago for the steady border.
  const os::SteadyTime now = os::clock().now();
  content.arrived_at = now - std::chrono::seconds(3);
  state.content = std::move(content);

  RenderedPanel out;
  std::optional<gfx::Pixmap> panel = draw_answer_panel(state, now);
  if (!panel) return out;
  // The frame goes on both sides: a panel 400 wide gives an image 420 wide.
  out.width = panel->width + 2 * kFrame;
  out.height = panel->height + 2 * kFrame;
  out.rgba.resize(std::size_t{out.width} * out.height * 4);
  for (std::size_t i = 0; i < out.rgba.size(); i += 4) {
    std::copy(kBackdrop, kBackdrop + 3, &out.rgba[i]);
    out.rgba[i + 3] = 255;
  }
  // The panel's premultiplied pixels over the backdrop, as the layered window shows them.
  for (std::uint32_t y = 0; y < panel->height; ++y)
    for (std::uint32_t x = 0; x < panel->width; ++x) {
      const std::uint8_t* s = panel->pixel(x, y);
      std::uint8_t* d = &out.rgba[((std::size_t{y} + kFrame) * out.width + x + kFrame) * 4];
      // The panel's colours are already multiplied by alpha, so only the backdrop is scaled. Alpha
      // 128 with colour 100 over 90 gives 90 * 0.498 + 100, rounded to 145.
      const double keep = 1 - s[3] / 255.0;
      for (int c = 0; c < 3; ++c)
        d[c] = static_cast<std::uint8_t>(std::clamp(std::round(d[c] * keep + s[c]), 0.0, 255.0));
    }
  return out;
}

void write_answer_sample(const std::filesystem::path& path) {
  const std::uint32_t dpi = os::dpi_for_system();
  // A DPI of 144 gives a scale of 1.5; 0 falls back to 1.
  const float scale = dpi == 0 ? 1.0f : static_cast<float>(dpi) / 96.0f;
  RenderedPanel panel = render_answer_sample(scale, os::system_metric(os::SystemMetric::CxScreen));
  if (panel.width == 0) return;
  (void)gfx::write_image_file(path, panel.rgba, panel.width, panel.height);
}

}  // namespace talvoro::answer
