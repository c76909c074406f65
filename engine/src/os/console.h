#pragma once
// The process's command line and console.

#include <string>
#include <vector>

namespace talvoro::os {

// The whole command line as UTF-8 texts, the program path first.
std::vector<std::string> command_line_arguments(int argc, char** argv);

// When the process has no usable standard output, attaches to the console of its parent so that
// what a mode prints reaches the console that started it: the standard output and error handles
// (`write_stdout`, `write_stderr`) then lead there. The C runtime's streams, set up at start-up,
// do not follow. False when the process has neither a standard handle nor a console to attach to,
// as when Explorer or a link starts it.
bool attach_parent_console();

// Standard input and output carry bytes unchanged (no line-end or end-of-file translation).
void use_binary_standard_streams();

}  // namespace talvoro::os
