#pragma once

namespace talvoro {

// The program's version: the start line of the window application and the server's information.
inline constexpr const char* kProgramVersion = "0.1.0";

}  // namespace talvoro
