#pragma once
// The records of the screen map: windows and elements with their ids, the snapshots of the map
// history, and the entries a scan hands to the commit.

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace talvoro::map {

using WindowHandle = std::uint64_t;

// Screen pixels. Centres halve the sums with an arithmetic shift, rounding toward minus infinity.
struct MapRect {
  std::int64_t left = 0, top = 0, right = 0, bottom = 0;
  std::int64_t center_x() const { return (left + right) >> 1; }
  std::int64_t center_y() const { return (top + bottom) >> 1; }
  std::int64_t width() const { return right - left; }
  std::int64_t height() const { return bottom - top; }
  bool operator==(const MapRect&) const = default;
};

struct WindowRecord {
  std::string id;  // "w13"
  std::string title;
  std::string exe;
  std::string note;
  WindowHandle handle = 0;
  MapRect rect;
  bool minimized = false;
  bool foreground = false;
  bool scanned = false;
};

struct ElementRecord {
  std::string id;      // "13.7", "13.t2", "13.v4"
  std::string source;  // "uia", "ocr" or "vision"
  std::string role;
  std::string name;
  std::string value;
  std::vector<std::string> states;
  MapRect rect;
  WindowHandle window = 0;
  std::int64_t depth = 0;
  bool interactive = false;
  bool container = false;
};

// One top-level window of the window list, topmost first.
struct ListedWindow {
  std::string id;  // "w13", the same numbering as the map's
  std::string title;
  std::string exe;
  std::string note;
  WindowHandle handle = 0;
  MapRect rect;
  bool minimized = false;
  bool foreground = false;
};

// An element that vanished since an earlier map, as the change report names it.
struct RemovedEntry {
  std::string id;
  std::string role;
  std::string name;
  bool operator==(const RemovedEntry&) const = default;
};

// The window entry a scan hands to the commit: a WindowRecord without its id.
struct ScannedWindow {
  std::string title;
  std::string exe;
  std::string note;
  WindowHandle handle = 0;
  MapRect rect;
  bool minimized = false;
  bool foreground = false;
  bool scanned = false;
};

// The element entry a scan hands to the commit: its identity key in place of the id.
struct ScannedElement {
  std::string key;
  std::string role;
  std::string name;
  std::string value;
  std::string source;
  std::vector<std::string> states;
  MapRect rect;
  std::int64_t depth = 0;
  WindowHandle window = 0;
  bool interactive = false;
  bool container = false;
};

// The compared fields of one element.
struct SnapshotEntry {
  std::string role;
  std::string name;
  std::string value;
  std::vector<std::string> states;
  MapRect rect;
  bool operator==(const SnapshotEntry&) const = default;
};

struct MapSnapshot {
  std::vector<std::string> ids;  // map order
  std::unordered_map<std::string, SnapshotEntry> entries;
  std::unordered_map<std::string, std::string> sources;
  std::uint64_t seq = 0;
  WindowHandle fg = 0;
};

}  // namespace talvoro::map
