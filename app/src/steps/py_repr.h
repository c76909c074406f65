#pragma once
// How messages quote a name the agent gave: 'name', or "it's" when it holds an apostrophe and no
// double quote.

#include <string>
#include <string_view>

namespace talvoro::steps {

std::string py_repr(std::string_view text);

}  // namespace talvoro::steps
