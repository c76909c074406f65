#pragma once
// What the pill and the answer panel draw with: a rounded-rectangle outline, text measuring,
// drawing and cutting in the overlay faces, and the program mark.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "gfx/font_face.h"
#include "gfx/raster.h"

namespace talvoro::overlay {

// The closed outline from the edges and a corner radius (not limited to the size); none when a
// coordinate is not finite.
std::optional<gfx::Path> rounded_rect_path(float left, float top, float right, float bottom, float radius);

// Per thread: measure and draw with the bold overlay face instead of the regular one.
bool overlay_bold();
void set_overlay_bold(bool on);

// Sets the bold switch for a scope and restores the previous value.
class ScopedOverlayBold {
 public:
  explicit ScopedOverlayBold(bool on) : previous_(overlay_bold()) { set_overlay_bold(on); }
  ~ScopedOverlayBold() { set_overlay_bold(previous_); }
  ScopedOverlayBold(const ScopedOverlayBold&) = delete;
  ScopedOverlayBold& operator=(const ScopedOverlayBold&) = delete;

 private:
  bool previous_;
};

// The face and glyph that draw one character: the chosen face's own, else the first fallback face
// that has it, else the chosen face's missing glyph; a white space that no face has is a blank of
// its kind's width; no face for a character that takes no room (controls, joiners).
// Measuring and drawing both go through here, so a line is as wide as it is drawn.
struct CharGlyph {
  const gfx::FontFace* face = nullptr;
  std::uint32_t glyph = 0;
  int advance = 0;      // in the face's units
  bool outline = true;  // false for a blank drawn as room alone
};
CharGlyph char_glyph(const gfx::FontFace& own, char32_t c);

// Advance width in pixels at `size` pixels per em; 0 for an empty text or a missing face.
float overlay_text_width(std::string_view text, float size);

struct Rgb {
  std::uint8_t r = 0, g = 0, b = 0;
};

// One line with the top of its line box at y; pixels outside the pixmap are skipped.
void draw_overlay_text(gfx::Pixmap& pm, float x, float y, std::string_view text, float size, Rgb colour,
                       std::uint8_t alpha);

// The text, or its longest prefix followed by "…" that fits the width ("…" alone when none does).
std::string ellipsize_overlay_text(std::string_view text, float size, float max_width);

// The program mark, size × size pixels with its top-left corner at (x, y).
void draw_logo_mark(gfx::Pixmap& pm, float x, float y, float size);

}  // namespace talvoro::overlay
