// The window application's interface on the stand-in desktop: its windows are stand-in windows
// whose pixels are the frames it presents; the loop, the tray, the menu and the balloons are
// recorded, and tests put input into the loop's queue.

#include "os/sim/ui.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>

#include "base/utf.h"
#include "os/message_box.h"
#include "os/overlay.h"
#include "os/shell.h"
#include "os/sim/desktop.h"

namespace talvoro::os {

namespace {

// Keeps an in-memory model of the application's windows, tray icon, menu, balloons and message
// boxes, and runs its event loop over queues in one shared state. Input from tests, wake-ups and
// redraw requests go into those queues under the state's lock; the loop takes one item at a time
// and hands it to the program's handler with the lock released, so the handler may call back into
// these functions. Window geometry and pictures live in the simulated desktop, while this state
// records what the program asked for, and the functions in the sim namespace read that record,
// script failures and answers, or clear it between tests.
class SimTrayMenu;

// Everything the stand-in keeps of the interface, behind one lock. The loop's queue is here too:
// the process has at most one UI loop at a time, and tests queue input before it is built.
struct UiState {
  // Calls into the desktop are made before this lock is taken or after it is let go, never under
  // it; keep that order in new code.
  std::mutex mutex;
  std::condition_variable changed;
  std::map<std::uintptr_t, sim::SimUiWindow> windows;
  WindowHandle focused;
  std::optional<sim::SimTray> tray;
  // Weak, so the record does not keep a menu alive that the program has dropped; choosing an entry
  // then does nothing.
  std::weak_ptr<SimTrayMenu> tray_menu;
  int trays_created = 0;
  std::vector<sim::SimBalloon> balloons;
  std::vector<sim::SimMessageBox> boxes;
  int message_box_answer = kIdOk;
  bool tray_fails = false;
  // Unset lets every window be created, an empty string fails them all, and any other text fails
  // only windows with exactly that title.
  std::optional<std::string> window_fails;

  // A flag and not a count: several wakes before the loop looks arrive as one Wake event.
  bool wake = false;
  std::deque<UiWindowEvent> events;
  // Holds a window at most once, in the order of the first request.
  std::vector<WindowHandle> redraws;
  std::deque<std::function<void()>> steps;

  std::function<void(const TrayEvent&)> tray_handler;
  std::function<void(const std::string&)> menu_handler;
};

// Allocated once and never destroyed, so threads or static objects still running at process exit
// can use it.
UiState& ui_state() {
  static UiState& s = *new UiState;
  return s;
}

// The caller holds the state's lock, which lets several events be queued with nothing in between.
void queue_event_locked(UiState& s, const UiWindowEvent& e) {
  s.events.push_back(e);
  s.changed.notify_all();
}

class SimWaker final : public UiWaker {
 public:
  // May be called from any thread. The flag stays set until the loop takes it, so a wake sent
  // before the loop starts waiting is not lost.
  void wake() override {
    UiState& s = ui_state();
    std::lock_guard lock(s.mutex);
    s.wake = true;
    s.changed.notify_all();
  }
};

class SimControl final : public UiLoopControl {
 public:
  // Takes effect when the current handler returns; whatever is still queued stays there for the
  // next run.
  void exit() override { exit_ = true; }
  bool exiting() const { return exit_; }

 private:
  bool exit_ = false;
};

// The next thing the loop delivers; false when nothing waits.
bool take_next(UiState& s, UiLoopEvent& event, std::function<void()>& step) {
  // The caller holds the lock. Wakes go first, then window events, redraws and last the scripted
  // steps, so a step runs only once the program has dealt with everything before it. If a step
  // queues an event and a redraw, both are delivered before the next step.
  if (s.wake) {
    s.wake = false;
    event = UiLoopEvent{UiLoopEvent::Kind::Wake, {}};
    return true;
  }
  if (!s.events.empty()) {
    event = UiLoopEvent{UiLoopEvent::Kind::Window, s.events.front()};
    s.events.pop_front();
    return true;
  }
  if (!s.redraws.empty()) {
    UiWindowEvent redraw;
    redraw.window = s.redraws.front();
    redraw.kind = UiWindowEvent::Kind::RedrawRequested;
    // Taken off before delivery, so a redraw requested while this one is being handled is queued
    // again and not dropped.
    s.redraws.erase(s.redraws.begin());
    event = UiLoopEvent{UiLoopEvent::Kind::Window, redraw};
    return true;
  }
  if (!s.steps.empty()) {
    step = std::move(s.steps.front());
    s.steps.pop_front();
    return true;
  }
  return false;
}

// Runs without the state's lock, since handlers and steps call functions that take it and the
// mutex is not recursive.
void deliver(const UiLoopEvent& event, std::function<void()>& step, const UiLoopHandler& handler,
             SimControl& control) {
  // A filled step means take_next chose a step and left the event at its default, so the handler
  // must not see that event.
  if (step) {
    step();
    step = nullptr;
  } else {
    handler(event, control);
  }
}

class SimUiLoop final : public UiLoop {
 public:
  std::shared_ptr<UiWaker> waker() override { return waker_; }

  void run(const UiLoopHandler& handler) override {
    SimControl control;
    // Comes before anything tests queued earlier, so the program can create its windows before it
    // gets input for them.
    handler(UiLoopEvent{UiLoopEvent::Kind::Resumed, {}}, control);
    UiState& s = ui_state();
    while (!control.exiting()) {
      UiLoopEvent event;
      std::function<void()> step;
      {
        // The predicate itself takes the item, so finding and removing it happen under one hold of
        // the lock.
        std::unique_lock lock(s.mutex);
        // Sleeps until something is queued: the stand-in never polls either.
        s.changed.wait(lock, [&] { return take_next(s, event, step); });
      }
      deliver(event, step, handler, control);
    }
  }

  // Delivers what is queued, and what that delivery queues in turn, then returns instead of
  // sleeping. It sends no Resumed event. The result counts steps too: one step that requests one
  // redraw gives 2.
  int run_until_idle(const UiLoopHandler& handler) {
    SimControl control;
    UiState& s = ui_state();
    int delivered = 0;
    while (!control.exiting()) {
      UiLoopEvent event;
      std::function<void()> step;
      {
        std::lock_guard lock(s.mutex);
        if (!take_next(s, event, step)) break;
      }
      deliver(event, step, handler, control);
      ++delivered;
    }
    return delivered;
  }

 private:
  std::shared_ptr<SimWaker> waker_ = std::make_shared<SimWaker>();
};

// A frame presented to the desktop: the surface's words become the window's picture.
class SimSurface final : public UiSurface {
 public:
  explicit SimSurface(WindowHandle window) : window_(window) {}

  bool resize(std::uint32_t width, std::uint32_t height) override {
    width_ = width;
    height_ = height;
    pixels_.assign(std::size_t{width} * height, 0);
    return true;
  }
  std::uint32_t width() const override { return width_; }
  std::uint32_t height() const override { return height_; }
  // Good only until the next resize or present, both of which can replace the buffer behind it.
  std::uint32_t* pixels() override { return pixels_.data(); }

  bool present() override {
    // The words of a picture nobody shows any more come back to the surface, so that a frame
    // costs no copy and no large allocation. The surface's new words are stale, as a frame
    // overwrites every pixel.
    std::vector<std::uint32_t> words;
    {
      std::lock_guard lock(returned_->mutex);
      words.swap(returned_->words);
    }
    // The deleter holds its own share of the return slot, so a picture may outlive the surface
    // that presented it.
    std::shared_ptr<sim::SimImage> image(new sim::SimImage, ReturnWords{returned_});
    image->width = static_cast<std::int32_t>(width_);
    image->height = static_cast<std::int32_t>(height_);
    // The drawn words move into the picture and the recycled ones take their place. With no other
    // holder, three buffers rotate: the first picture is released while the second is presented,
    // and its words become the surface's after the third.
    image->xrgb.swap(pixels_);
    pixels_.swap(words);
    // The recycled buffer is missing on the first frames and may have the old size after a resize;
    // the program must still get width times height words.
    if (pixels_.size() != image->xrgb.size()) pixels_.assign(image->xrgb.size(), 0);
    bool shown = sim::desktop().with_window(window_, [&](sim::SimWindow& w) {
      w.pixels.fill = std::uint32_t{0};
      w.pixels.paints = {sim::SimPaint{Rect{0, 0, image->width, image->height}, 0, image, nullptr}};
    });
    // The window is gone. The picture is released on return and its words go back for the next
    // frame.
    if (!shown) return false;
    UiState& s = ui_state();
    {
      std::lock_guard lock(s.mutex);
      auto it = s.windows.find(window_.value);
      if (it != s.windows.end()) {
        it->second.presents += 1;
        it->second.frame_width = width_;
        it->second.frame_height = height_;
        // Replacing the previous frame may release it and run ReturnWords under the state's lock,
        // so that deleter must never take the state's lock.
        it->second.frame = std::move(image);
      }
    }
    return true;
  }

 private:
  struct Returned {
    std::mutex mutex;
    std::vector<std::uint32_t> words;
  };
  // The release of a picture's last holder, on whatever thread that is (the capture's, say): its
  // words go back under the lock, which orders that holder's last reads before their reuse.
  struct ReturnWords {
    std::shared_ptr<Returned> to;
    void operator()(sim::SimImage* image) const {
      {
        std::lock_guard lock(to->mutex);
        // Keeps the larger of the two buffers; the smaller one is freed with the picture.
        if (to->words.capacity() < image->xrgb.capacity()) to->words.swap(image->xrgb);
      }
      delete image;
    }
  };

  WindowHandle window_;
  std::uint32_t width_ = 0;
  std::uint32_t height_ = 0;
  std::vector<std::uint32_t> pixels_;
  std::shared_ptr<Returned> returned_ = std::make_shared<Returned>();
};

class SimTrayMenu final : public TrayMenu {
 public:
  explicit SimTrayMenu(std::vector<MenuEntry> entries) : entries_(std::move(entries)) {}

  // Ids count from 1, so index 0 is "menu-1". It touches no shared state and needs no lock.
  std::string id(std::size_t index) const override { return "menu-" + std::to_string(index + 1); }
  bool checked(std::size_t index) const override {
    std::lock_guard lock(ui_state().mutex);
    return index < entries_.size() && entries_[index].checked;
  }
  void set_checked(std::size_t index, bool checked) override {
    UiState& s = ui_state();
    std::lock_guard lock(s.mutex);
    if (index >= entries_.size()) return;
    entries_[index].checked = checked;
    // The tray's record holds a copy of the entries, refreshed only if this menu is the one on the
    // current tray.
    if (s.tray && s.tray_menu.lock().get() == this) s.tray->menu = entries_;
  }
  // Under the state's lock.
  const std::vector<MenuEntry>& entries() const { return entries_; }

 private:
  std::vector<MenuEntry> entries_;
};

// An icon knows its tray by the window handle. Once a newer icon or a reset has replaced the
// record, its setters return false and change nothing.
class SimTrayIcon final : public TrayIcon {
 public:
  explicit SimTrayIcon(WindowHandle window) : window_(window) {}
  ~SimTrayIcon() override {
    UiState& s = ui_state();
    {
      std::lock_guard lock(s.mutex);
      // A newer icon may already own the record, and destroying the old one must leave that in
      // place.
      if (s.tray && s.tray->window == window_) s.tray.reset();
    }
    sim::desktop().remove_window(window_);
  }

  bool set_icon(const IconPixels& icon) override {
    UiState& s = ui_state();
    std::lock_guard lock(s.mutex);
    if (!s.tray || s.tray->window != window_) return false;
    s.tray->icon = icon;
    s.tray->icon_sets += 1;
    return true;
  }
  bool set_tooltip(std::string_view text) override {
    UiState& s = ui_state();
    std::lock_guard lock(s.mutex);
    if (!s.tray || s.tray->window != window_) return false;
    s.tray->tooltip = std::string(text);
    s.tray->tooltip_sets += 1;
    return true;
  }

 private:
  WindowHandle window_;
};

// The interface windows' place on the stand-in screen: the main window near the top-left
// corner, others where the program moves them.
constexpr std::int32_t kFirstWindowLeft = 120;
constexpr std::int32_t kFirstWindowTop = 60;

}  // namespace

std::unique_ptr<UiLoop> create_ui_loop() {
  return std::make_unique<SimUiLoop>();
}

// Adds a hidden window to the desktop, then records it here under the same handle. A scripted
// failure returns an empty handle before anything is added.
WindowHandle create_ui_window(const UiWindowAttributes& attributes) {
  UiState& s = ui_state();
  {
    std::lock_guard lock(s.mutex);
    if (s.window_fails && (s.window_fails->empty() || *s.window_fails == attributes.title)) return {};
  }
  // Attributes are in units of 96 dpi. At 144 dpi the scale is 1.5, so a width of 800 becomes 1200
  // pixels and the right edge lies at 120 + 1200 = 1320.
  const double scale = sim::desktop().screen().dpi / 96.0;
  sim::SimWindow w;
  w.title = utf8_to_utf16(attributes.title);
  w.class_name = u"talvoro_window";
  w.pid = current_process_id();
  w.thread_id = current_thread_id();
  const auto width = static_cast<std::int32_t>(attributes.width * scale);
  const auto height = static_cast<std::int32_t>(attributes.height * scale);
  w.rect = Rect{kFirstWindowLeft, kFirstWindowTop, kFirstWindowLeft + width, kFirstWindowTop + height};
  w.visible = false;
  w.style = attributes.decorations ? 0x00CF0000 : 0x80000000;  // WS_OVERLAPPEDWINDOW or WS_POPUP
  if (attributes.topmost) w.ex_style |= ex_style::kTopmost;
  if (!attributes.taskbar_button) w.ex_style |= ex_style::kToolWindow;
  w.own = true;
  WindowHandle h = sim::desktop().add_top_window(std::move(w));
  std::lock_guard lock(s.mutex);
  sim::SimUiWindow record;
  record.handle = h;
  record.attributes = attributes;
  s.windows[h.value] = std::move(record);
  return h;
}

std::optional<std::pair<std::uint32_t, std::uint32_t>> ui_inner_size(WindowHandle h) {
  auto w = sim::desktop().window(h);
  if (!w) return std::nullopt;
  // A minimised window has no client area, as on Windows.
  if (w->minimized) return std::pair<std::uint32_t, std::uint32_t>{0, 0};
  // The whole rectangle counts as the inner size, with no frame taken off. The clamp keeps a
  // negative extent from wrapping to a huge unsigned number.
  return std::pair<std::uint32_t, std::uint32_t>{static_cast<std::uint32_t>(std::max(0, w->rect.width())),
                                                 static_cast<std::uint32_t>(std::max(0, w->rect.height()))};
}

// The stand-in has one monitor.
std::optional<Rect> ui_monitor_work_area(WindowHandle h) {
  if (!sim::desktop().window(h)) return std::nullopt;
  return work_area();
}

double ui_scale_factor(WindowHandle h) {
  return sim::desktop().dpi_for_window(h) / 96.0;
}

// Three requests before the loop gets to them count as 3 in the record but deliver one redraw.
// Unknown windows are ignored.
void ui_request_redraw(WindowHandle h) {
  UiState& s = ui_state();
  std::lock_guard lock(s.mutex);
  auto it = s.windows.find(h.value);
  if (it == s.windows.end()) return;
  it->second.redraw_requests += 1;
  if (std::find(s.redraws.begin(), s.redraws.end(), h) == s.redraws.end()) s.redraws.push_back(h);
  s.changed.notify_all();
}

void ui_set_cursor(WindowHandle h, CursorShape shape) {
  UiState& s = ui_state();
  std::lock_guard lock(s.mutex);
  auto it = s.windows.find(h.value);
  if (it == s.windows.end()) return;
  it->second.cursor = shape;
  it->second.cursor_sets += 1;
}

void ui_focus_window(WindowHandle h) {
  sim::desktop().set_foreground(h);
  UiState& s = ui_state();
  std::lock_guard lock(s.mutex);
  // Focusing the same window again queues no events, though the desktop has still been told to
  // bring it to the front.
  if (s.focused == h) return;
  // As on Windows, the window that had the focus hears first that it lost it.
  if (s.focused && s.windows.count(s.focused.value)) {
    UiWindowEvent lost;
    lost.window = s.focused;
    lost.kind = UiWindowEvent::Kind::Unfocused;
    queue_event_locked(s, lost);
  }
  s.focused = h;
  UiWindowEvent gained;
  gained.window = h;
  gained.kind = UiWindowEvent::Kind::Focused;
  queue_event_locked(s, gained);
}

bool ui_set_corner_preference(WindowHandle h, std::uint32_t preference) {
  UiState& s = ui_state();
  std::lock_guard lock(s.mutex);
  auto it = s.windows.find(h.value);
  if (it == s.windows.end()) return false;
  it->second.corner_preference = preference;
  return true;
}

std::unique_ptr<UiSurface> create_ui_surface(WindowHandle window) {
  if (!sim::desktop().is_window(window)) return nullptr;
  return std::make_unique<SimSurface>(window);
}

std::shared_ptr<TrayMenu> create_tray_menu(const std::vector<MenuEntry>& entries) {
  return std::make_shared<SimTrayMenu>(entries);
}

std::unique_ptr<TrayIcon> create_tray_icon(const IconPixels& icon, std::string_view tooltip,
                                           std::shared_ptr<TrayMenu> menu) {
  UiState& s = ui_state();
  {
    std::lock_guard lock(s.mutex);
    // Checked before the window is added, so a failed creation leaves no hidden window behind.
    if (s.tray_fails) return nullptr;
  }
  sim::SimWindow w;
  w.title = u"";
  w.class_name = std::u16string(kTrayWindowClass);
  w.pid = current_process_id();
  w.thread_id = current_thread_id();
  w.visible = false;
  w.own = true;
  WindowHandle window = sim::desktop().add_top_window(std::move(w));
  // Null for no menu or for another kind of TrayMenu; the tray then has no entries.
  auto sim_menu = std::dynamic_pointer_cast<SimTrayMenu>(menu);
  std::lock_guard lock(s.mutex);
  sim::SimTray tray;
  tray.window = window;
  tray.icon = icon;
  tray.tooltip = std::string(tooltip);
  if (sim_menu) tray.menu = sim_menu->entries();
  // Replaces any earlier tray record, which cuts off the icon that owned it.
  s.tray = std::move(tray);
  s.tray_menu = sim_menu;
  s.trays_created += 1;
  return std::make_unique<SimTrayIcon>(window);
}

void set_tray_event_handler(std::function<void(const TrayEvent&)> handler) {
  std::lock_guard lock(ui_state().mutex);
  ui_state().tray_handler = std::move(handler);
}

void set_menu_event_handler(std::function<void(const std::string& id)> handler) {
  std::lock_guard lock(ui_state().mutex);
  ui_state().menu_handler = std::move(handler);
}

// Both texts are read up to their first NUL, so each array must contain one.
bool notify_icon_balloon(WindowHandle window, std::uint32_t id, const char16_t (&title)[64],
                         const char16_t (&body)[256]) {
  UiState& s = ui_state();
  std::lock_guard lock(s.mutex);
  // The shell knows only the icon it was given: id 1 of the tray's window.
  if (!s.tray || s.tray->window != window || id != 1) return false;
  s.balloons.push_back(sim::SimBalloon{window, id, std::u16string(title), std::u16string(body)});
  return true;
}

// Never blocks: it records the box and returns the scripted answer at once.
int message_box(WindowHandle owner, std::u16string_view text, std::u16string_view caption,
                std::uint32_t style) {
  UiState& s = ui_state();
  std::lock_guard lock(s.mutex);
  s.boxes.push_back(sim::SimMessageBox{owner, std::u16string(text), std::u16string(caption), style});
  return s.message_box_answer;
}

namespace sim {

std::optional<SimUiWindow> ui_window(WindowHandle h) {
  std::lock_guard lock(ui_state().mutex);
  auto it = ui_state().windows.find(h.value);
  if (it == ui_state().windows.end()) return std::nullopt;
  return it->second;
}

// Ordered by handle value, not by creation.
std::vector<WindowHandle> ui_windows() {
  std::lock_guard lock(ui_state().mutex);
  std::vector<WindowHandle> out;
  for (const auto& [value, w] : ui_state().windows) out.push_back(w.handle);
  return out;
}

WindowHandle ui_focused_window() {
  std::lock_guard lock(ui_state().mutex);
  return ui_state().focused;
}

std::optional<SimTray> tray() {
  std::lock_guard lock(ui_state().mutex);
  return ui_state().tray;
}

int trays_created() {
  std::lock_guard lock(ui_state().mutex);
  return ui_state().trays_created;
}

std::vector<SimBalloon> balloons() {
  std::lock_guard lock(ui_state().mutex);
  return ui_state().balloons;
}

std::vector<SimMessageBox> message_boxes() {
  std::lock_guard lock(ui_state().mutex);
  return ui_state().boxes;
}

void set_tray_fails(bool fails) {
  std::lock_guard lock(ui_state().mutex);
  ui_state().tray_fails = fails;
}

void set_ui_window_fails(std::optional<std::string> title) {
  std::lock_guard lock(ui_state().mutex);
  ui_state().window_fails = std::move(title);
}

void set_message_box_answer(int answer) {
  std::lock_guard lock(ui_state().mutex);
  ui_state().message_box_answer = answer;
}

void push_ui_window_event(const UiWindowEvent& event) {
  std::lock_guard lock(ui_state().mutex);
  queue_event_locked(ui_state(), event);
}

// The step runs on the thread that runs the loop, without the lock, so it may call any function
// here.
void script_ui_step(std::function<void()> step) {
  std::lock_guard lock(ui_state().mutex);
  ui_state().steps.push_back(std::move(step));
  ui_state().changed.notify_all();
}

// Bypasses the queue: the handler runs on the caller's thread before this returns. It is copied
// out and called without the lock, so it may change the tray or even replace itself.
void click_tray(const TrayEvent& event) {
  std::function<void(const TrayEvent&)> handler;
  {
    std::lock_guard lock(ui_state().mutex);
    if (!ui_state().tray) return;  // no icon, nothing to click
    handler = ui_state().tray_handler;
  }
  if (handler) handler(event);
}

void choose_tray_menu_entry(std::size_t index) {
  std::function<void(const std::string&)> handler;
  std::shared_ptr<SimTrayMenu> menu;
  {
    std::lock_guard lock(ui_state().mutex);
    if (!ui_state().tray) return;
    handler = ui_state().menu_handler;
    // The shared pointer keeps the menu alive through the handler call, even if the program drops
    // it meanwhile.
    menu = ui_state().tray_menu.lock();
  }
  if (handler && menu) handler(menu->id(index));
}

int run_ui_until_idle(UiLoop& loop, const UiLoopHandler& handler) {
  // The cast is unchecked, so the loop must come from create_ui_loop.
  return static_cast<SimUiLoop&>(loop).run_until_idle(handler);
}

// Clears records, queues and scripted failures, but leaves the tray and menu handlers set. Handles
// are collected under the lock and their windows removed after it is released.
void reset_ui() {
  std::vector<WindowHandle> own;
  {
    UiState& s = ui_state();
    std::lock_guard lock(s.mutex);
    for (const auto& [value, w] : s.windows) own.push_back(w.handle);
    if (s.tray) own.push_back(s.tray->window);
    s.windows.clear();
    s.focused = {};
    s.tray.reset();
    s.tray_menu.reset();
    s.trays_created = 0;
    s.balloons.clear();
    s.boxes.clear();
    s.message_box_answer = kIdOk;
    s.tray_fails = false;
    s.window_fails.reset();
    s.wake = false;
    s.events.clear();
    s.redraws.clear();
    s.steps.clear();
  }
  for (WindowHandle h : own) desktop().remove_window(h);
  reset_clipboard();
}

}  // namespace sim

}  // namespace talvoro::os
