#pragma once
// The user's language as the system reports it.

#include <cstdint>
#include <string>

namespace talvoro::os {

// The user's default interface language identifier (GetUserDefaultUILanguage): 0x0419 Russian,
// 0x0409 English (United States); the low 10 bits are the primary language.
std::uint16_t user_default_ui_language();

// The locale name of a language identifier (LCIDToLocaleName with the default sort, flags 0):
// "ru-RU", "sr-Latn-RS"; empty when the call fails.
std::string locale_name_of_language(std::uint16_t lang_id);

}  // namespace talvoro::os
