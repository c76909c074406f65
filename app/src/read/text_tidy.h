#pragma once
// The clean-up of texts read from an application through UI Automation.

#include <string>
#include <string_view>

namespace talvoro::read {

// Every "\r\n" becomes "\n", then every other "\r" too.
std::string normalize_line_breaks(std::string_view text);

// A document's text as the agent wants it: no U+FFFC, one empty line for a run of blank ones, no
// trailing white space on a line, no line break at either end. Leading white space stays.
std::string tidy_document_text(std::string_view text);

// "OSError: " and the message.
std::string os_error_text(std::string_view message);

}  // namespace talvoro::read
