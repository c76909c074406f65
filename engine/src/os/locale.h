#pragma once
// The user's language as the system reports it.

#include <cstdint>

namespace talvoro::os {

// The user's default interface language identifier (GetUserDefaultUILanguage): 0x0419 Russian,
// 0x0409 English (United States); the low 10 bits are the primary language.
std::uint16_t user_default_ui_language();

}  // namespace talvoro::os
