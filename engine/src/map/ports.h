#pragma once
// What the screen map asks of the desktop, the capture service, the "uia" worker and the OCR and
// pixel engines, in the terms the map needs. The process-wide engine wires the real services; tests
// hand their own.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include <tl/expected.hpp>

#include "capture/frame.h"
#include "compose/vision_element.h"
#include "filters/elements.h"
#include "map/records.h"
#include "os/clock.h"
#include "uia/worker.h"

namespace talvoro::capture {
struct SharedCapture;
}
namespace talvoro::printwin {
struct VisionPass;
}

namespace talvoro::map {

// The live UI Automation references of one walked window, shared by its map elements.
using LiveRefs = uia::SharedLiveElements;

inline constexpr std::uint64_t kNoLiveIndex = ~std::uint64_t{0};

// One element of a window's walk, depth first, as the "uia" worker gives it.
using WalkedElement = uia::UiaElement;

struct WalkedWindow {
  WindowHandle hwnd = 0;
  std::vector<WalkedElement> elements;
  LiveRefs live;
};

struct WalkRequest {
  std::vector<WindowHandle> windows;
  std::unordered_set<WindowHandle> kept;  // walked without the covered-element test
  std::uint32_t element_limit = 3000;
  std::chrono::nanoseconds timeout = std::chrono::seconds(30);
};

// Why a scan got no UI Automation elements for the windows it asked for: the reply did not come in
// time; the worker is gone (never started, ended, or dropped the request); or an earlier request
// is still outstanding, so this one was not sent.
enum class WalkFailure { NoAnswer, Unavailable, Busy };
using WalkAnswer = tl::expected<std::vector<WalkedWindow>, WalkFailure>;

struct OcrTextWord {
  std::string text;
  MapRect box;
};

struct OcrTextLine {
  std::string text;
  MapRect box;
  std::vector<OcrTextWord> words;  // none when the reading gave none
};

// Why an area has no OCR lines: no frame to copy it from, or the recognition failed, or it was
// given up after 10 s; in the last two cases the area is still to be read.
enum class OcrAreaMiss { NoFrame, Unread, GaveUp };
using OcrAreaLines = tl::expected<std::vector<OcrTextLine>, OcrAreaMiss>;

using PixelElement = compose::VisionElement;
// (element key, new name)
using IconRename = std::pair<std::string, std::string>;

// The capture service's figures that the engine status reports.
struct CaptureFigures {
  std::pair<std::uint64_t, std::uint64_t> size{0, 0};
  std::uint64_t frames = 0;
  std::uint64_t new_frames = 0;
  double loop_ms = 0;
  std::uint32_t fps_now = 0;
  bool dormant = false;
  std::uint64_t change_seq = 0;
  bool paused_blocked_app = false;
  std::size_t rows = 0, cols = 0;  // tiles of 64 x 64 pixels, row by row
  std::vector<float> heat;
  std::vector<std::uint8_t> periodic;
  std::vector<std::optional<os::SteadyTime>> last_change;
  std::optional<std::string> error;
};

struct MapPorts {
  // Windows.
  std::function<WindowHandle()> foreground_top_window;
  std::function<std::vector<WindowHandle>()> top_windows;  // user-visible, z-order, top first
  std::function<std::string(WindowHandle)> window_title;
  std::function<std::string(WindowHandle)> window_class;
  std::function<std::string(WindowHandle)> window_app_name;
  std::function<bool(std::string_view)> is_blocked_app;
  std::function<void(const std::vector<std::string>&)> rebuild_blocklist;
  std::function<MapRect(WindowHandle)> window_bounds;
  std::function<std::optional<MapRect>(WindowHandle)> client_rect_on_screen;
  std::function<bool(WindowHandle)> is_minimized;
  std::function<bool(WindowHandle)> is_window;
  std::function<WindowHandle(std::int64_t, std::int64_t)> root_window_at;
  std::function<std::pair<std::int64_t, std::int64_t>()> screen_size;
  // The window's process runs elevated (its token's elevation; false when it cannot be read).
  std::function<bool(WindowHandle)> process_elevated;
  std::function<bool()> self_elevated;
  // A window of this program's own process, which takes input only from the user.
  std::function<bool(WindowHandle)> is_own_window;

  // Capture service.
  std::function<std::uint64_t()> current_change_seq;
  std::function<bool(std::uint64_t, std::chrono::nanoseconds)> wait_for_change;
  std::function<double()> quiet_seconds;  // whole screen
  std::function<void(double, double)> wait_until_still;
  // The same for a part of the screen; none: the whole screen.
  std::function<void(double, double, std::optional<MapRect>)> wait_region_still;
  std::function<void(std::uint32_t, std::uint32_t)> set_capture_rate;
  std::function<bool(bool)> exchange_dormant;  // returns the old flag
  std::function<void()> keep_capture_active;   // full rate for at least 3 s
  std::function<std::uint64_t()> frame_counter;
  std::function<void()> wake_capture;
  std::function<CaptureFigures()> capture_figures;
  std::function<std::pair<std::uint64_t, std::uint64_t>()> frame_size;  // (0, 0) without a frame
  // The area of the latest frame clipped to it; none without a frame or when nothing is left.
  std::function<std::optional<capture::Frame>(const MapRect&)> copy_frame_region;
  // A named change subscriber, whose first read reports the whole screen.
  std::function<void(const std::string&)> watch_changes;
  // The subscriber's changed areas since its last read, cleared by the read: one rectangle per
  // group of changed 64-pixel tiles. None for a subscriber never registered.
  std::function<std::optional<std::vector<MapRect>>(const std::string&)> take_changed_areas;
  // The same areas, left for the subscriber's next read.
  std::function<std::optional<std::vector<MapRect>>(const std::string&)> peek_changed_areas;

  // The "uia" worker: one answer per window in request order, or why there is none.
  std::function<WalkAnswer(const WalkRequest&)> walk_windows;
  std::function<std::unordered_set<WindowHandle>()> asleep_pages;
  // Hands a one-shot job to the worker; false when it cannot take it.
  std::function<bool(uia::UiaJob)> send_uia_job;

  // OCR and pixel vision.
  std::function<std::string()> ocr_mode;            // "off", "on" or anything else
  std::function<bool()> ocr_engine_available;       // creates the engine set on first use
  std::function<std::string()> ocr_language_label;  // never sets the engines up, never waits
  // The OCR lines of the latest frame over the area, in screen coordinates; the context is the
  // window's other lines as last read, by which words in doubt between two scripts are settled.
  std::function<OcrAreaLines(const MapRect&, const std::vector<OcrTextLine>& context)> ocr_area;
  // Where the program's own overlays now show in captures (share_overlays): the bounds of their
  // drawn pixels on screen. Text under them keeps its reading from before they came.
  std::function<std::vector<MapRect>()> overlay_marks;
  // The pixel pass's record, its change subscriber registered; for the whole screen or a window.
  std::function<printwin::VisionPass(bool whole_screen)> new_vision_pass;
  // The pixel pass over the rectangle of a window (none: the whole screen), on the record the
  // engine keeps; none: pixel vision is absent and a pass finds nothing.
  std::function<std::vector<PixelElement>(printwin::VisionPass&, std::optional<WindowHandle>, const MapRect&)>
      scan_window_pixels;
  // Names the application's unnamed icons from its remembered pictures, in place: the pass's
  // window picture, else the frame over the window's rectangle. Gives the renames.
  std::function<std::vector<IconRename>(const std::string& exe, std::vector<PixelElement>&,
                                        const printwin::VisionPass&, const MapRect& window)>
      label_known_icons;
  // How many of the application's stored icon names its store could not read within its budget.
  std::function<std::size_t(const std::string& exe)> icon_names_not_read;
  // The number of performance-overlay tokens in a text ("FPS 60", "GPU 45%"); none: overlays are
  // not looked for.
  std::function<std::size_t(std::string_view)> is_perf_overlay_text;
};

// The window and application calls over this build's desktop; the rest left empty.
MapPorts desktop_map_ports();
// The capture calls over one capture service.
void attach_capture(MapPorts& ports, std::shared_ptr<capture::SharedCapture> capture);
// The window calls, the capture service, the "uia" worker and the OCR and pixel engines of this build.
// Starts the capture service.
MapPorts default_map_ports();

}  // namespace talvoro::map
