#pragma once
// The end of the process.

namespace talvoro::os {

// Ends the process with `code` once the standard streams are written out, without destroying
// static objects: threads that live as long as the process (capture, autoscan, OCR, UI Automation)
// may be inside a library at that moment, and its statics would be torn down under them.
[[noreturn]] void end_process(int code);

}  // namespace talvoro::os
