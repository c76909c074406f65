#include "wm/sparse_tree.h"

namespace talvoro::wm {

TreeSparseness ui_tree_is_sparse(os::WindowHandle w, std::optional<Rect64> client,
                                 std::vector<ElementSummary> elements) {
  std::size_t named = 0;
  std::size_t inside = 0;
  for (const ElementSummary& e : elements) {
    if (e.top_window != w) continue;
    if (e.named && !e.container) ++named;
    if (!client) continue;
    std::int64_t cx = (e.rect.left + e.rect.right) >> 1;
    std::int64_t cy = (e.rect.top + e.rect.bottom) >> 1;
    bool centred_inside =
        client->left <= cx && cx < client->right && client->top <= cy && cy < client->bottom;
    double client_area = static_cast<double>(client->right - client->left) * 0.9 *
                         static_cast<double>(client->bottom - client->top);
    double area = static_cast<double>((e.rect.right - e.rect.left) * (e.rect.bottom - e.rect.top));
    if (centred_inside && client_area > area) ++inside;
  }
  return {named < 8, client ? inside < 2 : false};
}

}  // namespace talvoro::wm
