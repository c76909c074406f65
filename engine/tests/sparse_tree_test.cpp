#include "wm/sparse_tree.h"

#include <gtest/gtest.h>

namespace talvoro::wm {
namespace {

const os::WindowHandle kWin{0x100};
const os::WindowHandle kOther{0x200};
const Rect64 kClient{0, 0, 1000, 500};

std::vector<ElementSummary> named_leaves(int n, os::WindowHandle w = kWin) {
  std::vector<ElementSummary> out;
  for (int i = 0; i < n; ++i) out.push_back({w, {10, 10, 50, 30}, true, false});
  return out;
}

TEST(UiTreeIsSparse, Table) {
  struct Case {
    const char* what;
    std::optional<Rect64> client;
    std::vector<ElementSummary> elements;
    TreeSparseness expected;
  };
  std::vector<ElementSummary> containers = named_leaves(8);
  for (auto& e : containers) e.container = true;
  std::vector<ElementSummary> unnamed = named_leaves(8);
  for (auto& e : unnamed) e.named = false;
  const Case cases[] = {
      {"no client rectangle", std::nullopt, {}, {true, false}},
      {"no elements", kClient, {}, {true, true}},
      {"elements of another window do not count", kClient, named_leaves(9, kOther), {true, true}},
      {"eight named leaves", kClient, named_leaves(8), {false, false}},
      {"seven named leaves", kClient, named_leaves(7), {true, false}},
      {"named containers", kClient, containers, {true, false}},
      {"unnamed leaves", kClient, unnamed, {true, false}},
      {"one small element inside", kClient, named_leaves(1), {true, true}},
      {"covering 90 % of the client is not inside",
       kClient,
       {{kWin, {0, 0, 900, 500}, false, false}, {kWin, {0, 0, 1000, 450}, false, false}},
       {true, true}},
      {"just under 90 %",
       kClient,
       {{kWin, {0, 0, 899, 500}, false, false}, {kWin, {0, 0, 1000, 449}, false, false}},
       {true, false}},
      {"centre on the right and bottom edges is outside",
       kClient,
       {{kWin, {990, 10, 1010, 20}, false, false}, {kWin, {10, 490, 20, 510}, false, false}},
       {true, true}},
      {"centre on the left and top edges is inside",
       kClient,
       {{kWin, {-10, 10, 10, 20}, false, false}, {kWin, {10, -10, 20, 10}, false, false}},
       {true, false}},
      {"centres round toward minus infinity",
       kClient,
       {{kWin, {-3, 10, 2, 20}, false, false}, {kWin, {-2, 10, 1, 20}, false, false}},
       {true, true}},
  };
  for (const Case& c : cases) EXPECT_EQ(ui_tree_is_sparse(kWin, c.client, c.elements), c.expected) << c.what;
}

}  // namespace
}  // namespace talvoro::wm
