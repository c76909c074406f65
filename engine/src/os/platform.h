#pragma once
// Once at program start, before any other os/ call: the stand-in desktop loads its scene here;
// Windows needs nothing.

#include "base/error.h"

namespace talvoro::os {

Result<void> start_platform();

}  // namespace talvoro::os
