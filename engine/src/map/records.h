#pragma once
// The records of the screen map: windows and elements with their ids, the snapshots of the map
// history, and the entries a scan hands to the commit.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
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
  std::uint64_t value_digest = 0;  // of the whole value when the map keeps only its start, else 0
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
  std::uint64_t value_digest = 0;
};

// The elements of one committed map in map order, with an index by id. Never changed after the
// commit, so the current map, its history and the change report share one copy.
class MapElements {
 public:
  MapElements() = default;
  explicit MapElements(std::vector<ElementRecord> elements);
  MapElements(const MapElements&) = delete;  // the index points into the list
  MapElements& operator=(const MapElements&) = delete;

  const std::vector<ElementRecord>& list() const { return elements_; }
  // The last element with this id; null when there is none.
  const ElementRecord* find(std::string_view id) const;
  std::size_t distinct_ids() const { return distinct_; }

 private:
  std::vector<ElementRecord> elements_;
  // Open addressing by id: element position + 1, 0 for an empty slot; a power of two long.
  std::vector<std::uint32_t> slots_;
  std::size_t distinct_ = 0;
};

using SharedMapElements = std::shared_ptr<const MapElements>;

// Role, name, value (with the digest of a cut one), state words and rectangle: what decides
// whether an element changed.
bool same_compared_fields(const ElementRecord& a, const ElementRecord& b);

struct MapSnapshot {
  SharedMapElements elements;
  std::uint64_t seq = 0;
  WindowHandle fg = 0;
};

}  // namespace talvoro::map
