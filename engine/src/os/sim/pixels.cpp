#include "os/sim/pixels.h"

#include <list>
#include <map>
#include <mutex>

#include <fmt/format.h>

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#include <stb/stb_image.h>

namespace talvoro::os::sim {

namespace {

using nlohmann::json;
using Failure = tl::unexpected<std::pair<std::string, std::string>>;

Failure failure(const std::string& where, std::string what) {
  return Failure({where, std::move(what)});
}

tl::expected<std::uint32_t, std::pair<std::string, std::string>> colour(const json& v,
                                                                        const std::string& where) {
  if (v.is_string()) {
    const std::string s = v.get<std::string>();
    if (s.size() == 7 && s[0] == '#' &&
        s.find_first_not_of("0123456789abcdefABCDEF", 1) == std::string::npos) {
      return static_cast<std::uint32_t>(std::stoul(s.substr(1), nullptr, 16));
    }
  }
  return failure(where, "expected a colour \"#rrggbb\"");
}

tl::expected<Rect, std::pair<std::string, std::string>> rect(const json& v, const std::string& where) {
  if (v.is_array() && v.size() == 4) {
    std::int32_t c[4];
    bool ok = true;
    for (std::size_t i = 0; i < 4 && ok; ++i) {
      ok = v[i].is_number_integer() && v[i].get<std::int64_t>() >= INT32_MIN &&
           v[i].get<std::int64_t>() <= INT32_MAX;
      if (ok) c[i] = static_cast<std::int32_t>(v[i].get<std::int64_t>());
    }
    if (ok) return Rect{c[0], c[1], c[2], c[3]};
  }
  return failure(where, "expected [left, top, right, bottom]");
}

tl::expected<std::shared_ptr<const SimImage>, std::pair<std::string, std::string>> png(
    const json& v, const std::string& where) {
  if (!v.is_string()) return failure(where, "expected the path of a PNG file");
  const std::string path = v.get<std::string>();
  int w = 0, h = 0, channels = 0;
  stbi_uc* rgba = stbi_load(path.c_str(), &w, &h, &channels, 4);
  if (!rgba) return failure(where, fmt::format("cannot read the PNG file {}", path));
  auto image = std::make_shared<SimImage>();
  image->width = w;
  image->height = h;
  image->bgra.resize(static_cast<std::size_t>(w) * h * 4);
  for (std::size_t i = 0; i < image->bgra.size(); i += 4) {
    image->bgra[i] = rgba[i + 2];
    image->bgra[i + 1] = rgba[i + 1];
    image->bgra[i + 2] = rgba[i];
    image->bgra[i + 3] = rgba[i + 3];
  }
  stbi_image_free(rgba);
  return image;
}

tl::expected<std::shared_ptr<const SimText>, std::pair<std::string, std::string>> read_text(
    const json& p, const std::string& where) {
  auto text = std::make_shared<SimText>();
  if (!p["text"].is_string()) return failure(where + ".text", "expected a string");
  text->text = p["text"].get<std::string>();
  if (p.contains("font")) {
    if (!p["font"].is_string()) return failure(where + ".font", "expected a font file name");
    text->font = p["font"].get<std::string>();
  }
  if (p.contains("size")) {
    if (!p["size"].is_number() || p["size"].get<double>() <= 0 || p["size"].get<double>() > 500)
      return failure(where + ".size", "expected a size in pixels from 1 to 500");
    text->size = p["size"].get<float>();
  }
  if (p.contains("color")) {
    auto c = colour(p["color"], where + ".color");
    if (!c) return Failure(c.error());
    text->color = *c;
  }
  return text;
}

std::size_t drawing_bytes(const SimImage& image) {
  return image.bgra.capacity() + image.xrgb.capacity() * sizeof(std::uint32_t);
}

struct TextCache {
  std::mutex mutex;
  SimTextRenderer renderer;
  // Keyed by the paint's text object: scenes come and go, and their drawings with them. The least
  // recently used go first once the drawings pass their bytes.
  struct Drawn {
    std::shared_ptr<const SimImage> image;
    std::size_t bytes = 0;
    std::list<std::weak_ptr<const SimText>>::iterator age;
  };
  std::map<std::weak_ptr<const SimText>, Drawn, std::owner_less<>> drawn;
  std::list<std::weak_ptr<const SimText>> newest_first;
  std::size_t bytes = 0;

  void forget(decltype(drawn)::iterator it) {
    bytes -= it->second.bytes;
    newest_first.erase(it->second.age);
    drawn.erase(it);
  }
  void clear() {
    drawn.clear();
    newest_first.clear();
    bytes = 0;
  }
};

TextCache& text_cache() {
  static TextCache& c = *new TextCache;
  return c;
}

}  // namespace

void set_sim_text_renderer(SimTextRenderer renderer) {
  std::lock_guard lock(text_cache().mutex);
  text_cache().renderer = std::move(renderer);
  text_cache().clear();
}

std::shared_ptr<const SimImage> rendered_sim_text(const std::shared_ptr<const SimText>& text) {
  TextCache& c = text_cache();
  std::lock_guard lock(c.mutex);
  if (!c.renderer || !text) return nullptr;
  auto found = c.drawn.find(text);
  if (found != c.drawn.end()) {
    c.newest_first.splice(c.newest_first.begin(), c.newest_first, found->second.age);
    return found->second.image;
  }
  for (auto it = c.drawn.begin(); it != c.drawn.end();) {
    auto next = std::next(it);
    if (it->first.expired()) c.forget(it);
    it = next;
  }
  std::shared_ptr<const SimImage> image = c.renderer(*text);
  const std::size_t bytes = image ? drawing_bytes(*image) : 0;
  while (!c.drawn.empty() && c.bytes + bytes > kKeptTextDrawingBytes)
    c.forget(c.drawn.find(c.newest_first.back()));
  c.newest_first.push_front(text);
  c.drawn.emplace(std::weak_ptr<const SimText>(text), TextCache::Drawn{image, bytes, c.newest_first.begin()});
  c.bytes += bytes;
  return image;
}

std::size_t sim_text_drawing_bytes() {
  std::lock_guard lock(text_cache().mutex);
  return text_cache().bytes;
}

tl::expected<SimPixels, std::pair<std::string, std::string>> read_sim_pixels(const json& window,
                                                                             const std::string& where) {
  SimPixels pixels;
  if (window.contains("fill")) {
    auto c = colour(window["fill"], where + ".fill");
    if (!c) return Failure(c.error());
    pixels.fill = *c;
  }
  if (!window.contains("paint")) return pixels;
  const json& list = window["paint"];
  if (!list.is_array()) return failure(where + ".paint", "expected an array");
  for (std::size_t i = 0; i < list.size(); ++i) {
    const std::string at = fmt::format("{}.paint[{}]", where, i);
    const json& p = list[i];
    if (!p.is_object()) return failure(at, "expected an object");
    if (!p.contains("rect")) return failure(at, "a paint needs a \"rect\"");
    SimPaint paint;
    auto r = rect(p["rect"], at + ".rect");
    if (!r) return Failure(r.error());
    paint.rect = *r;
    if (p.contains("text")) {
      if (p.contains("image")) return failure(at, "a paint has either \"text\" or \"image\"");
      auto text = read_text(p, at);
      if (!text) return Failure(text.error());
      paint.text = std::move(*text);
      pixels.paints.push_back(std::move(paint));
      continue;
    }
    if (p.contains("image") == p.contains("color"))
      return failure(at, "a paint needs either \"color\" or \"image\"");
    if (p.contains("color")) {
      auto c = colour(p["color"], at + ".color");
      if (!c) return Failure(c.error());
      paint.color = *c;
    } else {
      auto img = png(p["image"], at + ".image");
      if (!img) return Failure(img.error());
      paint.image = std::move(*img);
    }
    pixels.paints.push_back(std::move(paint));
  }
  return pixels;
}

}  // namespace talvoro::os::sim
