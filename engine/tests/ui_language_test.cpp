#include "i18n/ui_language.h"

#include <gtest/gtest.h>

namespace talvoro::i18n {
namespace {

TEST(UiLanguage, EnvironmentThenSettingThenSystem) {
  enum Decider { Env, Setting, System };
  struct Case {
    std::optional<std::string> env;
    std::string setting;
    std::uint16_t lang_id;
    std::string_view language;
    Decider decider;
  } cases[] = {
      {" EN \t", "ru", 0x0419, "en", Env},
      {"\xE3\x80\x80Ru\xC2\xA0", "en", 0x0409, "ru", Env},  // Unicode white space is trimmed too
      {"de", "ru", 0x0409, "ru", Setting},                  // another code is ignored
      {"en-US", "", 0x0419, "ru", System},
      {"", "", 0x0409, "en", System},
      {std::nullopt, "en", 0x0419, "en", Setting},
      {std::nullopt, "ru", 0x0409, "ru", Setting},
      {std::nullopt, "EN", 0x0419, "ru", System},  // the setting is taken exactly
      {std::nullopt, " en", 0x0419, "ru", System},
      {std::nullopt, "", 0x0419, "ru", System},
      {std::nullopt, "", 0x0819, "ru", System},  // Russian (Moldova): the primary language counts
      {std::nullopt, "", 0x0409, "en", System},
      {std::nullopt, "", 0x0422, "en", System},  // Ukrainian
      {std::nullopt, "", 0x0000, "en", System},
  };
  for (const auto& c : cases) {
    int setting_reads = 0;
    int system_reads = 0;
    const LanguageSources sources{
        .env = [&] { return c.env; },
        .setting =
            [&] {
              ++setting_reads;
              return c.setting;
            },
        .system_lang_id =
            [&] {
              ++system_reads;
              return c.lang_id;
            },
    };
    const auto label = c.env.value_or("(none)") + " / " + c.setting;
    EXPECT_EQ(decide_ui_language(sources), c.language) << label;
    EXPECT_EQ(setting_reads, c.decider >= Setting ? 1 : 0) << label;
    EXPECT_EQ(system_reads, c.decider == System ? 1 : 0) << label;
  }
}

}  // namespace
}  // namespace talvoro::i18n
