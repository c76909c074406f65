// Window messages and menus on the stand-in desktop: the fake toolbar and tooltip controls answer
// their messages, any window answers WM_GETTEXTLENGTH with its title, a hung window answers nothing.
// WM_NULL, the input layer's synchronisation, goes into the input journal.

#include "os/input.h"
#include "os/sim/desktop.h"
#include "os/sim/input_journal.h"
#include "os/sim/remote_memory.h"
#include "os/windows.h"

namespace talvoro::os {

namespace {

constexpr std::uint32_t kGetTextLength = 0x000E;

std::optional<std::intptr_t> answer(WindowHandle h, std::uint32_t message, std::uintptr_t wparam,
                                    std::intptr_t lparam) {
  auto w = sim::desktop().window(h);
  if (!w || w->hung) return std::nullopt;
  constexpr std::uint32_t kButtonCount = 0x418;
  if (auto* toolbar = sim::fake_toolbar(h); toolbar && message == kButtonCount && !toolbar->answers_count)
    return std::nullopt;
  if (auto answer = sim::fake_control_message(h, message, wparam, lparam)) return answer;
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
