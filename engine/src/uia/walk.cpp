/*
 * Turns a window's element tree into the list a scan returns. A depth-first read records elements
 * and their live references in two parallel lists. The window rules then drop what lies outside
 * the frame, is covered, repeats its parent's name, is a duplicate or is an empty container, and
 * the shared filters finish the rest. The live list is never shortened, so an element's live_index
 * stays valid through all of this. The context carries role facts, known overlay windows and the
 * last filter result per window from one walk to the next.
 */
#include "uia/walk.h"

#include <algorithm>
#include <unordered_map>

#include "filters/element_filters.h"
#include "filters/text_rules.h"
#include "wm/window_facts.h"

namespace talvoro::uia {

namespace {

constexpr std::int32_t kMinSide = 2;
constexpr std::int32_t kEmptyMinWidth = 100;
constexpr std::int32_t kEmptyMinHeight = 40;
constexpr std::int32_t kCell = 8;
constexpr std::int32_t kMenuItemChecked = 0x10;

bool yes(const os::uia::Prop<bool>& p) {
  return p.value_or(false);
}

bool role_in(std::string_view role, std::initializer_list<std::string_view> roles) {
  for (auto r : roles)
    if (role == r) return true;
  return false;
}

// Halves rounding down for negative sums too: -3 gives -2, where plain division would give -1.
std::int64_t floor_half(std::int64_t sum) {
  return sum >= 0 ? sum / 2 : -((-sum + 1) / 2);
}

// A tree node still to be visited. parent_name is absent for the root and below a skipped element,
// so such a node never counts as repeating its parent.
struct Pending {
  os::uia::ElementRef element;
  std::uint32_t depth;
  std::optional<std::string> parent_name;
};

// Per-walk memory of the covered test: root windows by 8-pixel cell, verdicts by root window.
class CoverCheck {
 public:
  CoverCheck(UiaContext& context, WindowHandle walked, const os::uia::Rect& frame)
      : context_(context), walked_(walked), frame_(frame), walked_process_(window_process(walked)) {}

  // Tests one point, the element's centre, and asks which root window lies there. The first point
  // asked in an 8-pixel cell answers for the whole cell: x from 96 to 103 is all cell 12.
  bool hidden(const os::uia::Rect& r) {
    std::int64_t x = floor_half(std::int64_t(r.left) + r.right);
    std::int64_t y = floor_half(std::int64_t(r.top) + r.bottom);
    // The centre of an element reaching past the frame is moved to the nearest pixel inside: with
    // a right edge of 1920, a centre of 1950 becomes 1919. The inner max keeps the upper bound
    // from falling below the lower one, which std::clamp does not allow.
    x = std::clamp<std::int64_t>(x, frame_.left,
                                 std::max<std::int64_t>(frame_.left, std::int64_t(frame_.right) - 1));
    y = std::clamp<std::int64_t>(y, frame_.top,
                                 std::max<std::int64_t>(frame_.top, std::int64_t(frame_.bottom) - 1));
    // Rounds down, so -1 falls in cell -1 and does not share cell 0 with the positive side.
    std::int64_t cx = x >= 0 ? x / kCell : -((-x + kCell - 1) / kCell);
    std::int64_t cy = y >= 0 ? y / kCell : -((-y + kCell - 1) / kCell);
    // Both halves go through 32 bits unsigned; a negative cy would otherwise spread its sign over
    // the cx half.
    std::uint64_t cell = (std::uint64_t(std::uint32_t(cx)) << 32) | std::uint32_t(cy);
    auto found = roots_.find(cell);
    if (found == roots_.end())
      found = roots_.emplace(cell, root_window_at(std::int32_t(x), std::int32_t(y)).value_or(WindowHandle{}))
                  .first;
    WindowHandle root = found->second;
    // Nothing at the point, or the walked window itself, means the element is visible.
    if (!root || root == walked_) return false;
    if (context_.own_overlay_windows.count(root)) return false;
    // The program's own overlays never hide an element. The handle is remembered in the context,
    // so later lookups, in later walks too, skip reading the class.
    if (context_.own_overlay_classes.contains(window_class(root))) {
      context_.own_overlay_windows.insert(root);
      return false;
    }
    auto verdict = verdicts_.find(root);
    if (verdict == verdicts_.end()) {
      // A titled window of any program covers; an untitled popup of the walked program does not.
      bool hides = !window_title(root).empty() || window_process(root) != walked_process_;
      verdict = verdicts_.emplace(root, hides).first;
    }
    return verdict->second;
  }

 private:
  UiaContext& context_;
  WindowHandle walked_;
  os::uia::Rect frame_;
  std::uint32_t walked_process_;
  std::unordered_map<std::uint64_t, WindowHandle> roots_;
  std::unordered_map<WindowHandle, bool> verdicts_;
};

// Looks up a control type's word and its three set memberships once, then answers from the
// context. If the role sets could change after the first walk, these entries would be stale.
const UiaContext::RoleFacts& role_facts(UiaContext& context, std::int32_t control_type) {
  auto found = context.role_facts.find(control_type);
  if (found != context.role_facts.end()) return found->second;
  const std::string_view role = role_word(context.role_words, control_type);
  return context.role_facts
      .emplace(control_type,
               UiaContext::RoleFacts{role, context.skipped_roles.contains(role),
                                     context.interactive_roles.contains(role),
                                     context.container_roles.contains(role)})
      .first->second;
}

}  // namespace

// Any doubt counts as yes: without a window of its own, or without an answer to the length
// question, a password field is still shown as filled.
bool field_may_have_text(os::uia::Element& element) {
  auto window = element.native_window();
  if (!window || !*window) return true;
  auto length = window_text_length(*window);
  return !length || *length != 0;
}

// Only the absence of a root element gives nullopt. `live` and `elements` grow together, so one
// index fits both. The root is visited but not recorded.
std::optional<ReadResult> read_elements(UiaContext& context, WindowHandle window, std::size_t limit) {
  os::uia::ElementRef root = context.automation->element_from_window(window);
  if (!root) return std::nullopt;
  ReadResult out;
  // As many as the window had the last time, so the list does not grow piece by piece.
  if (auto memo = context.filter_memo.find(window); memo != context.filter_memo.end()) {
    out.elements.reserve(std::min(limit, memo->second.read_size));
    out.live.reserve(std::min(limit, memo->second.read_size));
  }
  std::vector<Pending> stack;
  stack.push_back({std::move(root), 0, std::nullopt});
  while (!stack.empty()) {
    // The limit counts recorded elements; skipped ones are free, so more nodes than `limit` may be
    // visited.
    if (out.elements.size() >= limit) break;
    Pending entry = std::move(stack.back());
    stack.pop_back();
    os::uia::Element& e = *entry.element;
    os::uia::CachedProperties p = e.cached_properties();

    // Skipping leaves out the element alone. Its children are still visited, one level deeper.
    bool skipped = false;
    const UiaContext::RoleFacts* facts = nullptr;
    if (!p.control_type) {
      skipped = true;
    } else {
      facts = &role_facts(context, *p.control_type);
      skipped = facts->skipped;
    }
    const std::string_view role = facts ? facts->role : std::string_view();
    os::uia::Rect rect;
    if (!skipped) {
      if (!p.bounding_rectangle) {
        skipped = true;
      } else {
        rect = *p.bounding_rectangle;
        if (std::int64_t(rect.bottom) - rect.top < kMinSide ||
            std::int64_t(rect.right) - rect.left < kMinSide)
          skipped = true;
      }
    }

    ReadElement r;
    if (!skipped) {
      r.role = role;
      r.rect = rect;
      r.depth = entry.depth;
      r.name = filters::trim_white(p.name.value_or(std::string()));
      r.same_name_as_parent = entry.parent_name && *entry.parent_name == r.name;
      // The order of these tests is the order of the state words in the result.
      if (yes(p.has_keyboard_focus)) r.states.push_back("focus");
      if (!yes(p.is_enabled)) r.states.push_back("disabled");  // unreadable counts as false
      // The toggle pattern wins; the legacy checked bit is consulted only for menu items without
      // it.
      if (yes(p.is_toggle_pattern_available)) {
        if (p.toggle_state == 0) r.states.push_back("unchecked");
        if (p.toggle_state == 1) r.states.push_back("checked");
        if (p.toggle_state == 2) r.states.push_back("mixed");
      } else if (role == "menuitem" && p.legacy_state && (*p.legacy_state & kMenuItemChecked)) {
        r.states.push_back("checked");
      }
      if (yes(p.is_selection_item_pattern_available) && yes(p.selection_item_is_selected))
        r.states.push_back("selected");
      if (yes(p.is_expand_collapse_pattern_available) && p.expand_collapse_state) {
        std::int32_t s = *p.expand_collapse_state;
        // Partly expanded (2) counts as expanded, and a leaf (3) gets no word.
        if (s == 1 || s == 2) r.states.push_back("expanded");
        if (s == 0) r.states.push_back("collapsed");
      }
      if (yes(p.is_value_pattern_available)) {
        if (yes(p.is_password)) {
          r.states.push_back("password");
          // The text itself never leaves the field; only whether there is any.
          if (field_may_have_text(e)) r.value = "***";
        } else if (p.value_value && !p.value_value->empty() && *p.value_value != r.name) {
          r.value = *p.value_value;
        }
      }
      // A date picker appears as a plain pane. Its text is taken from the legacy value, and
      // whatever the value pattern gave is dropped.
      if (role == "pane" && p.class_name &&
          filters::lower_text(*p.class_name).find("sysdatetimepick32") != std::string::npos) {
        r.value.reset();
        auto legacy = e.current_legacy_value();
        if (legacy && !legacy->empty()) r.value = *legacy;
        r.role = "date";
      }
      // The cached facts belong to the role as read. Once the role was changed to "date" the sets
      // have to be asked again.
      const bool interactive_role = r.role == role ? facts->interactive : context.interactive_roles.contains(r.role);
      const bool container_role = r.role == role ? facts->container : context.container_roles.contains(r.role);
      // Keyboard focus alone makes an element interactive only if it is not a container; otherwise
      // each focusable pane would count.
      r.interactive = interactive_role || yes(p.is_invoke_pattern_available) ||
                      (yes(p.is_keyboard_focusable) && !container_role);
      r.container = container_role;
      if (p.runtime_id && !p.runtime_id->empty()) r.runtime_id = *p.runtime_id;
    }

    std::vector<os::uia::ElementRef> children =
        e.cached_children().value_or(std::vector<os::uia::ElementRef>{});

    // A large, focusable, nameless container without children, at least 100 x 40 pixels, is marked
    // "empty" and made interactive. Without that the rules in walk_window could drop it as an
    // empty container.
    if (!skipped && children.empty() && r.name.empty() && r.container && !r.interactive &&
        yes(p.is_keyboard_focusable) && std::int64_t(rect.right) - rect.left >= kEmptyMinWidth &&
        std::int64_t(rect.bottom) - rect.top >= kEmptyMinHeight) {
      r.states.push_back("empty");
      r.interactive = true;
    }

    // Has to be taken before `r` is moved into the list.
    std::optional<std::string> name_for_children;
    if (!skipped) name_for_children = r.name;
    if (!skipped && entry.depth > 0) {
      out.live.push_back(entry.element);
      out.elements.push_back(std::move(r));
    }
    // Pushed in reverse so the first child is popped first. The list is thus in document order
    // with parents before children, which the childless test in walk_window depends on.
    for (auto it = children.rbegin(); it != children.rend(); ++it)
      stack.push_back({std::move(*it), entry.depth + 1, name_for_children});
  }
  return out;
}

std::optional<WalkResult> walk_window(UiaContext& context, WindowHandle window, std::size_t limit,
                                      bool covered_test) {
  // Reads up to four times the limit, since the rules below drop many elements: a limit of 500
  // reads at most 2000.
  auto read = read_elements(context, window, limit * 4);
  if (!read) return std::nullopt;

  os::uia::Rect frame = window_frame(window);
  ScreenSize screen = primary_screen_size();
  // Only the part of the window on the primary screen counts; a frame starting at -8 is cut to 0.
  frame.left = std::max(frame.left, 0);
  frame.top = std::max(frame.top, 0);
  frame.right = std::min(frame.right, screen.width);
  frame.bottom = std::min(frame.bottom, screen.height);

  CoverCheck cover(context, window, frame);
  struct Recorded {
    std::optional<std::vector<std::int32_t>> runtime_id;
    std::string name;
  };
  std::vector<std::optional<Recorded>> recorded(read->elements.size());
  std::vector<RawElement> kept;
  kept.reserve(std::min(limit, read->elements.size()));
  for (std::size_t i = 0; i < read->elements.size() && kept.size() < limit; ++i) {
    ReadElement& e = read->elements[i];
    const os::uia::Rect& r = e.rect;
    // The comparisons are strict: an element that merely touches the frame's edge from outside is
    // dropped.
    if (!(r.left < frame.right && r.top < frame.bottom && r.right > frame.left && r.bottom > frame.top))
      continue;
    bool same_as_parent = e.same_name_as_parent;
    bool test_cover = false;
    // Containers are never tested for cover, as their children are tested one by one. A nameless
    // container that is not interactive stays only for the listed roles. Among the other elements,
    // a nameless one stays if it is interactive or an image, and a named one that is not
    // interactive must differ from its parent's name.
    if (e.container) {
      if (!e.name.empty()) {
        if (same_as_parent) continue;
      } else if (!e.interactive &&
                 !role_in(e.role, {"doc", "list", "tree", "menu", "grid", "table", "window"})) {
        continue;
      }
    } else if (e.interactive) {
      test_cover = true;
    } else if (e.name.empty()) {
      if (e.role != "image") continue;
      test_cover = true;
    } else {
      if (same_as_parent) continue;
      test_cover = true;
    }
    if (test_cover && covered_test && cover.hidden(r)) continue;

    // Keeps the runtime id and the name as read, under the element's read index. The name is
    // copied here because it is moved into `raw` just below.
    recorded[i] = Recorded{std::move(e.runtime_id), e.name};
    RawElement raw;
    raw.role = std::move(e.role);
    raw.name = std::move(e.name);
    raw.states.assign(e.states.begin(), e.states.end());
    raw.value = std::move(e.value);
    raw.rect = r;
    raw.live_index = i;
    raw.depth = e.depth;
    raw.interactive = e.interactive;
    raw.container = e.container;
    kept.push_back(std::move(raw));
  }

  // Duplicates: same role, name, rectangle and value as an earlier kept element.
  {
    // Marks the end of a chain in `next`.
    constexpr std::size_t kNone = ~std::size_t{0};
    std::vector<RawElement> unique;
    unique.reserve(kept.size());
    // The first element of each role and name, and from each the next of the same hash.
    std::unordered_map<std::size_t, std::size_t> first;
    first.reserve(kept.size());
    std::vector<std::size_t> next;
    next.reserve(kept.size());
    for (auto& e : kept) {
      // Only a hash: different elements may share a key, so each candidate in the chain is still
      // compared in full.
      std::size_t key = std::hash<std::string_view>{}(e.name) * 31 + std::hash<std::string_view>{}(e.role);
      auto [it, fresh] = first.try_emplace(key, unique.size());
      bool duplicate = false;
      std::size_t last = kNone;
      if (!fresh) {
        // Walks the chain of this key. If nothing matches, `last` ends on the chain's final entry,
        // to which the new element is linked.
        for (std::size_t k = it->second; k != kNone && !duplicate; last = k, k = next[k])
          duplicate = unique[k].role == e.role && unique[k].name == e.name && unique[k].rect == e.rect &&
                      unique[k].value == e.value;
        if (duplicate) continue;
        next[last] = unique.size();
      }
      next.push_back(kNone);
      unique.push_back(std::move(e));
    }
    kept = std::move(unique);
  }

  // Empty containers, repeated since a removal can leave the parent childless.
  for (;;) {
    // Works on document order: an element is childless when it is last or the next one is not
    // deeper. With a named window at depth 1 holding only a nameless list at depth 2, the first
    // round removes the list and the second the window, if both are containers.
    std::vector<bool> marked(kept.size(), false);
    bool any = false;
    for (std::size_t i = 0; i < kept.size(); ++i) {
      const RawElement& e = kept[i];
      if (!e.container || e.interactive) continue;
      bool childless = i + 1 == kept.size() || kept[i + 1].depth <= e.depth;
      if (childless && (e.name.empty() || role_in(e.role, {"doc", "pane", "window"}))) marked[i] = any = true;
    }
    if (!any) break;
    std::vector<RawElement> rest;
    rest.reserve(kept.size());
    for (std::size_t i = 0; i < kept.size(); ++i)
      if (!marked[i]) rest.push_back(std::move(kept[i]));
    kept = std::move(rest);
  }

  constexpr std::size_t kMemoWindows = 64;
  // A new window arriving when more than 64 are held empties the whole memo. That costs only
  // repeated filtering and list growth, not correctness.
  if (context.filter_memo.size() > kMemoWindows && !context.filter_memo.contains(window))
    context.filter_memo.clear();
  UiaContext::FilterMemo& memo = context.filter_memo[window];
  memo.read_size = read->elements.size();
  // An unchanged list reuses the earlier filter output. An empty list is filtered each time,
  // because a memo just created also compares equal to it without having an output yet.
  if (!(memo.input == kept) || kept.empty()) {
    memo.input = kept;
    memo.output = filters::filter_elements(std::move(kept));
  }
  const std::vector<RawElement>& filtered = memo.output;

  WalkResult out;
  out.live = std::move(read->live);
  out.elements.reserve(filtered.size());
  for (const auto& e : filtered) {
    UiaElement u;
    // The id and the read name are moved out once; a second filtered element with the same
    // live_index would get neither.
    if (e.live_index < recorded.size() && recorded[e.live_index]) {
      u.runtime_id = std::move(recorded[e.live_index]->runtime_id);
      u.read_name = std::move(recorded[e.live_index]->name);
      recorded[e.live_index].reset();
    }
    // Copied, not moved, because `filtered` is the memo's own output and serves the next walk.
    u.role = e.role;
    u.name = e.name;
    u.states = e.states;
    u.value = e.value;
    u.live_index = e.live_index;
    u.rect = e.rect;
    u.depth = e.depth;
    u.interactive = e.interactive;
    u.container = e.container;
    out.elements.push_back(std::move(u));
  }
  return out;
}

}  // namespace talvoro::uia
