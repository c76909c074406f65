#include "voice/delivery.h"

#include <algorithm>
#include <chrono>

#include <fmt/format.h>

#include "act/chat_window.h"
#include "base/unicode.h"
#include "blocklist/blocklist.h"
#include "i18n/tr.h"
#include "inputs/input_guard.h"
#include "inputs/posted_input.h"
#include "map/engine_state.h"
#include "os/clipboard.h"
#include "os/clock.h"
#include "os/files.h"
#include "ui/sys/clipboard.h"
#include "wm/app_name.h"
#include "wm/transparency.h"
#include "wm/window_info.h"
#include "wm/z_order.h"

namespace talvoro::voice {

namespace {

using namespace std::chrono_literals;

constexpr auto kSendJobWait = 20s;
constexpr auto kFocusJobWait = 5s;
constexpr int kJobAttempts = 4;

void sleep_ms(int ms) {
  os::clock().sleep_for(std::chrono::milliseconds(ms));
}

bool in_front(os::WindowHandle w) {
  return wm::foreground_top_window() == w;
}

bool blocked_window(os::WindowHandle w) {
  return blocklist::is_blocked_app(wm::window_app_name(w));
}

template <typename T>
std::optional<T> run_job(std::function<uia::UiaJob(uia::ReplySender<T>)> make, std::chrono::nanoseconds wait,
                         bool& handed) {
  auto [reply, answer] = uia::make_reply<T>();
  map::Engine& engine = map::engine();
  handed = engine.ports.send_uia_job && engine.ports.send_uia_job(make(std::move(reply)));
  if (!handed) return std::nullopt;
  auto got = answer.wait_for(wait);
  if (!got) return std::nullopt;
  return std::move(*got);
}

// False when the keys were not pressed: input stopped by the user, the cursor in the failsafe
// corner, a blocked program in front, or input the system refused.
bool press_real(std::string_view combo) {
  inputs::ScopedUserInput users_command;
  return inputs::send_keys(combo, 1, 0.0, std::nullopt).has_value();
}

std::string not_sent_text() {
  return i18n::tr("текст в чате, но не отправился — нажмите Enter в чате");
}

tl::expected<void, std::string> clipboard_road(os::WindowHandle target, const std::string& text, bool send,
                                               os::WindowHandle prev) {
  if (!os::is_window(target) || blocked_window(target))
    return tl::unexpected(i18n::tr("не нашёл окно чата ИИ"));
  // A text that cannot be read cannot be put back, and keys pressed while the command is not on
  // the clipboard would paste whatever is: leave a clipboard that another program holds alone.
  const std::string busy = i18n::tr("буфер обмена занят другой программой — команда не вставлена");
  if (!ui::open_clipboard_waiting()) return tl::unexpected(busy);
  // Pictures and file lists cannot be put back afterwards: leave them be.
  const bool more_than_text = os::clipboard_holds_more_than_text();
  const std::string saved = ui::open_clipboard_text();
  os::close_clipboard();
  if (more_than_text)
    return tl::unexpected(
        i18n::tr("в буфере обмена не только текст — команда не вставлена, чтобы его не стереть"));
  if (!ui::clipboard_set_text(text)) return tl::unexpected(busy);
  if (!in_front(target)) {
    wm::bring_to_front(target);
    wait_in_front(target, 20);
    sleep_ms(120);
  }
  if (!in_front(target)) {
    ui::clipboard_set_text(saved);
    return tl::unexpected(i18n::tr("окно чата не вышло вперёд — текст не вставлен"));
  }
  if (!focus_chat_input(target).empty()) sleep_ms(80);
  const bool pasted = press_real("shift+insert");
  sleep_ms(120);
  bool sent = !send;
  if (send && pasted) {
    sent = press_real("enter");
    sleep_ms(100);
  }
  sleep_ms(150);
  ui::clipboard_set_text(saved);
  if (target != prev) {
    sleep_ms(150);
    restore_foreground(prev, target);
  }
  if (!pasted) return tl::unexpected(i18n::tr("клавиши не нажаты — команда не вставлена"));
  if (!sent) return tl::unexpected(not_sent_text());
  return {};
}

}  // namespace

std::string press_chat_send(os::WindowHandle target, const std::string& text, bool send) {
  for (int attempt = 0; attempt < kJobAttempts; ++attempt) {
    if (attempt > 0) sleep_ms(300);
    bool handed = false;
    std::optional<act::ChatSendAnswer> answer = run_job<act::ChatSendAnswer>(
        [&](uia::ReplySender<act::ChatSendAnswer> reply) {
          return act::chat_send_job(target, text, act::kChatSendButtonNames, send, std::move(reply));
        },
        kSendJobWait, handed);
    if (!handed || !answer || !*answer) return "";
    const act::ChatSendReply& r = **answer;
    if (!r.note.empty()) os::write_stderr("talvoro: chat_send: " + r.note + "\n");
    if (!r.status.empty() || !r.note.empty()) return r.status;
  }
  return "";
}

std::string focus_chat_input(os::WindowHandle target) {
  for (int attempt = 0; attempt < kJobAttempts; ++attempt) {
    if (attempt > 0) sleep_ms(150);
    bool handed = false;
    std::optional<std::string> name = run_job<std::string>(
        [&](uia::ReplySender<std::string> reply) { return act::chat_focus_job(target, std::move(reply)); },
        kFocusJobWait, handed);
    if (!handed || !name) return "";
    if (!name->empty()) return *name;
  }
  return "";
}

void wait_in_front(os::WindowHandle w, int ms) {
  for (int i = 0; i < 30; ++i) {
    if (in_front(w)) return;
    sleep_ms(ms);
  }
}

void restore_foreground(os::WindowHandle prev, os::WindowHandle target) {
  if (!prev || prev == target || !os::is_window(prev) || blocked_window(prev)) return;
  wm::bring_to_front(prev);
  wait_in_front(prev, 10);
}

tl::expected<void, std::string> send_to_chat(os::WindowHandle target, const std::string& text, bool send,
                                             os::WindowHandle prev) {
  const bool minimised = os::is_iconic(target);
  if (in_front(target)) {
    if (press_chat_send(target, text, false) == "inserted") {
      if (send) {
        (void)focus_chat_input(target);
        if (!press_real("enter")) return tl::unexpected(not_sent_text());
      }
      return {};
    }
    return clipboard_road(target, text, send, prev);
  }
  std::string r;
  {
    // Invisible while the text goes in and Enter is pressed; restored on every way out.
    wm::ScopedTransparency hidden(target);
    r = press_chat_send(target, text, send);
    if (r == "inserted" && send) {
      wm::bring_to_front(target);
      wait_in_front(target, 10);
      if (in_front(target)) (void)focus_chat_input(target);
      if (in_front(target) && press_real("enter")) {
        r = "sent (Enter)";
        sleep_ms(50);
      }
    }
    restore_foreground(prev, target);
    if (minimised && !os::is_iconic(target)) os::show_window(target, os::ShowCommand::ShowMinNoActive);
  }
  if (r.empty()) return clipboard_road(target, text, send, prev);
  if (r == "inserted" && send) return tl::unexpected(not_sent_text());
  return {};
}

}  // namespace talvoro::voice
