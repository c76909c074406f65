#pragma once
// The faces of the interface and of the overlays, per-character face fallback, advances, line
// metrics and the per-thread cache of rasterized glyphs.

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "gfx/font_face.h"

namespace talvoro::gfx {

// The four kinds of the interface; a value from kFirstFallback on names the fallback face of that
// place in the list (what face_for_char gives for a character no kind has).
enum class FontKind : std::uint8_t { Regular = 0, Bold = 1, Mono = 2, Icons = 3 };
inline constexpr std::uint8_t kFirstFallback = 4;

// The faces that draw what the faces of the interface and the overlays lack: emoji, symbols, Han,
// Kana, Hangul, the Indic scripts, Thai, Ethiopic and historic scripts. Segoe UI has none of
// them. Windows: Segoe UI Emoji (its monochrome outlines), Segoe UI Symbol, the CJK faces, Nirmala
// UI (a collection from Windows 11 on), Leelawadee UI, Ebrima, Segoe UI Historic.
std::span<const char* const> fallback_font_files();

// The fallback faces of one font folder, tried in list order; each file is read only when a
// character first needs it (the CJK faces are large), then kept. Shared between threads.
class FallbackFaces {
 public:
  FallbackFaces(std::filesystem::path folder, std::span<const char* const> names);
  std::size_t size() const { return slots_.size(); }
  // The face at a place in the list, loaded on first use; none when its file does not load.
  const FontFace* face(std::size_t index) const;
  // The place of the first face that has a glyph for the character.
  std::optional<std::size_t> index_for(char32_t c) const;

 private:
  struct Slot {
    std::string name;
    mutable std::once_flag once;
    mutable std::shared_ptr<const FontFace> face;
  };
  std::filesystem::path folder_;
  std::vector<std::unique_ptr<Slot>> slots_;
};

// The four interface faces as loaded (absent when no file of the kind's list loaded).
struct FontSet {
  std::array<std::shared_ptr<const FontFace>, 4> loaded;
  std::shared_ptr<const FallbackFaces> fallback;

  // The face of a kind after the fallback: bold and mono use the regular face when they have none;
  // a fallback kind is its face in the fallback list.
  const FontFace* face(FontKind kind) const;
};

// The faces of the pill, the highlight labels and the answer panel.
struct OverlayFonts {
  std::shared_ptr<const FontFace> bold;
  std::shared_ptr<const FontFace> regular;
  std::shared_ptr<const FallbackFaces> fallback;
};

// With no fallback given, one of the folder's own.
FontSet load_font_set(const std::filesystem::path& folder,
                      std::shared_ptr<const FallbackFaces> fallback = nullptr);
OverlayFonts load_overlay_fonts(const std::filesystem::path& folder,
                                std::shared_ptr<const FallbackFaces> fallback = nullptr);

// Format characters that draw nothing and take no room: joiners, variation selectors (an emoji's
// U+FE0F), the byte-order mark, tags. Drawn with any face they would be missing-glyph boxes.
bool is_invisible_format_char(char32_t c);
// Control characters other than white space: they draw nothing and take no room either.
bool is_control_char(char32_t c);
// The advance, in the face's units, of a white space character that no face has: a space of its
// kind's width (an em for U+3000, a fifth of one for the thin space, the face's own space for a
// tab or a line break).
int blank_advance_units(const FontFace& face, char32_t c);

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
// The kind whose face draws the character: the kind itself, the first kind that has it, or the
// first fallback face that has it. White space falls back like any character.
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
// ascent (or the given one) and the pen at x = 0.
Glyph rasterize_glyph(const FontFace& face, char32_t c, float size,
                      std::optional<float> baseline = std::nullopt);

// The cached glyph of (kind after fallback, character, size in quarter pixels) for this thread;
// none when the kind has no face.
std::shared_ptr<const Glyph> cached_glyph(FontKind kind, char32_t c, float size);

// Entries in this thread's glyph cache (tests).
std::size_t glyph_cache_size();

}  // namespace talvoro::gfx
