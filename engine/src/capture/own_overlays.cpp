/*
 * Keeps the set of shared windows and the latest picture of each behind one lock, and stores
 * pictures only for windows in that set. Each new picture becomes a fresh immutable footprint that
 * replaces the old one. Readers get shared pointers, so a picture they hold outlives its
 * replacement or removal.
 */
#include "capture/own_overlays.h"

#include <mutex>
#include <unordered_map>
#include <unordered_set>

namespace talvoro::capture {

namespace {

struct Overlays {
  std::mutex lock;
  std::unordered_set<os::WindowHandle> shared;
  std::unordered_map<os::WindowHandle, std::shared_ptr<const OverlayFootprint>> shown;
};

Overlays& overlays() {
  // Allocated once and never deleted, so a thread still calling during process exit finds the lock
  // and maps alive.
  static Overlays& o = *new Overlays;
  return o;
}

}  // namespace

void note_overlay_affinity(os::WindowHandle window, bool shared) {
  Overlays& o = overlays();
  std::lock_guard lock(o.lock);
  if (shared) {
    o.shared.insert(window);
  } else {
    o.shared.erase(window);
    o.shown.erase(window);
  }
}

void note_overlay_picture(os::WindowHandle window, std::int32_t width, std::int32_t height,
                          std::span<const std::uint8_t> bgra, std::uint8_t opacity) {
  Overlays& o = overlays();
  {
    std::lock_guard lock(o.lock);
    if (!o.shared.contains(window)) return;
  }
  // A buffer that does not match the stated size leaves the earlier picture in place.
  if (width <= 0 || height <= 0 || bgra.size() != std::size_t(width) * std::size_t(height) * 4) return;
  auto footprint = std::make_shared<OverlayFootprint>();
  footprint->window = window;
  footprint->width = width;
  footprint->height = height;
  footprint->bgra.assign(bgra.begin(), bgra.end());
  footprint->opacity = opacity;
  std::lock_guard lock(o.lock);
  // The pixels were copied without the lock, so the window may have been forgotten meanwhile; this
  // second check keeps it from reappearing.
  if (o.shared.contains(window)) o.shown[window] = std::move(footprint);
}

void forget_overlay(os::WindowHandle window) {
  Overlays& o = overlays();
  std::lock_guard lock(o.lock);
  o.shared.erase(window);
  o.shown.erase(window);
}

std::vector<std::shared_ptr<const OverlayFootprint>> shared_overlays() {
  Overlays& o = overlays();
  std::lock_guard lock(o.lock);
  std::vector<std::shared_ptr<const OverlayFootprint>> out;
  out.reserve(o.shown.size());
  for (const auto& [window, footprint] : o.shown) out.push_back(footprint);
  return out;
}

}  // namespace talvoro::capture
