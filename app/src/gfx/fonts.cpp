#include "gfx/fonts.h"

#include <atomic>
#include <cmath>
#include <mutex>
#include <unordered_map>

#include "base/utf.h"
#include "gfx/coverage.h"
#include "gfx/nearest.h"

namespace talvoro::gfx {

namespace {

constexpr const char* kRegularFiles[] = {"segoeui.ttf", "arial.ttf"};
constexpr const char* kBoldFiles[] = {"segoeuib.ttf", "seguisb.ttf", "arialbd.ttf"};
constexpr const char* kMonoFiles[] = {"CascadiaMono.ttf", "consola.ttf", "cour.ttf"};
constexpr const char* kIconFiles[] = {"SegoeIcons.ttf", "segmdl2.ttf"};
// Without Segoe UI, Arial's bold before its regular: bold text must look bold.
constexpr const char* kOverlayBoldFiles[] = {"segoeuib.ttf", "segoeui.ttf", "arialbd.ttf", "arial.ttf"};
constexpr const char* kFallbackFiles[] = {"seguiemj.ttf", "seguisym.ttf", "msyh.ttc",    "YuGothR.ttc",
                                          "malgun.ttf",   "Nirmala.ttc",  "Nirmala.ttf", "LeelawUI.ttf",
                                          "ebrima.ttf",   "seguihis.ttf"};
constexpr const char* kOverlayRegularFiles[] = {"segoeui.ttf", "arial.ttf"};

constexpr std::size_t kGlyphCacheLimit = 6000;

const FontSet* fonts_override = nullptr;
const OverlayFonts* overlay_override = nullptr;

struct GlyphKey {
  std::uint32_t face;
  char32_t c;
  std::uint32_t quarter_px;
  bool operator==(const GlyphKey&) const = default;
};

struct GlyphKeyHash {
  std::size_t operator()(const GlyphKey& k) const {
    return (std::size_t{k.face} * 0x9E3779B1u) ^ (std::size_t{k.c} << 20) ^ k.quarter_px;
  }
};

thread_local std::unordered_map<GlyphKey, std::shared_ptr<const Glyph>, GlyphKeyHash> glyph_cache;

bool has_glyph(const FontFace* face, char32_t c) {
  return face && face->glyph_index(c) != 0;
}

// One set of fallback faces for the process-wide font folder, shared by the interface and the
// overlays so that a large face is read once.
std::shared_ptr<const FallbackFaces> folder_fallback() {
  static const std::shared_ptr<const FallbackFaces> faces =
      std::make_shared<const FallbackFaces>(font_folder(), kFallbackFiles);
  return faces;
}

}  // namespace

std::span<const char* const> fallback_font_files() {
  return kFallbackFiles;
}

FallbackFaces::FallbackFaces(std::filesystem::path folder, std::span<const char* const> names)
    : folder_(std::move(folder)) {
  for (const char* name : names) {
    slots_.push_back(std::make_unique<Slot>());
    slots_.back()->name = name;
  }
}

const FontFace* FallbackFaces::face(std::size_t index) const {
  if (index >= slots_.size()) return nullptr;
  const Slot& slot = *slots_[index];
  std::call_once(slot.once, [&] {
    const char* const name[] = {slot.name.c_str()};
    slot.face = load_font_file(folder_, name);
  });
  return slot.face.get();
}

std::optional<std::size_t> FallbackFaces::index_for(char32_t c) const {
  for (std::size_t i = 0; i < slots_.size(); ++i)
    if (has_glyph(face(i), c)) return i;
  return std::nullopt;
}

bool is_invisible_format_char(char32_t c) {
  return c == 0xAD || c == 0x34F || c == 0x61C || (c >= 0x200B && c <= 0x200F) ||
         (c >= 0x202A && c <= 0x202E) || (c >= 0x2060 && c <= 0x206F) || (c >= 0xFE00 && c <= 0xFE0F) ||
         c == 0xFEFF || (c >= 0xE0000 && c <= 0xE0FFF);
}

bool is_control_char(char32_t c) {
  return ((c < 0x20 || (c >= 0x7F && c <= 0x9F)) && !is_unicode_white_space(c));
}

int blank_advance_units(const FontFace& face, char32_t c) {
  const int em = face.units_per_em();
  auto of = [&](char32_t other) { return face.advance_units(face.glyph_index(other)); };
  switch (c) {
    case 0x2000:  // en quad
    case 0x2002:  // en space
      return em / 2;
    case 0x2001:  // em quad
    case 0x2003:  // em space
    case 0x3000:  // ideographic space
      return em;
    case 0x2004:
      return em / 3;
    case 0x2005:
      return em / 4;
    case 0x2006:
      return em / 6;
    case 0x2007:  // figure space
      return of(U'0');
    case 0x2008:  // punctuation space
      return of(U'.');
    case 0x2009:  // thin space
    case 0x202F:  // narrow no-break space
      return em / 5;
    case 0x200A:  // hair space
      return em / 10;
    case 0x205F:  // medium mathematical space
      return em * 4 / 18;
    default:
      return of(U' ');
  }
}

const FontFace* FontSet::face(FontKind kind) const {
  auto i = static_cast<std::size_t>(kind);
  if (i >= kFirstFallback) return fallback ? fallback->face(i - kFirstFallback) : nullptr;
  if (i >= loaded.size()) return nullptr;
  if (loaded[i]) return loaded[i].get();
  if (kind == FontKind::Bold || kind == FontKind::Mono) return loaded[0].get();
  return nullptr;
}

FontSet load_font_set(const std::filesystem::path& folder, std::shared_ptr<const FallbackFaces> fallback) {
  FontSet set;
  set.fallback =
      fallback ? std::move(fallback) : std::make_shared<const FallbackFaces>(folder, kFallbackFiles);
  set.loaded[0] = load_font_file(folder, kRegularFiles);
  set.loaded[1] = load_font_file(folder, kBoldFiles);
  set.loaded[2] = load_font_file(folder, kMonoFiles);
  set.loaded[3] = load_font_file(folder, kIconFiles);
  return set;
}

OverlayFonts load_overlay_fonts(const std::filesystem::path& folder,
                                std::shared_ptr<const FallbackFaces> fallback) {
  return {load_font_file(folder, kOverlayBoldFiles), load_font_file(folder, kOverlayRegularFiles),
          fallback ? std::move(fallback) : std::make_shared<const FallbackFaces>(folder, kFallbackFiles)};
}

const FontSet& font_set() {
  if (fonts_override) return *fonts_override;
  static const FontSet& fonts = *new FontSet(load_font_set(font_folder(), folder_fallback()));
  return fonts;
}

const OverlayFonts& overlay_fonts() {
  if (overlay_override) return *overlay_override;
  static const OverlayFonts& fonts = *new OverlayFonts(load_overlay_fonts(font_folder(), folder_fallback()));
  return fonts;
}

namespace {
std::atomic<std::uint64_t> fonts_changes{0};
}  // namespace

std::uint64_t font_set_generation() {
  return fonts_changes.load(std::memory_order_relaxed);
}

ScopedFonts::ScopedFonts(FontSet fonts, OverlayFonts overlay)
    : fonts_(std::move(fonts)),
      overlay_(std::move(overlay)),
      previous_fonts_(fonts_override),
      previous_overlay_(overlay_override) {
  fonts_override = &fonts_;
  overlay_override = &overlay_;
  fonts_changes.fetch_add(1, std::memory_order_relaxed);
}

ScopedFonts::~ScopedFonts() {
  fonts_override = previous_fonts_;
  overlay_override = previous_overlay_;
  fonts_changes.fetch_add(1, std::memory_order_relaxed);
}

std::pair<float, float> font_metrics(FontKind kind, float size) {
  const FontFace* face = font_set().face(kind);
  if (!face) return {0.9f * size, 0.25f * size};
  float f = size / face->units_per_em();
  return {face->ascender() * f, -face->descender() * f};
}

float char_advance(FontKind kind, char32_t c, float size) {
  if (is_invisible_format_char(c) || is_control_char(c)) return 0;
  const FontFace* face = font_set().face(kind);
  if (!face) return 0.5f * size;
  const std::uint32_t g = face->glyph_index(c);
  if (g == 0 && is_unicode_white_space(c)) return size * blank_advance_units(*face, c) / face->units_per_em();
  return size * face->advance_units(g) / face->units_per_em();
}

bool is_unicode_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

FontKind face_for_char(FontKind kind, char32_t c) {
  const FontSet& fonts = font_set();
  const FontFace* own = fonts.face(kind);
  if (c == U' ') return kind;
  if (own && own->glyph_index(c) != 0) return kind;
  for (FontKind k : {FontKind::Regular, FontKind::Bold, FontKind::Mono, FontKind::Icons})
    if (has_glyph(fonts.face(k), c)) return k;
  if (fonts.fallback)
    if (std::optional<std::size_t> i = fonts.fallback->index_for(c))
      return static_cast<FontKind>(kFirstFallback + *i);
  return kind;
}

float text_width(FontKind kind, float size, std::string_view text) {
  float w = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    char32_t c = next_code_point(text, pos);
    w += char_advance(face_for_char(kind, c), c, size);
  }
  return w;
}

Glyph rasterize_glyph(const FontFace& face, char32_t c, float size, std::optional<float> baseline) {
  Glyph g;
  float f = size / face.units_per_em();
  Path path = face.glyph_path(face.glyph_index(c), f, 0, baseline.value_or(face.ascender() * f));
  auto lines = flatten(path, Transform::identity(), 0.05f);
  float minx = INFINITY, miny = INFINITY, maxx = -INFINITY, maxy = -INFINITY;
  for (const auto& l : lines)
    for (PointF p : l.points) {
      minx = std::min(minx, p.x), miny = std::min(miny, p.y);
      maxx = std::max(maxx, p.x), maxy = std::max(maxy, p.y);
    }
  if (!(minx <= maxx) || !std::isfinite(minx + miny + maxx + maxy)) return g;
  int left = static_cast<int>(std::floor(minx)), top = static_cast<int>(std::floor(miny));
  int right = static_cast<int>(std::ceil(maxx)), bottom = static_cast<int>(std::ceil(maxy));
  g.left = left;
  g.top = top;
  g.width = std::max(right - left, 0);
  g.height = std::max(bottom - top, 0);
  CoverageAccumulator acc(left, top, g.width, g.height);
  for (const auto& l : lines) acc.add_contour(l.points);
  g.coverage = acc.to_bytes();
  return g;
}

std::shared_ptr<const Glyph> cached_glyph(FontKind kind, char32_t c, float size) {
  const FontFace* face = font_set().face(kind);
  if (!face || is_invisible_format_char(c) || is_control_char(c)) return nullptr;
  // A blank the face lacks takes its room and draws nothing, not the missing-glyph box.
  if (is_unicode_white_space(c) && face->glyph_index(c) == 0) return nullptr;
  std::int32_t q = nearest(size * 4);
  GlyphKey key{face->id(), c, static_cast<std::uint32_t>(std::max(q, 0))};
  if (auto it = glyph_cache.find(key); it != glyph_cache.end()) return it->second;
  if (glyph_cache.size() > kGlyphCacheLimit) glyph_cache.clear();
  // A fallback glyph sits on the line of the text it stands in, not on its own face's taller one.
  std::optional<float> baseline;
  if (static_cast<std::uint8_t>(kind) >= kFirstFallback)
    if (const FontFace* regular = font_set().face(FontKind::Regular))
      baseline = static_cast<float>(regular->ascender()) * size / static_cast<float>(regular->units_per_em());
  auto glyph = std::make_shared<const Glyph>(rasterize_glyph(*face, c, size, baseline));
  glyph_cache.emplace(key, glyph);
  return glyph;
}

std::size_t glyph_cache_size() {
  return glyph_cache.size();
}

}  // namespace talvoro::gfx
