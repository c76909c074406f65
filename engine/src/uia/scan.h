#pragma once
// The worker's handling of a scan request: each window walked and answered, covered Chromium pages
// woken once, nameless toolbar buttons named.

#include <unordered_set>
#include <vector>

#include "uia/worker.h"

namespace talvoro::uia {

// What the worker keeps between scans: the Chromium windows that went through the page procedure.
struct ScanState {
  std::unordered_set<WindowHandle> checked_pages;
};

std::vector<UiaWindowResult> serve_scan(UiaContext& context, ScanState& state, const ScanRequest& request);

// A copy of the pages that stayed without a document after being woken.
std::unordered_set<WindowHandle> asleep_pages_copy();

// Forgets every asleep page (a fresh desktop).
void clear_asleep_pages();

bool page_has_document(const std::vector<UiaElement>& elements);

}  // namespace talvoro::uia
