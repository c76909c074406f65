// Window messages and menus on the stand-in desktop: the fake toolbar and tooltip controls answer
// their messages, any window answers WM_GETTEXTLENGTH with its title, a hung window answers nothing.
// WM_NULL, the input layer's synchronisation, goes into the input journal.

#include "base/utf.h"
#include "os/input.h"
#include "os/sim/desktop.h"
#include "os/sim/input_journal.h"
#include "os/sim/remote_memory.h"
#include "os/windows.h"

namespace talvoro::os {

namespace {

constexpr std::uint32_t kGetTextLength = 0x000E;
constexpr std::uint32_t kCbGetCurSel = 0x0147;
constexpr std::uint32_t kCbSetCurSel = 0x014E;
constexpr std::uint32_t kCbFindStringExact = 0x0158;

// A classic combo box: a window whose class names one and whose scene lists "items".
bool is_combo_box(const sim::SimWindow& w) {
  std::u16string cls = w.class_name;
  for (char16_t& c : cls)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  return cls.find(u"combobox") != std::u16string::npos && w.scene.contains("items") &&
         w.scene["items"].is_array();
}

std::optional<std::intptr_t> combo_answer(WindowHandle h, const sim::SimWindow& w, std::uint32_t message,
                                          std::uintptr_t wparam) {
  if (message == kCbGetCurSel) return w.scene.value("selected", std::intptr_t{-1});
  if (message == kCbSetCurSel) {
    sim::desktop().with_window(h,
                               [&](sim::SimWindow& win) { win.scene["selected"] = std::intptr_t(wparam); });
    return std::intptr_t(wparam);
  }
  return std::nullopt;
}

std::optional<std::intptr_t> answer(WindowHandle h, std::uint32_t message, std::uintptr_t wparam,
                                    std::intptr_t lparam) {
  auto w = sim::desktop().window(h);
  if (!w || w->hung) return std::nullopt;
  constexpr std::uint32_t kButtonCount = 0x418;
  if (auto* toolbar = sim::fake_toolbar(h); toolbar && message == kButtonCount && !toolbar->answers_count)
    return std::nullopt;
  if (auto answer = sim::fake_control_message(h, message, wparam, lparam)) return answer;
  if (is_combo_box(*w))
    if (auto answer = combo_answer(h, *w, message, wparam)) return answer;
  if (message == kGetTextLength) return std::intptr_t(w->title.size());
  return 0;
}

}  // namespace

std::optional<std::intptr_t> send_message_timeout(WindowHandle h, std::uint32_t message,
                                                  std::uintptr_t wparam, std::intptr_t lparam,
                                                  std::uint32_t timeout_ms) {
  std::optional<std::intptr_t> result = answer(h, message, wparam, lparam);
  if (message == msg::kNull)
    sim::record_input_event(sim::SentMessage{h, message, wparam, lparam, result.has_value()});
  return result;
}

std::optional<std::intptr_t> send_message_timeout_text(WindowHandle h, std::uint32_t message,
                                                       std::uintptr_t wparam, std::u16string_view text,
                                                       std::uint32_t timeout_ms) {
  auto w = sim::desktop().window(h);
  if (!w || w->hung) return std::nullopt;
  if (message != kCbFindStringExact || !is_combo_box(*w))
    return send_message_timeout(h, message, wparam, 0, timeout_ms);
  // The search ignores case, as the control's does for ASCII letters.
  auto lower = [](std::u16string t) {
    for (char16_t& c : t)
      if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    return t;
  };
  const auto& items = w->scene["items"];
  for (std::size_t i = 0; i < items.size(); ++i)
    if (items[i].is_string() &&
        lower(utf8_to_utf16(items[i].get<std::string>())) == lower(std::u16string(text)))
      return std::intptr_t(i);
  return std::intptr_t{-1};
}

std::optional<std::u16string> window_text_message(WindowHandle h, std::size_t max_units, std::uint32_t) {
  auto w = sim::desktop().window(h);
  if (!w || w->hung) return std::nullopt;
  return w->title.substr(0, max_units);
}

std::uintptr_t window_menu(WindowHandle h) {
  auto w = sim::desktop().window(h);
  if (!w || w->menu.empty()) return 0;
  return h.value;  // the stand-in's menu handle is its window's
}

std::optional<std::u16string> menu_string(std::uintptr_t menu, std::uint32_t command_id,
                                          std::size_t max_units) {
  auto w = sim::desktop().window(WindowHandle(menu));
  if (!w || max_units == 0) return std::nullopt;
  for (const auto& [id, text] : w->menu)
    if (id == command_id && !text.empty()) return text.substr(0, max_units - 1);
  return std::nullopt;
}

}  // namespace talvoro::os
