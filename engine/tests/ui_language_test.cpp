#include "i18n/ui_language.h"

#include <gtest/gtest.h>

#include "os/env.h"
#include "temp_folder.h"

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

TEST(UiLanguage, ProcessSourcesReadTheEnvironmentAndTheSettingsFile) {
  struct Case {
    std::optional<std::string> env;
    std::optional<std::string> file;  // settings.json; none: no file
    std::optional<std::string> env_read;
    std::string setting_read;
  } cases[] = {
      {" En ", R"({"language": "ru"})", " En ", "ru"},
      {std::nullopt, R"({"language": "en"})", std::nullopt, "en"},
      {std::nullopt, "\xEF\xBB\xBF{\"language\": \"en\"}", std::nullopt,
       "en"},  // a byte-order mark is dropped
      {std::nullopt, R"({"language": " EN "})", std::nullopt, " EN "},
      {std::nullopt, R"({"language": 1})", std::nullopt, ""},
      {std::nullopt, R"({"language": "en")", std::nullopt, ""},
      {std::nullopt, std::nullopt, std::nullopt, ""},
  };
  for (const auto& c : cases) {
    testing::TempAppData app_data;
    os::ScopedEnvVar env("TALVORO_LANG", c.env);
    if (c.file) testing::write_bytes(app_data.data() / "settings.json", *c.file);
    const auto sources = process_language_sources();
    EXPECT_EQ(sources.env(), c.env_read);
    EXPECT_EQ(sources.setting(), c.setting_read) << c.file.value_or("(no file)");
  }
}

}  // namespace
}  // namespace talvoro::i18n
