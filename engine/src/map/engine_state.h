#pragma once
// The process-wide screen map: the engine state behind its lock and the scan context beside it.
// Lock order: the scan lock, then the engine-state lock, then the scan-context lock. Nothing takes
// the engine-state lock while it holds the scan-context lock.

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "map/history.h"
#include "map/ports.h"
#include "map/records.h"
#include "os/clock.h"
#include "printwin/vision_pass.h"

namespace talvoro::map {

struct LiveRect {
  std::int32_t left = 0, top = 0, right = 0, bottom = 0;
  bool operator==(const LiveRect&) const = default;
};

// A map element with its live UI Automation reference, for the action code.
struct LiveElement {
  std::string id;
  std::string role;
  std::string name;
  std::vector<std::string> states;
  std::string source;
  std::optional<std::string> value;
  LiveRefs live;
  WindowHandle window = 0;
  LiveRect rect;
  std::uint64_t live_index = kNoLiveIndex;
  std::uint32_t depth = 0;
  bool interactive = false;
  bool container = false;
  std::uint64_t value_digest = 0;  // of the whole value when only its start is kept, else 0
};

struct MapInfo {
  std::vector<ListedWindow> windows;
  std::unordered_set<WindowHandle> read_windows;
  std::vector<LiveElement> elements;
  os::SteadyTime scanned_at{};
  std::uint64_t seq = 0;
  std::uint64_t change_seq = 0;
  WindowHandle fg = 0;
  double scan_ms = 0;
  bool ocr = false;
  bool ocr_missed = false;
  bool ocr_gave_up = false;
  bool pixels_fg = false;
  // The scan got no UI Automation elements for these windows, and why. Their elements are not
  // gone, only not read: they keep their ids for the next read.
  std::optional<WalkFailure> uia_miss;
  std::unordered_set<WindowHandle> unread_windows;
};

// "UI Automation did not answer", "UI Automation unavailable" or "UI Automation busy with an
// earlier scan".
std::string_view uia_miss_text(WalkFailure miss);

enum class OcrCacheState { NeverFilled, Empty, Filled };

struct OcrCache {
  OcrCacheState state = OcrCacheState::NeverFilled;
  MapRect area;
  std::vector<OcrTextLine> lines;
  // Parts of the area whose reading failed or was given up: the next OCR of the area reads them
  // whether or not the screen changed there.
  std::vector<MapRect> unread;
};

// The foreground window's pixel elements as the last pixel pass left them for the map, with the
// rectangle it read.
struct ForegroundPixels {
  WindowHandle window = 0;
  MapRect rect;
  std::vector<PixelElement> elements;
};

struct EngineState {
  MapHistory map;  // windows, elements, seq, history and element ids
  std::optional<MapInfo> info;
  std::unordered_map<WindowHandle, os::SteadyTime> kept_windows;
  std::uint64_t scans = 0;
  OcrCache ocr_cache;
  std::optional<printwin::VisionPass> vision_cache;  // the pixel pass's record between scans
  std::unordered_set<WindowHandle> sparse_seen;
  std::unordered_map<WindowHandle, os::SteadyTime> sparse_until;
  WindowHandle held_fg_window = 0;
  WindowHandle printed_fg_window = 0;
  std::optional<ForegroundPixels> fg_pixels;
  // What each window's walk held when the current map was committed (a hash of its elements).
  std::unordered_map<WindowHandle, std::uint64_t> walk_hashes;
};

EngineState engine_state_default();

inline constexpr std::size_t kElementHistoryMaps = 64;
inline constexpr std::size_t kSeenElementsLimit = 50'000;
inline constexpr std::size_t kWindowTextsLimit = 2'000;

// The elements of the map numbered `seq`, shared with the map history.
struct ElementHistoryEntry {
  std::uint64_t seq = 0;
  SharedMapElements elements;
};

struct PendingAction {
  std::optional<os::SteadyTime> at;
  std::uint64_t change_seq = 0;
};

struct ScannerContext {
  explicit ScannerContext(os::SteadyTime created) : last_agent_action(created) {}

  std::mutex lock;  // guards the fields up to agent_calls
  std::deque<ElementHistoryEntry> element_history;
  std::unordered_map<WindowHandle, std::string> window_ids;
  std::uint32_t window_counter = 0;
  std::unordered_map<WindowHandle, double> first_seen;  // seconds since 1970
  std::unordered_map<std::string, WindowHandle> seen_elements;
  std::unordered_map<WindowHandle, std::string> window_texts;
  std::unordered_map<WindowHandle, std::uint64_t> first_seen_seq;
  WindowHandle acted = 0;
  std::uint64_t agent_calls = 0;

  std::mutex last_action_lock;
  os::SteadyTime last_agent_action;
  std::atomic<std::uint64_t> auto_scans_count{0};
  std::mutex pending_lock;
  std::optional<PendingAction> pending;
  // A read took a pending action: what the action changed may show without a pixel of the screen
  // changing (a covered window), so the read's refresh rescans. Under pending_lock.
  bool rescan_after_action = false;
  // Actions carried out so far, and their count when the map was last read again for the focus.
  std::uint64_t actions_carried_out = 0;
  std::uint64_t focus_read_after = 0;
};

// What the status shows of the map. Whatever changes the map publishes it, so that a status read
// copies it and never waits for a scan, which holds the engine-state lock across OCR.
struct MapFigures {
  std::uint64_t scans = 0;
  std::uint64_t map_seq = 0;
  std::size_t elements = 0;
  std::optional<double> last_scan_ms;  // none while there is no map summary
};

// Both process-wide values and the services they use. Tests make their own; the program uses
// engine().
struct PerfOverlayBox {
  MapRect box;
  os::SteadyTime deadline{};
};

class Engine {
 public:
  explicit Engine(MapPorts ports);
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  MapPorts ports;
  std::mutex scan_lock;
  std::mutex state_lock;
  EngineState state;
  ScannerContext context;

  // A leaf lock, held only to copy the figures in or out.
  std::mutex figures_lock;
  MapFigures figures;

  // Where a game's performance overlay was last seen, per window and corner (0 top left, 1 top
  // right). A leaf lock.
  std::mutex perf_overlay_lock;
  std::map<std::pair<WindowHandle, int>, PerfOverlayBox> perf_overlay_boxes;
};

// The process-wide engine over the real services, created on first use.
Engine& engine();
// The process-wide engine when something has created it; never creates it (creating it starts
// the capture).
Engine* engine_if_created();

// The same window id everywhere: the window list, the map's window records and element ids. The
// caller holds the scan-context lock.
std::string window_id_for(ScannerContext& context, WindowHandle window);
std::string window_id_locked(Engine& engine, WindowHandle window);
// The id given to the window, empty when it has none yet. The caller holds the scan-context lock.
std::string window_id_of(const ScannerContext& context, WindowHandle window);

// Publishes the map's figures for the status; the caller holds the engine-state lock.
void publish_map_figures_locked(Engine& engine);
MapFigures map_figures(Engine& engine);

WindowHandle acted_window(Engine& engine);
std::string window_text_for(Engine& engine, WindowHandle window);
std::optional<WindowHandle> element_seen_lookup(Engine& engine, const std::string& id);

// Gives the scan's windows and elements their ids from the one window-id table. The caller holds
// the engine-state lock (not the scan-context lock).
std::vector<std::string> commit_scan_locked(Engine& engine, std::vector<ScannedWindow> windows,
                                            std::vector<ScannedElement> elements, WindowHandle fg,
                                            const std::unordered_set<WindowHandle>& unread = {});

}  // namespace talvoro::map
