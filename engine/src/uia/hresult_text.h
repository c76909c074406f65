#pragma once

#include <string>

#include "os/uia.h"

namespace talvoro::uia {

// "UIA: " and the failure's description: its message, a blank and the code as (0xXXXXXXXX), or the
// code alone when there is no message.
std::string hresult_text(const os::uia::ComStatus& status);

}  // namespace talvoro::uia
