#include <gtest/gtest.h>

#include "i18n/ui_language.h"
#include "os/sim/locale.h"

namespace talvoro::i18n {
namespace {

TEST(UiLanguageSim, SystemLanguageComesFromThePlatform) {
  struct Case {
    std::uint16_t lang_id;
    std::string_view language;
  } cases[] = {{0x0419, "ru"}, {0x0409, "en"}, {0x0407, "en"}};
  const LanguageSources system_only{
      .env = [] { return std::optional<std::string>{}; },
      .setting = [] { return std::string(); },
      .system_lang_id = process_language_sources().system_lang_id,
  };
  for (const auto& c : cases) {
    os::sim::set_user_default_ui_language(c.lang_id);
    EXPECT_EQ(decide_ui_language(system_only), c.language) << std::hex << c.lang_id;
  }
  os::sim::set_user_default_ui_language(0x0409);
}

}  // namespace
}  // namespace talvoro::i18n
