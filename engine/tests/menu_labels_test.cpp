/*
 * Checks with two input tables how a written menu path is cut into levels and how differently
 * written menu labels come down to one key, printing the input of a row that fails.
 */
#include "inputs/menu_labels.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace talvoro::inputs {
namespace {

using Levels = std::vector<std::string>;

TEST(MenuLabels, PathsSplitIntoLevels) {
  // Empty levels are dropped, so a path of only separators and blanks gives none. One literal is
  // broken in front of Find because a hex escape takes in the hex digits after it, and F is one.
  const std::pair<std::string, Levels> cases[] = {
      {"File > Save As...", {"File", "Save As..."}},
      {"File>>Save", {"File", "Save"}},
      {"  >  ", {}},
      {"", {}},
      {"\xD0\xA4\xD0\xB0\xD0\xB9\xD0\xBB \xC2\xBB \xD0\x9F\xD0\xB5\xD1\x87\xD0\xB0\xD1\x82\xD1\x8C",
       {"\xD0\xA4\xD0\xB0\xD0\xB9\xD0\xBB", "\xD0\x9F\xD0\xB5\xD1\x87\xD0\xB0\xD1\x82\xD1\x8C"}},
      {"Edit\xE2\x86\x92"
       "Find\xE2\x80\x83>\tReplace",
       {"Edit", "Find", "Replace"}},
      {"View", {"View"}},
      {"> Help >", {"Help"}},
  };
  for (const auto& [path, levels] : cases) EXPECT_EQ(split_menu_path(path), levels) << path;
}

TEST(MenuLabels, LabelKeys) {
  // The tab and what follows it do not reach the key, so a bare shortcut gives an empty one.
  const std::pair<std::string, std::string> cases[] = {
      {"&Save As...\tCtrl+Shift+S", "save as"},
      {"Save As\xE2\x80\xA6", "save as"},
      {"save as", "save as"},
      {"...", ""},
      {"R&&D", "rd"},
      // Only a run at the very end goes: a blank in front of it stays.
      {" Open . \xE2\x80\xA6. ", "open ."},
      {"\xD0\xA1&\xD0\xBE\xD1\x85\xD1\x80\xD0\xB0\xD0\xBD\xD0\xB8\xD1\x82\xD1\x8C "
       "\xD0\xBA\xD0\xB0\xD0\xBA...",
       "\xD1\x81\xD0\xBE\xD1\x85\xD1\x80\xD0\xB0\xD0\xBD\xD0\xB8\xD1\x82\xD1\x8C \xD0\xBA\xD0\xB0\xD0\xBA"},
      {"\tCtrl+N", ""},
      {"Ver. 2.0", "ver. 2.0"},
  };
  for (const auto& [label, key] : cases) EXPECT_EQ(menu_label_key(label), key) << label;
}

}  // namespace
}  // namespace talvoro::inputs
