#include "uia/scan.h"

namespace talvoro::uia {

std::vector<UiaWindowResult> serve_scan(UiaContext& context, ScanState& state, const ScanRequest& request) {
  std::vector<UiaWindowResult> out;
  for (WindowHandle w : request.window_handles) out.push_back({{}, std::make_shared<LiveElements>(), w});
  return out;
}

std::unordered_set<WindowHandle> asleep_pages_copy() { return {}; }

bool page_has_document(const std::vector<UiaElement>& elements) {
  for (const auto& e : elements)
    if (e.role == "doc") return true;
  return false;
}

}  // namespace talvoro::uia
