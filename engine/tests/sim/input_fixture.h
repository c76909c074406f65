#pragma once
// A stand-in desktop for the input layer: an editor in front with two edit fields (the first has
// the focus), a Chromium browser and a blocked game behind it, the cursor in the middle of the
// screen, and virtual time.

#include <chrono>
#include <functional>
#include <string>
#include <variant>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "blocklist/blocklist.h"
#include "config/presence_switch.h"
#include "os/clock.h"
#include "os/sim/desktop.h"
#include "os/sim/input_journal.h"
#include "os/sim/uia_tree.h"

namespace talvoro::testing {

using namespace std::chrono_literals;
using os::WindowHandle;

// Virtual time that also lets a test act at the n-th sleep, as a user pressing Ctrl+Esc would
// while text is being typed.
class SteppedClock final : public os::Clock {
 public:
  os::SteadyTime now() const override { return inner_.now(); }
  os::WallTime wall_now() const override { return inner_.wall_now(); }
  void sleep_for(std::chrono::nanoseconds d) override {
    inner_.sleep_for(d);
    ++sleeps_;
    if (on_sleep_) on_sleep_(sleeps_);
  }
  bool wait_until(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, os::SteadyTime deadline,
                  const std::function<bool()>& ready) override {
    return inner_.wait_until(lock, cv, deadline, ready);
  }
  // Time that passes beside the sleeps (a slow program taking the input).
  void advance(std::chrono::nanoseconds d) { inner_.advance(d); }
  void on_sleep(std::function<void(int)> f) {
    sleeps_ = 0;
    on_sleep_ = std::move(f);
  }

 private:
  os::ManualClock inner_;
  std::function<void(int)> on_sleep_;
  int sleeps_ = 0;
};

inline constexpr os::ProcessId kEditorPid = 7301, kBrowserPid = 7302, kGamePid = 7303;
inline constexpr std::int32_t kEditType = 50004, kWindowType = 50032, kButtonType = 50000;

class InputDesktop : public ::testing::Test {
 protected:
  void SetUp() override {
    os::sim::desktop().reset();
    set_emergency_stop(false);
    blocklist::rebuild_blocklist({"game.exe"});
    os::sim::desktop().add_process({kEditorPid, u"C:\\Apps\\editor.exe"});
    os::sim::desktop().add_process({kBrowserPid, u"C:\\Apps\\chrome.exe"});
    os::sim::desktop().add_process({kGamePid, u"C:\\Games\\game.exe"});
    editor = add_window(u"Editor", u"EditorClass", {100, 100, 700, 500}, kEditorPid);
    browser = add_window(u"Page - Chrome", u"Chrome_WidgetWin_1", {200, 50, 1400, 900}, kBrowserPid);
    game = add_window(u"Game", u"GameClass", {1500, 0, 1920, 400}, kGamePid);

    auto editor_root = os::sim::make_element(kWindowType, "Editor", {100, 100, 700, 500});
    name_field = field(editor_root, "Name", {150, 150, 450, 180});
    notes_field = field(editor_root, "Notes", {150, 200, 450, 230});
    os::sim::add_child(editor_root, os::sim::make_element(kButtonType, "OK", {500, 400, 600, 440}));
    name_field->has_focus = true;
    os::sim::set_element_tree(editor, editor_root);

    auto page = os::sim::make_element(kWindowType, "Page", {200, 50, 1400, 900});
    search_field = field(page, "Search", {300, 100, 900, 130});
    os::sim::set_element_tree(browser, page);

    os::sim::desktop().set_foreground(editor);
    os::sim::desktop().set_cursor({960, 540});
    clock.on_sleep({});
  }
  void TearDown() override {
    set_emergency_stop(false);
    blocklist::rebuild_blocklist({});
    os::sim::desktop().reset();
  }

  WindowHandle add_window(std::u16string title, std::u16string cls, os::Rect rect, os::ProcessId pid) {
    os::sim::SimWindow w;
    w.title = std::move(title);
    w.class_name = std::move(cls);
    w.rect = rect;
    w.pid = pid;
    return os::sim::desktop().add_window(std::move(w));
  }

  static os::sim::SimElementPtr field(const os::sim::SimElementPtr& parent, std::string name, os::Rect rect) {
    auto e = os::sim::make_element(kEditType, std::move(name), rect);
    e->value_pattern = true;
    e->focusable = true;
    return os::sim::add_child(parent, e);
  }

  static std::string value(const os::sim::SimElementPtr& e) {
    std::lock_guard lock(os::sim::element_state_lock());
    return e->value;
  }
  static bool focused(const os::sim::SimElementPtr& e) {
    std::lock_guard lock(os::sim::element_state_lock());
    return e->has_focus;
  }

  // Time since the clock's start, in whole milliseconds.
  std::int64_t ms(os::SteadyTime t) const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(t - start_).count();
  }

  std::string window_name(WindowHandle w) const {
    if (w == editor) return "editor";
    if (w == browser) return "browser";
    if (w == game) return "game";
    return fmt::format("{:#x}", w.value);
  }

  // The journal, one line per SendInput call or other event: "@4 in: U+0061 U+0061^", "@0 move
  // 10,20", "@80 post browser WM_CHAR 0x61 0x1", "@82 sync browser", "@84 keys 11=80".
  std::vector<std::string> journal_lines() const {
    std::vector<std::string> lines;
    std::uint32_t call = 0;
    for (const os::sim::JournalEntry& e : os::sim::input_journal()) {
      std::string at = fmt::format("@{} ", ms(e.at));
      if (const auto* in = std::get_if<os::sim::SentInput>(&e.event)) {
        std::string rec = record_text(in->input) + (in->inserted ? "" : "!");
        if (in->call == call && !lines.empty()) {
          lines.back() += " " + rec;
        } else {
          lines.push_back(at + "in: " + rec);
        }
        call = in->call;
        continue;
      }
      call = 0;
      if (const auto* m = std::get_if<os::sim::CursorMove>(&e.event)) {
        lines.push_back(at + fmt::format("move {},{}{}", m->to.x, m->to.y, m->done ? "" : " refused"));
      } else if (const auto* p = std::get_if<os::sim::PostedMessage>(&e.event)) {
        lines.push_back(at + fmt::format("post {} {} {:#x} {:#x}", window_name(p->window),
                                         message_name(p->message), p->wparam,
                                         static_cast<std::uint64_t>(p->lparam)));
      } else if (const auto* sm = std::get_if<os::sim::SentMessage>(&e.event)) {
        lines.push_back(at + "sync " + window_name(sm->window) + (sm->answered ? "" : " failed"));
      } else if (const auto* k = std::get_if<os::sim::KeyStateWrite>(&e.event)) {
        std::string line = at + "keys";
        const os::KeyboardState& state = *k->state;
        for (std::size_t vk = 0; vk < state.size(); ++vk) {
          if (state[vk]) line += fmt::format(" {:x}={:x}", vk, state[vk]);
        }
        lines.push_back(line);
      } else if (const auto* a = std::get_if<os::sim::InputAttach>(&e.event)) {
        lines.push_back(at + (a->attach ? "attach" : "detach") + (a->done ? "" : " failed"));
      }
    }
    return lines;
  }

  static std::string record_text(const os::Input& input) {
    if (const auto* k = std::get_if<os::KeyboardInput>(&input)) {
      bool up = k->flags & os::key_flag::kKeyUp;
      if (k->flags & os::key_flag::kUnicode) return fmt::format("U+{:04X}{}", k->scan, up ? "^" : "");
      return fmt::format("k{:02x}{}", k->vk, up ? "^" : "");
    }
    const auto& m = std::get<os::MouseInput>(input);
    switch (m.flags) {
      case os::mouse_flag::kLeftDown:
        return "L";
      case os::mouse_flag::kLeftUp:
        return "L^";
      case os::mouse_flag::kRightDown:
        return "R";
      case os::mouse_flag::kRightUp:
        return "R^";
      case os::mouse_flag::kMiddleDown:
        return "M";
      case os::mouse_flag::kMiddleUp:
        return "M^";
      default:
        return fmt::format("mouse{:#x}", m.flags);
    }
  }

  static std::string message_name(std::uint32_t m) {
    switch (m) {
      case os::msg::kActivate:
        return "WM_ACTIVATE";
      case os::msg::kSetFocus:
        return "WM_SETFOCUS";
      case os::msg::kKillFocus:
        return "WM_KILLFOCUS";
      case os::msg::kNcActivate:
        return "WM_NCACTIVATE";
      case os::msg::kKeyDown:
        return "WM_KEYDOWN";
      case os::msg::kKeyUp:
        return "WM_KEYUP";
      case os::msg::kChar:
        return "WM_CHAR";
      case os::msg::kMouseMove:
        return "WM_MOUSEMOVE";
      case os::msg::kLButtonDown:
        return "WM_LBUTTONDOWN";
      case os::msg::kLButtonUp:
        return "WM_LBUTTONUP";
      default:
        return fmt::format("{:#x}", m);
    }
  }

  SteppedClock clock;
  os::ScopedClock scoped_clock{clock};
  os::SteadyTime start_ = clock.now();
  WindowHandle editor, browser, game;
  os::sim::SimElementPtr name_field, notes_field, search_field;
};

}  // namespace talvoro::testing
