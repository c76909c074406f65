#pragma once
// Tells apart controls of one role under one name (a 'Delete' in every row) by the label beside or
// above each, or by the nearest named ancestor.

#include <vector>

#include "filters/elements.h"

namespace talvoro::filters {

std::vector<uia::RawElement> disambiguate_names(std::vector<uia::RawElement> elements);

}  // namespace talvoro::filters
