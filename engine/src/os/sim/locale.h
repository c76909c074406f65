#pragma once
// The stand-in system's interface language; tests set it.

#include <cstdint>

namespace talvoro::os::sim {

// user_default_ui_language() gives `lang_id` from now on. Default 0x0409 (English).
void set_user_default_ui_language(std::uint16_t lang_id);

}  // namespace talvoro::os::sim
