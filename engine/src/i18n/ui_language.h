#pragma once
// The interface language, "ru" or "en", decided once per process.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace talvoro::i18n {

// Where the language comes from, asked in this order and only as far as needed.
struct LanguageSources {
  std::function<std::optional<std::string>()> env;  // TALVORO_LANG; none when not set
  std::function<std::string()> setting;             // the `language` setting; "" when missing or not a text
  std::function<std::uint16_t()> system_lang_id;    // the user's interface language identifier
};

// TALVORO_LANG trimmed and lower-cased, then the setting taken exactly, then the system: "ru" for a
// Russian system, "en" for any other.
std::string_view decide_ui_language(const LanguageSources& sources);

// The process's own sources: its environment, settings.json and the system.
LanguageSources process_language_sources();

// Decided on the first call from process_language_sources() and kept for the life of the process.
std::string_view ui_language();

}  // namespace talvoro::i18n
