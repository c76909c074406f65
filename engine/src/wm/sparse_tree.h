#pragma once
// Whether a window's UI Automation tree is too sparse to be useful on its own.

#include <cstdint>
#include <optional>
#include <vector>

#include "os/windows.h"

namespace talvoro::wm {

struct Rect64 {
  std::int64_t left = 0, top = 0, right = 0, bottom = 0;
  bool operator==(const Rect64&) const = default;
};

struct ElementSummary {
  os::WindowHandle top_window;
  Rect64 rect;
  bool named = false;
  bool container = false;
};

struct TreeSparseness {
  bool few_named = false;   // fewer than 8 named leaves
  bool few_inside = false;  // fewer than 2 elements inside the client area and clearly smaller
  bool operator==(const TreeSparseness&) const = default;
};

TreeSparseness ui_tree_is_sparse(os::WindowHandle w, std::optional<Rect64> client,
                                 std::vector<ElementSummary> elements);

}  // namespace talvoro::wm
