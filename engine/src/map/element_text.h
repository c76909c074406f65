#pragma once
// Texts of single elements shared by the map text and the change report.

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "map/records.h"

namespace talvoro::map {

// Folds white space runs to one blank, makes double quotes apostrophes, and cuts to `limit`
// characters with "…" as the last one.
std::string clip_text(std::string_view text, std::size_t limit);

// The words of a text joined by one blank, lower-cased.
std::string fold_words(std::string_view text);

bool is_sized_role(std::string_view role);
bool is_summary_row_role(std::string_view role);
bool is_list_container_role(std::string_view role);
bool is_list_item_role(std::string_view role);

// id, role, "name", ="value", @x,y, WxH for sized roles and wide elements, state words.
std::string element_brief(const ElementRecord& e);

// "name" id [states], for the items of a list line.
std::string list_item_text(const ElementRecord& e);

// Whether a row with these children (the elements directly after it, deeper in its window) has
// enough cells and a control to be one line.
bool row_has_cells_and_control(std::span<const ElementRecord* const> children);

// id role "name" @x,y states -> parts of the controls and cells that add something.
std::string row_summary(const ElementRecord& row, std::span<const ElementRecord* const> children);

}  // namespace talvoro::map
