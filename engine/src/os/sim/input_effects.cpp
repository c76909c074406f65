// What generated input does on the stand-in desktop. Keys and characters go to the focused element
// of the window that takes them: the foreground window for the real keyboard, the addressed
// window for posted messages once it was told it has the focus (or while it is in front). An
// element with a value takes typed characters; Backspace and Delete edit it; Ctrl+A selects its
// whole value, which the next character or edit replaces; another key types what the layout
// gives it, as the window's message loop would translate it. A left click moves the focus to the
// element under the point; a real one also activates its window.
//
// A window with a menu bar has a menu mode, as GetGUIThreadInfo reports it: Alt pressed alone
// selects the menu bar, Alt with a letter opens a popup, Escape goes back one step (popup, bar,
// none) unless the scene's "menu_mode_sticks" keeps it, Enter or a click ends it. While a menu is
// in keyboard mode it takes the keys and characters itself, so that they never reach the field
// (on Windows a letter would run the menu command it names; the stand-in only swallows it).

#include <algorithm>
#include <functional>

#include <nlohmann/json.hpp>

#include "base/utf.h"
#include "os/sim/desktop.h"
#include "os/sim/input_area.h"
#include "os/sim/keyboard_layout.h"
#include "os/sim/uia_tree.h"

namespace talvoro::os::sim {

namespace {

constexpr std::uint16_t kVkBack = 0x08;
constexpr std::uint16_t kVkShift = 0x10;
constexpr std::uint16_t kVkControl = 0x11;
constexpr std::uint16_t kVkMenu = 0x12;
constexpr std::uint16_t kVkReturn = 0x0D;
constexpr std::uint16_t kVkEscape = 0x1B;
constexpr std::int32_t kMenuBarType = 50010;
constexpr std::uint16_t kVkDelete = 0x2E;
constexpr std::uint16_t kVkA = 0x41;

void visit(SimElement& e, const std::function<void(SimElement&)>& f) {
  f(e);
  for (const SimElementPtr& c : e.children) visit(*c, f);
}

// The element holding the keyboard focus in a window's tree; the last in tree order when a scene
// marks several.
SimElement* focused_element(WindowHandle root) {
  SimElementPtr tree = element_tree(root);
  if (!tree) return nullptr;
  SimElement* found = nullptr;
  std::lock_guard state(element_state_lock());
  visit(*tree, [&](SimElement& e) {
    if (e.has_focus) found = &e;
  });
  return found;
}

bool contains(const uia::Rect& r, Point p) {
  return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
}

void focus_at(WindowHandle root, Point p) {
  SimElementPtr tree = element_tree(root);
  if (!tree) return;
  SimElement* target = nullptr;
  std::lock_guard state(element_state_lock());
  visit(*tree, [&](SimElement& e) {
    if ((e.focusable || e.value_pattern) && e.enabled && contains(e.rect, p)) target = &e;
  });
  if (!target) return;
  visit(*tree, [](SimElement& e) { e.has_focus = false; });
  target->has_focus = true;
  target->text_selected = false;
}

void edit(SimElement* e, const std::function<void(std::string&)>& change) {
  if (!e || !e->value_pattern) return;
  std::lock_guard state(element_state_lock());
  if (e->text_selected) {
    e->value.clear();
    e->text_selected = false;
  }
  change(e->value);
}

void type_unit(InputArea& area, SimElement* target, char16_t unit) {
  std::u16string units;
  if (unit >= 0xD800 && unit < 0xDC00) {
    area.pending_high = unit;
    return;
  }
  if (unit >= 0xDC00 && unit < 0xE000 && area.pending_high) units += *area.pending_high;
  area.pending_high.reset();
  units += unit;
  std::string text = utf16_to_utf8(units);
  std::optional<std::size_t> limit;
  if (target) {
    std::lock_guard state(element_state_lock());
    limit = target->max_length;
  }
  edit(target, [&](std::string& value) {
    if (!limit || utf8_length(value) < *limit) value += text;
  });
}

void remove_last_character(std::string& value) {
  std::size_t end = value.size();
  while (end > 0 && (static_cast<unsigned char>(value[end - 1]) & 0xC0) == 0x80) --end;
  value.resize(end > 0 ? end - 1 : 0);
}

// A key press with the modifiers as the receiving window sees them.
void key_down(InputArea& area, SimElement* target, std::uint16_t vk, bool ctrl, bool shift, bool alt) {
  if (!target) return;
  if (vk == kVkBack) {
    bool selected = false;
    {
      std::lock_guard state(element_state_lock());
      selected = target->text_selected;
    }
    edit(target, [&](std::string& value) {
      if (!selected) remove_last_character(value);
    });
  } else if (vk == kVkDelete) {
    edit(target, [](std::string&) {});  // the caret stands at the end: only a selection goes
  } else if (ctrl && vk == kVkA) {
    std::lock_guard state(element_state_lock());
    if (target->value_pattern) target->text_selected = true;
  } else if (!ctrl && !alt) {
    if (auto ch = layout_character(vk, shift)) type_unit(area, target, *ch);
  }
}

bool held(const InputArea& area, std::initializer_list<std::uint16_t> keys) {
  for (std::uint16_t k : keys) {
    if (area.keys_down.contains(k)) return true;
  }
  return false;
}

WindowHandle root_of(WindowHandle w) {
  return desktop().ancestor(w, AncestorKind::Root);
}

// Whether a root window reads the keys posted to it: it is in front, or it was told it has the
// focus.
bool takes_posted_keys(const InputArea& area, WindowHandle root) {
  return root_of(desktop().foreground_window()) == root || area.told_focused.contains(root);
}

Point client_point(std::intptr_t lparam) {
  auto word = [](std::intptr_t v) {
    return static_cast<std::int32_t>(static_cast<std::int16_t>(v & 0xFFFF));
  };
  return {word(lparam), word(lparam >> 16)};
}

bool is_alt(std::uint16_t vk) {
  return vk == kVkMenu || vk == 0xA4 || vk == 0xA5;
}

nlohmann::json scene_value(WindowHandle root, const char* key) {
  std::optional<SimWindow> w = desktop().window(root);
  if (!w || !w->scene.is_object()) return nullptr;
  auto found = w->scene.find(key);
  return found == w->scene.end() ? nlohmann::json() : *found;
}

bool has_menu_bar(WindowHandle root) {
  std::optional<SimWindow> w = desktop().window(root);
  if (!w) return false;
  if (!w->menu.empty()) return true;
  SimElementPtr tree = element_tree(root);
  if (!tree) return false;
  bool found = false;
  std::lock_guard state(element_state_lock());
  visit(*tree, [&](SimElement& e) { found = found || e.control_type == kMenuBarType; });
  return found;
}

// A key of the real keyboard as the window's menu takes it; true when the menu kept it from the
// window.
bool menu_key(InputArea& area, WindowHandle root, std::uint16_t vk, bool up) {
  if (!root || !has_menu_bar(root)) return false;
  MenuMode mode = menu_mode(area, root);
  if (is_alt(vk)) {
    if (!up) {
      area.alt_alone = !area.keys_down.contains(vk);
      return false;
    }
    if (!area.alt_alone) return false;
    area.alt_alone = false;
    area.menu_modes[root] = mode == MenuMode::None ? MenuMode::Bar : MenuMode::None;
    return true;
  }
  if (up) return mode != MenuMode::None;
  area.alt_alone = false;
  const bool alt_held = std::any_of(area.keys_down.begin(), area.keys_down.end(), is_alt);
  const bool letter = (vk >= 0x30 && vk <= 0x39) || (vk >= 0x41 && vk <= 0x5A);
  if (alt_held && letter) {
    area.menu_modes[root] = MenuMode::Popup;
    return true;
  }
  if (mode == MenuMode::None) return false;
  if (vk == kVkEscape) {
    if (scene_value(root, "menu_mode_sticks") != true)
      area.menu_modes[root] = mode == MenuMode::Popup ? MenuMode::Bar : MenuMode::None;
  } else if (vk == kVkReturn) {
    area.menu_modes[root] = MenuMode::None;
  }
  return true;
}

}  // namespace

MenuMode menu_mode(const InputArea& area, WindowHandle root) {
  if (auto found = area.menu_modes.find(root); found != area.menu_modes.end()) return found->second;
  nlohmann::json start = scene_value(root, "menu_mode");
  if (start == "popup") return MenuMode::Popup;
  if (start == "bar") return MenuMode::Bar;
  return MenuMode::None;
}

void focus_element(WindowHandle window, SimElement& target) {
  SimElementPtr tree = element_tree(window);
  std::lock_guard state(element_state_lock());
  if (tree) visit(*tree, [](SimElement& e) { e.has_focus = false; });
  target.has_focus = true;
}

void apply_sent_input(InputArea& area, const Input& input, Point cursor) {
  if (const auto* m = std::get_if<MouseInput>(&input)) {
    if (!(m->flags & mouse_flag::kLeftDown)) return;
    WindowHandle root = root_of(desktop().window_from_point(cursor));
    // A click ends the menu mode of the window in front.
    if (WindowHandle front = root_of(desktop().foreground_window())) area.menu_modes[front] = MenuMode::None;
    if (!root) return;
    if (root_of(desktop().foreground_window()) != root) {
      desktop().set_foreground(root);
      desktop().bring_window_to_top(root);
    }
    focus_at(root, cursor);
    return;
  }
  const auto& k = std::get<KeyboardInput>(input);
  WindowHandle front = root_of(desktop().foreground_window());
  SimElement* target = focused_element(front);
  bool up = (k.flags & key_flag::kKeyUp) != 0;
  if (k.flags & key_flag::kUnicode) {
    if (!up && menu_mode(area, front) == MenuMode::None)
      type_unit(area, target, static_cast<char16_t>(k.scan));
    return;
  }
  const bool kept = menu_key(area, front, k.vk, up);
  if (up) {
    area.keys_down.erase(k.vk);
    return;
  }
  area.keys_down.insert(k.vk);
  if (kept) return;
  key_down(area, target, k.vk, held(area, {kVkControl, 0xA2, 0xA3}), held(area, {kVkShift, 0xA0, 0xA1}),
           held(area, {kVkMenu, 0xA4, 0xA5}));
}

void apply_posted_message(InputArea& area, const PostedMessage& m) {
  WindowHandle root = root_of(m.window);
  switch (m.message) {
    case msg::kSetFocus:
      area.told_focused.insert(root);
      return;
    case msg::kKillFocus:
      area.told_focused.erase(root);
      return;
    case msg::kActivate:
      if (m.wparam == kWaInactive) area.told_focused.erase(root);
      return;
    case msg::kLButtonDown:
      if (auto p = desktop().client_to_screen(m.window, client_point(m.lparam))) focus_at(root, *p);
      return;
    case msg::kChar:
      if (takes_posted_keys(area, root))
        type_unit(area, focused_element(root), static_cast<char16_t>(m.wparam));
      return;
    case msg::kKeyDown: {
      if (!takes_posted_keys(area, root)) return;
      // The window reads the modifiers from its input queue's key states.
      ThreadId thread = desktop().window_thread_process_id(root).thread_id;
      KeyboardState state{};
      if (auto found = area.queues.find(thread); found != area.queues.end()) state = found->second;
      auto down = [&](std::uint16_t vk) { return (state[vk] & 0x80) != 0; };
      key_down(area, focused_element(root), static_cast<std::uint16_t>(m.wparam), down(kVkControl),
               down(kVkShift), down(kVkMenu));
      return;
    }
    default:
      return;
  }
}

}  // namespace talvoro::os::sim
