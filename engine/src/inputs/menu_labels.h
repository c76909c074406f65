#pragma once
// The two text operations of the menu walk: a path such as File > Save As... split into its
// levels, and a menu label reduced to the key under which labels are compared.

#include <string>
#include <string_view>
#include <vector>

namespace talvoro::inputs {

// Splits at every ">", "→" and "»"; each level trimmed of white space, empty ones skipped.
std::vector<std::string> split_menu_path(std::string_view path);

// The label as a menu shows it, without its accelerator text (after a Tab) and its "&" mnemonic
// markers, trimmed: "Save &As...\tCtrl+Shift+S" gives "Save As...".
std::string menu_label_text(std::string_view label);

// menu_label_text without the trailing dots and ellipses, lower-cased: "&Save As...\tCtrl+Shift+S"
// gives "save as".
std::string menu_label_key(std::string_view label);

}  // namespace talvoro::inputs
