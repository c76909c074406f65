#pragma once
// The faces of the interface and of the overlays, per-character face fallback, advances, line
// metrics and the per-thread cache of rasterized glyphs.

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <utility>
#include <vector>

#include "ui/gfx/font_face.h"

namespace talvoro::gfx {

enum class FontKind : std::uint8_t { Regular = 0, Bold = 1, Mono = 2, Icons = 3 };

// The four interface faces as loaded (absent when no file of the kind's list loaded).
struct FontSet {
  std::array<std::shared_ptr<const FontFace>, 4> loaded;

  // The face of a kind after the fallback: bold and mono use the regular face when they have none.
  const FontFace* face(FontKind kind) const;
};

// The faces of the pill, the highlight labels and the answer panel.
struct OverlayFonts {
  std::shared_ptr<const FontFace> bold;
  std::shared_ptr<const FontFace> regular;
};

FontSet load_font_set(const std::filesystem::path& folder);
OverlayFonts load_overlay_fonts(const std::filesystem::path& folder);

// The process-wide sets, loaded from font_folder() once on first use.
const FontSet& font_set();
const OverlayFonts& overlay_fonts();

// Replaces what font_set() and overlay_fonts() return while it lives, so that tests can measure
// with no fonts or with a fixture folder. Not for use while other threads draw.
// Changes whenever the faces in use change (tests put faces of their own in place): what was
// measured before another generation may measure otherwise now.
std::uint64_t font_set_generation();

class ScopedFonts {
 public:
  ScopedFonts(FontSet fonts, OverlayFonts overlay);
  ~ScopedFonts();
  ScopedFonts(const ScopedFonts&) = delete;
  ScopedFonts& operator=(const ScopedFonts&) = delete;

 private:
  FontSet fonts_;
  OverlayFonts overlay_;
  const FontSet* previous_fonts_;
  const OverlayFonts* previous_overlay_;
};

// (ascent, descent) at the size; (0.9 × size, 0.25 × size) without a face.
std::pair<float, float> font_metrics(FontKind kind, float size);
// The advance of one character; 0.5 × size without a face.
float char_advance(FontKind kind, char32_t c, float size);
// The kind whose face draws the character (the kind itself, or the first kind that has it).
FontKind face_for_char(FontKind kind, char32_t c);
// Sum of the advances of the characters, each with its fallback face; no kerning.
float text_width(FontKind kind, float size, std::string_view text);

bool is_unicode_white_space(char32_t c);

// One character rasterized at one size: coverage rows top-down, `left` from the pen to the first
// column, `top` from the top of the line box to the first row.
struct Glyph {
  std::vector<std::uint8_t> coverage;
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::int32_t left = 0;
  std::int32_t top = 0;
};

// Rasterizes the character's glyph of the face at `size` pixels per em, the baseline at the
// ascent and the pen at x = 0.
Glyph rasterize_glyph(const FontFace& face, char32_t c, float size);

// The cached glyph of (kind after fallback, character, size in quarter pixels) for this thread;
// none when the kind has no face.
std::shared_ptr<const Glyph> cached_glyph(FontKind kind, char32_t c, float size);

// Entries in this thread's glyph cache (tests).
std::size_t glyph_cache_size();

}  // namespace talvoro::gfx
