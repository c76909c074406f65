#pragma once
// The stand-in desktop behind every os/ call of the Linux build: windows in z-order, processes,
// the foreground window, cursor, screen and the recorders of what the program did to them.
// Tests build scenes with this API; the program loads a JSON scene (os/sim/scene.h).
//
// One process-wide desktop behind one mutex: the program's threads read it concurrently.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "os/input.h"
#include "os/sim/pixels.h"
#include "os/windows.h"

namespace talvoro::os::sim {

struct SimElement;

// A layered window's picture: premultiplied blue, green, red, alpha rows of the window's size,
// shown with one constant opacity.
struct SimLayeredPicture {
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::vector<std::uint8_t> bgra;
  std::uint8_t alpha = 255;
  bool operator==(const SimLayeredPicture&) const = default;
};

struct SimProcess {
  ProcessId pid = 0;
  std::u16string image_path;  // e.g. u"C:\\Windows\\System32\\notepad.exe"
  bool open_fails = false;    // OpenProcess refused (a protected or elevated process)
  bool query_fails = false;   // QueryFullProcessImageNameW fails
};

struct SimWindow {
  WindowHandle handle;   // add_window assigns one when zero
  std::string id;        // the scene's name for the window, used for references; may be empty
  std::u16string title;  // UTF-16 as Windows keeps it: unpaired surrogates allowed
  std::u16string class_name;
  ProcessId pid = 0;
  ThreadId thread_id = 0;  // 0: derived from pid
  WindowHandle parent;     // none for a top-level window
  WindowHandle owner;      // the owner of a top-level window (dialogs, menus)

  Rect rect;                   // GetWindowRect while not minimised
  std::optional<Rect> frame;   // the DWM frame; none: the same as rect
  std::optional<Rect> client;  // client area in screen coordinates; none: the whole rect
  std::uint32_t cloaked = 0;   // DWMWA_CLOAKED value
  bool visible = true;
  Rect rect_when_shown;        // `rect` when it last became visible: a first placement the user saw
  bool minimized = false;
  std::int64_t style = 0;  // GWL_STYLE
  std::int64_t ex_style = 0;
  std::optional<LayeredAttributes> layered;  // what SetLayeredWindowAttributes last set
  std::uint32_t dpi = 0;                     // 0: the screen's
  bool dpi_unaware = false;                  // scaled by the system as a bitmap
  std::int32_t control_id = 0;               // GetDlgCtrlID of a child window

  // Calls that fail for this window.
  bool dwm_fails = false;  // DwmGetWindowAttribute, frame bounds and cloaking
  bool rect_fails = false;
  bool client_fails = false;
  bool class_fails = false;
  bool layered_query_fails = false;  // GetLayeredWindowAttributes (a window fed by UpdateLayeredWindow)

  // The window's object in the scene file, whole, so that other areas of the stand-in desktop
  // (pixels for capture, element trees for UI Automation) can read their own keys. Their typed
  // per-window state goes below this line.
  nlohmann::json scene = nlohmann::json::object();
  SimPixels pixels;  // what the capture sees

  // UI Automation: the element tree (none: built from the scene's "elements" key on first use).
  std::shared_ptr<SimElement> elements;
  // The menu bar's commands by id; a window without entries has no menu bar.
  std::vector<std::pair<std::uint32_t, std::u16string>> menu;
  bool hung = false;         // SendMessageTimeoutW with SMTO_ABORTIFHUNG fails at once
  bool print_fails = false;  // PrintWindow fails
  int print_calls = 0;       // PrintWindow calls made for the window

  // The program's own windows (os/overlay.h): they stay when a scene is loaded, and the capture
  // leaves them out while their display affinity excludes them.
  bool own = false;
  std::uint32_t display_affinity = 0;
  std::optional<SimLayeredPicture> layered_picture;  // what UpdateLayeredWindow last showed
};

struct SimScreen {
  std::int32_t width = 1920;
  std::int32_t height = 1080;
  Rect virtual_rect{0, 0, 1920, 1080};
  std::uint32_t dpi = 96;
  std::optional<Rect> work_area;  // none: the whole primary screen
};

enum class ForegroundPolicy {
  Grant,         // SetForegroundWindow always succeeds
  Refuse,        // it always fails and nothing changes
  NeedsInput,    // it succeeds once SendInput was called since the foreground last changed
  NeedsAttach,   // it succeeds only while the caller's input is attached to the foreground thread
  PretendGrant,  // it reports success, but the foreground stays where it was
};

struct SimScene {
  SimScreen screen;
  Point cursor{960, 540};
  std::vector<SimProcess> processes;
  std::vector<SimWindow> windows;  // z-order, top first; a child after its parent, with parent set
  WindowHandle foreground;
  ForegroundPolicy foreground_policy = ForegroundPolicy::Grant;
  bool attach_thread_input_fails = false;
  nlohmann::json scene = nlohmann::json::object();  // the whole scene document, for other areas
  std::vector<std::string> ocr_languages{"en-US"};  // the user's profile languages for OCR
};

struct SetWindowPosCall {
  WindowHandle window;
  WindowHandle insert_after;
  std::int32_t x = 0, y = 0, cx = 0, cy = 0;
  std::uint32_t flags = 0;
  bool operator==(const SetWindowPosCall&) const = default;
};

struct ShowWindowCall {
  WindowHandle window;
  ShowCommand command;
  bool operator==(const ShowWindowCall&) const = default;
};

struct RedrawCall {
  WindowHandle window;
  std::uint32_t flags = 0;
  bool operator==(const RedrawCall&) const = default;
};

class SimDesktop {
 public:
  // Replaces everything with the scene, except the program's own windows, which stay on top; the
  // recorders start empty.
  void load(SimScene scene);
  // An empty desktop with default screen and policy.
  void reset() { load(SimScene{}); }

  // Adds a window below the existing ones (a child: after its parent's subtree) and returns its
  // handle.
  WindowHandle add_window(SimWindow w);
  // Adds a top-level window above the others (above the top-most ones too when it is top-most).
  WindowHandle add_top_window(SimWindow w);
  void add_process(SimProcess p);
  bool remove_window(WindowHandle h);  // and its children
  bool remove_process(ProcessId pid);
  // A process of the scene that OpenProcess can open.
  bool has_process(ProcessId pid) const;

  std::optional<SimWindow> window(WindowHandle h) const;
  WindowHandle find_window(std::string_view id) const;  // by scene id; none when absent
  // Runs f on the window under the desktop's lock; false when there is no such window.
  // f must not call back into the desktop.
  bool with_window(WindowHandle h, const std::function<void(SimWindow&)>& f);
  std::vector<WindowHandle> z_order() const;  // top-level windows, top first

  void set_foreground(WindowHandle h);
  void set_foreground_policy(ForegroundPolicy p);
  void set_attach_thread_input_fails(bool fails);
  void set_screen(const SimScreen& s);
  SimScreen screen() const;
  void set_cursor(Point p);

  std::vector<Input> sent_inputs() const;
  std::vector<SetWindowPosCall> set_window_pos_calls() const;
  std::vector<ShowWindowCall> show_window_calls() const;
  std::vector<RedrawCall> redraw_calls() const;
  int set_foreground_calls() const;
  void clear_records();

  // The os/ calls, as the sim platform implements them.
  std::vector<WindowHandle> enum_windows() const;
  std::vector<WindowHandle> enum_child_windows(WindowHandle parent) const;
  bool is_window(WindowHandle h) const;
  WindowHandle window_from_point(Point p) const;
  WindowHandle ancestor(WindowHandle h, AncestorKind kind) const;
  std::u16string internal_window_text(WindowHandle h, std::size_t max_units) const;
  std::u16string class_name(WindowHandle h, std::size_t max_units) const;
  ThreadProcess window_thread_process_id(WindowHandle h) const;
  bool is_window_visible(WindowHandle h) const;
  bool is_iconic(WindowHandle h) const;
  std::optional<Rect> window_rect(WindowHandle h) const;
  std::optional<Rect> client_rect(WindowHandle h) const;
  std::optional<Point> client_to_screen(WindowHandle h, Point p) const;
  std::optional<Rect> dwm_extended_frame_bounds(WindowHandle h) const;
  std::optional<std::uint32_t> dwm_cloaked(WindowHandle h) const;
  std::int64_t window_ex_style(WindowHandle h) const;
  std::int64_t set_window_ex_style(WindowHandle h, std::int64_t s);
  std::optional<LayeredAttributes> layered_window_attributes(WindowHandle h) const;
  bool set_layered_window_attributes(WindowHandle h, const LayeredAttributes& a);
  bool redraw_window(WindowHandle h, std::uint32_t flags);
  bool show_window(WindowHandle h, ShowCommand cmd);
  bool set_window_pos(WindowHandle h, WindowHandle insert_after, std::int32_t x, std::int32_t y,
                      std::int32_t cx, std::int32_t cy, std::uint32_t flags);
  bool bring_window_to_top(WindowHandle h);
  WindowHandle foreground_window() const;
  bool set_foreground_window(WindowHandle h);
  bool attach_thread_input(ThreadId from, ThreadId to, bool attach);
  // The thread whose input queue `thread` shares through AttachThreadInput; none when detached.
  std::optional<ThreadId> attached_to(ThreadId thread) const;
  std::optional<std::u16string> process_image_path(ProcessId pid, std::size_t max_units) const;
  std::int32_t system_metric(SystemMetric m) const;
  std::uint32_t dpi_for_window(WindowHandle h) const;
  Point cursor_pos() const;
  std::uint32_t send_input(std::span<const Input> inputs);

 private:
  using Index = std::size_t;
  void replace_scene(SimScene scene);
  std::optional<Index> index_of(WindowHandle h) const;
  const SimWindow* find(WindowHandle h) const;
  SimWindow* find(WindowHandle h);
  Rect shown_rect(const SimWindow& w) const;
  ThreadId thread_of(const SimWindow& w) const;
  WindowHandle root_of(WindowHandle h) const;
  bool is_descendant(WindowHandle h, WindowHandle ancestor) const;
  void move_in_z_order(WindowHandle h, WindowHandle insert_after);
  void change_foreground(WindowHandle h);

  mutable std::mutex mutex_;
  std::vector<SimWindow> windows_;  // top-level z-order, children after their parents
  std::unordered_map<ProcessId, SimProcess> processes_;
  SimScreen screen_;
  Point cursor_{960, 540};
  WindowHandle foreground_;
  ForegroundPolicy policy_ = ForegroundPolicy::Grant;
  bool attach_fails_ = false;
  bool input_since_foreground_change_ = false;
  std::vector<std::pair<ThreadId, ThreadId>> attached_;
  std::uintptr_t next_handle_ = 0x20004;
  std::uintptr_t next_own_handle_ = 0x7F0004;
  std::vector<Input> inputs_;
  std::vector<SetWindowPosCall> set_window_pos_calls_;
  std::vector<ShowWindowCall> show_window_calls_;
  std::vector<RedrawCall> redraw_calls_;
  int set_foreground_calls_ = 0;
};

// The process-wide desktop the sim os/ calls read: empty until a test builds a scene or the
// program loads one (os/sim/scene.h).
SimDesktop& desktop();

// Where a minimised window sits, as Windows reports it.
inline constexpr Rect kMinimizedRect{-32000, -32000, -31840, -31972};
inline constexpr WindowHandle kSimDesktopWindow{0x10010};

}  // namespace talvoro::os::sim
