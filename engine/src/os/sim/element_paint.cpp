#include "os/sim/element_paint.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "base/utf.h"
#include "os/sim/desktop.h"
#include "os/sim/uia_tree.h"

namespace talvoro::os::sim {

namespace {

// UI Automation control types.
constexpr std::int32_t kButton = 50000, kCheckBox = 50002, kComboBox = 50003, kEdit = 50004,
                       kHyperlink = 50005, kListItem = 50007, kList = 50008, kMenu = 50009, kMenuItem = 50011,
                       kRadioButton = 50013, kSpinner = 50016, kStatusBar = 50017, kTabItem = 50019,
                       kText = 50020, kTree = 50023, kTreeItem = 50024, kGroup = 50026, kDataGrid = 50028,
                       kDataItem = 50029, kDocument = 50030, kSplitButton = 50031, kHeaderItem = 50035,
                       kTable = 50036;

// The colours of Windows 10's classic controls.
constexpr std::uint32_t kFieldFrame = 0x7A7A7A, kFocusFrame = 0x0078D7, kButtonFace = 0xE1E1E1,
                        kButtonFrame = 0xADADAD, kSelection = 0xCCE8FF, kBar = 0xF0F0F0, kWhite = 0xFFFFFF,
                        kInk = 0x000000, kGrey = 0x6D6D6D, kLink = 0x0066CC, kMark = 0x333333,
                        kWindowBorder = 0xAAAAAA;
constexpr std::int32_t kPad = 4;
constexpr std::int32_t kBox = 13;  // a check box's square
constexpr std::size_t kKeptTexts = 8192;
constexpr std::size_t kKeptWindows = 256;
constexpr const char* kPasswordDot = "\u2022";

// What is drawn of one element, copied under the element-state lock.
struct Shown {
  std::int32_t type = 0;
  Rect rect;
  std::string name;
  std::optional<std::string> value;
  bool focus = false;
  bool password = false;
  bool enabled = true;
  bool selected = false;
  std::optional<std::int32_t> toggle;
};

void collect(const SimElement& parent, std::vector<Shown>& out) {
  auto visit = [&](const SimElementPtr& c) {
    if (c->dead || c->offscreen) return;
    Shown s{c->control_type, c->rect, c->name};
    if (c->value_pattern) s.value = c->value;
    s.focus = c->has_focus;
    s.password = c->password;
    s.enabled = c->enabled;
    s.selected = c->selected.value_or(false);
    s.toggle = c->toggle_state;
    out.push_back(std::move(s));
    collect(*c, out);
  };
  for (const SimElementPtr& c : parent.children) visit(c);
  if (parent.expand_state == 1)
    for (const SimElementPtr& c : parent.popup) visit(c);
}

// One text object per distinct text, so that frames compare equal while nothing changes and the
// renderer's drawing of it is kept.
std::shared_ptr<const SimText> shared_text(SimText t) {
  static std::mutex& lock = *new std::mutex;
  static auto& kept = *new std::unordered_map<std::string, std::shared_ptr<const SimText>>;
  std::string key = t.font + '\0' + std::to_string(static_cast<std::int64_t>(t.size * 64)) + '\0' +
                    std::to_string(t.color) + '\0' + t.text;
  std::lock_guard guard(lock);
  if (auto found = kept.find(key); found != kept.end()) return found->second;
  if (kept.size() >= kKeptTexts) kept.clear();
  auto text = std::make_shared<const SimText>(std::move(t));
  kept.emplace(std::move(key), text);
  return text;
}

std::uint64_t shown_hash(const std::vector<Shown>& shown, const Rect& window_rect, const std::string& font,
                         float size, const std::vector<SimPaint>& scene_paints,
                         const std::optional<Rect>& border) {
  std::uint64_t h = 0xcbf29ce484222325ull;
  auto mix = [&h](std::uint64_t v) { h ^= v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2); };
  auto rect = [&](const Rect& r) {
    mix((std::uint64_t(std::uint32_t(r.left)) << 32) | std::uint32_t(r.top));
    mix((std::uint64_t(std::uint32_t(r.right)) << 32) | std::uint32_t(r.bottom));
  };
  auto text = [&](std::string_view t) {
    mix(std::hash<std::string_view>{}(t));
    mix(t.size());
  };
  rect(window_rect);
  text(font);
  mix(static_cast<std::uint64_t>(size * 64));
  mix(border ? 1 : 0);
  if (border) rect(*border);
  mix(scene_paints.size());
  for (const SimPaint& p : scene_paints) rect(p.rect);
  mix(shown.size());
  for (const Shown& s : shown) {
    mix(static_cast<std::uint32_t>(s.type));
    rect(s.rect);
    text(s.name);
    mix(s.value ? 1 : 0);
    if (s.value) text(*s.value);
    mix((s.focus ? 1 : 0) | (s.password ? 2 : 0) | (s.enabled ? 4 : 0) | (s.selected ? 8 : 0));
    mix(s.toggle ? static_cast<std::uint64_t>(*s.toggle) + 1 : 0);
  }
  return h;
}

bool overlaps(const Rect& a, const Rect& b) {
  return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

class Painter {
 public:
  Painter(std::vector<SimPaint>& out, std::string font, float size)
      : out_(out), font_(std::move(font)), size_(size) {}

  void fill(const Rect& r, std::uint32_t colour) { out_.push_back(SimPaint{r, colour, nullptr, nullptr}); }

  void frame(const Rect& r, std::uint32_t colour) {
    fill({r.left, r.top, r.right, r.top + 1}, colour);
    fill({r.left, r.bottom - 1, r.right, r.bottom}, colour);
    fill({r.left, r.top, r.left + 1, r.bottom}, colour);
    fill({r.right - 1, r.top, r.right, r.bottom}, colour);
  }

  // One line centred in the height of `r` (from its left edge, or centred in its width too), or
  // lines from its top-left corner; clipped to `r`.
  void text(const Rect& r, const std::string& words, std::uint32_t colour, bool centre = false,
            bool lines = false) {
    if (words.empty() || r.right <= r.left || r.bottom <= r.top) return;
    std::shared_ptr<const SimText> t = shared_text(SimText{visible_part(words, r), font_, size_, colour});
    std::shared_ptr<const SimImage> drawn = rendered_sim_text(t);
    std::int32_t w = drawn ? drawn->width : 0, h = drawn ? drawn->height : static_cast<std::int32_t>(size_);
    Rect at = r;
    if (!lines) at.top = r.top + std::max(0, (r.height() - h) / 2);
    if (centre) at.left = r.left + std::max(0, (r.width() - w) / 2);
    out_.push_back(SimPaint{at, 0, nullptr, std::move(t)});
  }

 private:
  // No more lines than could show in the height, and of each no more characters than the width
  // has pixels: a field holding megabytes shows the same pixels, and the text cache keeps kilobytes.
  std::string visible_part(const std::string& words, const Rect& r) const {
    const auto line_px = static_cast<std::size_t>(std::max(1.0f, size_ / 2));
    const std::size_t max_lines = static_cast<std::size_t>(r.height()) / line_px + 1;
    const auto max_chars = static_cast<std::size_t>(r.width());
    if (words.size() <= max_chars) return words;
    std::string out;
    std::string_view rest = words;
    for (std::size_t n = 0; n < max_lines && !rest.empty(); ++n) {
      std::size_t end = rest.find('\n');
      std::string_view line = rest.substr(0, end);
      if (n > 0) out += '\n';
      out += utf8_prefix(line, max_chars);
      rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    }
    return out;
  }

  std::vector<SimPaint>& out_;
  std::string font_;
  float size_;
};

Rect inset(const Rect& r, std::int32_t by) {
  return {r.left + by, r.top + by, r.right - by, r.bottom - by};
}

std::string shown_value(const Shown& s) {
  if (!s.password) return s.value.value_or(s.name);
  std::string dots;
  for (std::size_t i = 0, n = utf8_length(*s.value); i < n; ++i) dots += kPasswordDot;
  return dots;
}

void paint_element(Painter& p, const Shown& s, const Rect& r) {
  const std::uint32_t ink = s.enabled ? kInk : kGrey;
  switch (s.type) {
    case kEdit:
    case kComboBox:
    case kSpinner:
      p.fill(r, kWhite);
      p.frame(r, s.focus ? kFocusFrame : kFieldFrame);
      p.text(inset(r, kPad), s.value ? shown_value(s) : std::string(), ink);
      return;
    case kDocument:
      p.fill(r, kWhite);
      p.text(inset(r, kPad), s.value ? shown_value(s) : std::string(), ink, false, true);
      return;
    case kButton:
    case kSplitButton:
      p.fill(r, kButtonFace);
      p.frame(r, s.focus ? kFocusFrame : kButtonFrame);
      p.text(inset(r, 1), s.name, ink, true);
      return;
    case kList:
    case kTree:
    case kDataGrid:
    case kTable:
    case kMenu:
      p.fill(r, kWhite);
      p.frame(r, kFieldFrame);
      return;
    case kStatusBar:
      p.fill(r, kBar);
      return;
    case kCheckBox:
    case kRadioButton: {
      const std::int32_t top = r.top + std::max(0, (r.height() - kBox) / 2);
      const Rect box{r.left + 2, top, r.left + 2 + kBox, top + kBox};
      p.fill(box, kWhite);
      p.frame(box, kInk);
      if (s.toggle.value_or(0) == 1 || (s.type == kRadioButton && s.selected)) p.fill(inset(box, 3), kMark);
      if (s.toggle.value_or(0) == 2)
        p.fill({box.left + 3, box.top + 5, box.right - 3, box.bottom - 5}, kMark);
      p.text({box.right + kPad, r.top, r.right, r.bottom}, s.name, ink);
      return;
    }
    case kListItem:
    case kTreeItem:
    case kMenuItem:
    case kTabItem:
    case kDataItem:
    case kHeaderItem:
      if (s.selected) p.fill(r, kSelection);
      p.text({r.left + kPad, r.top, r.right, r.bottom}, s.value && !s.value->empty() ? *s.value : s.name,
             ink);
      return;
    case kHyperlink:
      p.text(r, s.name, kLink);
      return;
    case kText:
    case kGroup:
      p.text(r, s.name, ink);
      return;
    default:
      return;  // panes, windows and the like draw nothing of their own
  }
}

}  // namespace

std::vector<SimPaint> element_paints(WindowHandle window, const Rect& window_rect,
                                     const std::vector<SimPaint>& scene_paints) {
  std::vector<SimPaint> out;
  std::string font = "arial.ttf";
  float size = 16;
  bool has_tree = false;
  std::optional<Rect> border;
  desktop().with_window(window, [&](SimWindow& w) {
    has_tree = w.elements || w.scene.contains("elements");
    if (auto f = w.scene.find("font"); f != w.scene.end() && f->is_string()) font = f->get<std::string>();
    if (auto z = w.scene.find("font_size"); z != w.scene.end() && z->is_number()) size = z->get<float>();
    // The thin border Windows 10 draws around a window of controls that paints nothing of its own.
    if (!w.parent && scene_paints.empty() && has_tree) border = w.frame.value_or(w.rect);
  });
  Painter painter(out, font, size);
  if (border)
    painter.frame({border->left - window_rect.left, border->top - window_rect.top,
                   border->right - window_rect.left, border->bottom - window_rect.top},
                  kWindowBorder);
  if (!has_tree) return out;
  SimElementPtr root = element_tree(window);
  if (!root) return out;
  std::vector<Shown> shown;
  {
    std::lock_guard state(element_state_lock());
    collect(*root, shown);
  }
  // Most captures find the window as it was: its paints are those of the last time.
  const std::uint64_t key = shown_hash(shown, window_rect, font, size, scene_paints, border);
  static std::mutex& memo_lock = *new std::mutex;
  static auto& memo = *new std::unordered_map<WindowHandle, std::pair<std::uint64_t, std::vector<SimPaint>>>;
  {
    std::lock_guard guard(memo_lock);
    if (auto found = memo.find(window); found != memo.end() && found->second.first == key)
      return found->second.second;
  }
  for (const Shown& s : shown) {
    const Rect r{s.rect.left - window_rect.left, s.rect.top - window_rect.top,
                 s.rect.right - window_rect.left, s.rect.bottom - window_rect.top};
    if (r.right <= r.left || r.bottom <= r.top) continue;
    if (std::any_of(scene_paints.begin(), scene_paints.end(),
                    [&](const SimPaint& paint) { return overlaps(paint.rect, r); }))
      continue;
    paint_element(painter, s, r);
  }
  std::lock_guard guard(memo_lock);
  if (memo.size() >= kKeptWindows) memo.clear();
  memo[window] = {key, out};
  return out;
}

}  // namespace talvoro::os::sim
