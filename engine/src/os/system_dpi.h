#pragma once
// The system DPI that pictures drawn outside any window are scaled for.

#include <cstdint>

namespace talvoro::os {

// GetDpiForSystem(); 0 when this Windows does not have it.
std::uint32_t dpi_for_system();

}  // namespace talvoro::os
