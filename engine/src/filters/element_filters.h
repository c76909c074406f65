#pragma once
// The filters that turn one walked window's list into what the agent can use: each thing shown
// once, under its clearest name and value.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "filters/elements.h"

namespace talvoro::filters {

using uia::RawElement;

inline constexpr std::size_t kNoParent = static_cast<std::size_t>(-1);

struct TreeLinks {
  std::vector<std::size_t> parents;  // kNoParent at the top
  std::vector<std::size_t> ends;     // the subtree of i is (i, ends[i])
};

TreeLinks tree_links(const std::vector<RawElement>& elements);

struct UrlParts {
  std::string scheme;
  std::string host;
  std::string path;
  std::string query;
  std::string fragment;
};

UrlParts split_url(std::string_view text);

// A spreadsheet's cell name: "B" 12, with the double quotes.
bool is_cell_address(std::string_view text);

// Filters, then disambiguates repeated names.
std::vector<RawElement> filter_elements(std::vector<RawElement> elements);

}  // namespace talvoro::filters
