#pragma once
// Windows command lines: the quoting that makes every argument arrive as one whole argument, and
// the reading back by the rules of CommandLineToArgvW, so that both sides can be checked together.

#include <string>
#include <string_view>
#include <vector>

namespace talvoro {

// In double quotes when it holds a blank or a tab or is empty; a double quote is written as a
// backslash and the quote, and backslashes before a double quote (or before the closing quote)
// are doubled. Anything else stays as it is. With `always`, it is in double quotes whatever it holds.
std::string quote_command_argument(std::string_view argument, bool always = false);

// The arguments joined by one blank, each quoted as above.
std::string join_command_line(const std::vector<std::string>& arguments);

// The arguments of a command line as CommandLineToArgvW reads them: the first one (the program)
// runs to the next blank or, when it starts with a double quote, to the next double quote, with no
// escapes; the others follow the backslash and quote rules.
std::vector<std::string> split_command_line(std::string_view command_line);

}  // namespace talvoro
