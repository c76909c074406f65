#include "gfx/font_face.h"

#include <atomic>

#include "os/env.h"
#include "os/files.h"

#define STBTT_STATIC
#define STB_TRUETYPE_IMPLEMENTATION
#include <stb/stb_truetype.h>

namespace talvoro::gfx {

struct FontFace::Parsed {
  stbtt_fontinfo info;
};

namespace {

std::atomic<std::uint32_t> next_face_id{1};

int read_u16(const std::uint8_t* p) {
  return (p[0] << 8) | p[1];
}

}  // namespace

FontFace::~FontFace() = default;

std::shared_ptr<const FontFace> FontFace::parse(std::vector<std::uint8_t> bytes) {
  if (bytes.empty()) return nullptr;
  std::shared_ptr<FontFace> face(new FontFace());
  face->bytes_ = std::move(bytes);
  face->parsed_ = std::make_unique<Parsed>();
  const unsigned char* data = face->bytes_.data();
  int offset = stbtt_GetFontOffsetForIndex(data, 0);
  if (offset < 0 || static_cast<std::size_t>(offset) >= face->bytes_.size()) return nullptr;
  if (!stbtt_InitFont(&face->parsed_->info, data, offset)) return nullptr;
  const auto& info = face->parsed_->info;
  // The head table's unitsPerEm lies 18 bytes into it.
  if (info.head <= 0 || static_cast<std::size_t>(info.head) + 20 > face->bytes_.size()) return nullptr;
  face->units_per_em_ = read_u16(data + info.head + 18);
  if (face->units_per_em_ == 0) return nullptr;
  int line_gap = 0;
  stbtt_GetFontVMetrics(&info, &face->ascender_, &face->descender_, &line_gap);
  face->id_ = next_face_id.fetch_add(1);
  return face;
}

std::uint32_t FontFace::glyph_index(char32_t c) const {
  return static_cast<std::uint32_t>(stbtt_FindGlyphIndex(&parsed_->info, static_cast<int>(c)));
}

int FontFace::advance_units(std::uint32_t glyph) const {
  int advance = 0, lsb = 0;
  stbtt_GetGlyphHMetrics(&parsed_->info, static_cast<int>(glyph), &advance, &lsb);
  return advance;
}

Path FontFace::glyph_path(std::uint32_t glyph, float scale, float x, float baseline_y) const {
  Path path;
  stbtt_vertex* v = nullptr;
  int n = stbtt_GetGlyphShape(&parsed_->info, static_cast<int>(glyph), &v);
  auto px = [&](float fx) { return x + fx * scale; };
  auto py = [&](float fy) { return baseline_y - fy * scale; };
  bool open = false;
  for (int i = 0; i < n; ++i) {
    const stbtt_vertex& e = v[i];
    switch (e.type) {
      case STBTT_vmove:
        if (open) path.close();
        path.move_to(px(e.x), py(e.y));
        open = true;
        break;
      case STBTT_vline:
        path.line_to(px(e.x), py(e.y));
        break;
      case STBTT_vcurve:
        path.quad_to(px(e.cx), py(e.cy), px(e.x), py(e.y));
        break;
      case STBTT_vcubic:
        path.cubic_to(px(e.cx), py(e.cy), px(e.cx1), py(e.cy1), px(e.x), py(e.y));
        break;
    }
  }
  if (open) path.close();
  stbtt_FreeShape(&parsed_->info, v);
  return path;
}

std::filesystem::path font_folder() {
  std::optional<std::string> windir = os::env_var("WINDIR");
  if (!windir) return os::path_from_utf8("C:\\Windows") / "Fonts";
  std::filesystem::path folder = os::path_from_utf8(*windir);
  // An empty or relative WINDIR would load fonts from wherever the process happens to run.
  if (!folder.is_absolute())
    folder = os::known_folder(os::KnownFolder::Windows).value_or(os::path_from_utf8("C:\\Windows"));
  return folder / "Fonts";
}

std::shared_ptr<const FontFace> load_font_file(const std::filesystem::path& folder,
                                               std::span<const char* const> names) {
  for (const char* name : names) {
    os::FileResult<std::string> read = os::read_file_bytes(folder / name);
    if (!read) continue;
    if (auto face = FontFace::parse(std::vector<std::uint8_t>(read->begin(), read->end()))) return face;
  }
  return nullptr;
}

}  // namespace talvoro::gfx
