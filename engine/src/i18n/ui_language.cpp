/*
 * Chooses between "ru" and "en" through callables passed in, so the decision itself reads no
 * process state; process_language_sources binds them to the real environment, settings and system.
 * ui_language keeps the answer in a static, so a source that changes later has no effect until a
 * restart.
 */
#include "i18n/ui_language.h"

#include "base/unicode.h"
#include "config/setting_values.h"
#include "config/settings.h"
#include "os/env.h"
#include "os/locale.h"

namespace talvoro::i18n {

namespace {
// The low ten bits of a Windows language identifier hold the primary language, the bits above them
// the region: 0x0419 & 0x3FF is 0x19.
constexpr std::uint16_t kPrimaryLanguageMask = 0x3FF;
constexpr std::uint16_t kLangRussian = 0x19;

// Returns views of literals, not of the argument, so the result outlives the temporary string the
// caller tests.
std::optional<std::string_view> known_language(std::string_view text) {
  if (text == "ru") return "ru";
  if (text == "en") return "en";
  return std::nullopt;
}
}  // namespace

std::string_view decide_ui_language(const LanguageSources& sources) {
  if (auto env = sources.env()) {
    if (auto lang = known_language(to_lower(trim(*env)))) return *lang;
  }
  if (auto lang = known_language(sources.setting())) return *lang;
  return (sources.system_lang_id() & kPrimaryLanguageMask) == kLangRussian ? "ru" : "en";
}

LanguageSources process_language_sources() {
  return {
      .env = [] { return os::env_var("TALVORO_LANG"); },
      .setting = [] { return setting_str(load_settings(), "language", ""); },
      .system_lang_id = [] { return os::user_default_ui_language(); },
  };
}

std::string_view ui_language() {
  // A function-local static: threads that arrive while it is decided wait for the one answer.
  static const std::string_view language = decide_ui_language(process_language_sources());
  return language;
}

}  // namespace talvoro::i18n
