#pragma once
// One parsed TrueType/OpenType face (face index 0) with what the text code needs of it: glyph
// ids, advances, the line metrics and glyph outlines.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "gfx/path.h"

namespace talvoro::gfx {

class FontFace {
 public:
  // None when the bytes do not parse as a font.
  static std::shared_ptr<const FontFace> parse(std::vector<std::uint8_t> bytes);
  ~FontFace();

  // 0 when the face has no glyph for the character.
  std::uint32_t glyph_index(char32_t c) const;
  // Horizontal advance in font units; 0 when the face gives none.
  int advance_units(std::uint32_t glyph) const;
  // The hhea ascender and descender (the descender normally negative) and the units per em.
  int ascender() const { return ascender_; }
  int descender() const { return descender_; }
  int units_per_em() const { return units_per_em_; }

  // The glyph's outline at `scale` pixels per font unit, its origin at (x, baseline_y), y down.
  // Empty for a glyph without an outline (a blank).
  Path glyph_path(std::uint32_t glyph, float scale, float x, float baseline_y) const;

  // Unique within the process, for caches keyed by face.
  std::uint32_t id() const { return id_; }

 private:
  FontFace() = default;
  struct Parsed;
  std::vector<std::uint8_t> bytes_;
  std::unique_ptr<Parsed> parsed_;
  int ascender_ = 0, descender_ = 0, units_per_em_ = 1000;
  std::uint32_t id_ = 0;
};

// The Windows font folder: WINDIR (C:\Windows when unset; the system's Windows folder when empty
// or relative) and "Fonts".
std::filesystem::path font_folder();

// The first of the files, in order, in the folder that can be read and parses as a font.
std::shared_ptr<const FontFace> load_font_file(const std::filesystem::path& folder,
                                               std::span<const char* const> names);

}  // namespace talvoro::gfx
