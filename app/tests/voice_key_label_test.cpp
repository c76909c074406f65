#include "answer/voice_key_label.h"

#include <gtest/gtest.h>

#include "i18n/tr.h"

namespace talvoro::voice {
namespace {

TEST(VoiceKeyLabel, HoldKeyNamesAndEverythingElseUnchanged) {
  struct Case {
    const char* name;
    std::string label;
  } cases[] = {
      {"f13", "F13"},
      {"ralt", i18n::tr("правый Alt")},
      {"rctrl", i18n::tr("правый Ctrl")},
      {"pause", "Pause"},
      {"rshift", i18n::tr("правый Shift")},
      {"capslock", "Caps Lock"},
      {"lalt", "lalt"},
      {"RCTRL", "RCTRL"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(voice_key_label(c.name), c.label) << c.name;
  EXPECT_EQ(i18n::translate("en", "правый Ctrl", {}), "right Ctrl");
  EXPECT_EQ(i18n::translate("ru", "правый Ctrl", {}), "правый Ctrl");
}

}  // namespace
}  // namespace talvoro::voice
