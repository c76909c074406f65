#include "inputs/key_names.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "os/sim/desktop.h"
#include "os/sim/keyboard_layout.h"

namespace talvoro::inputs {
namespace {

using Keys = std::vector<std::uint16_t>;

// The keys a combination presses, when its events are presses in that order followed by the
// releases in reverse.
Keys pressed_keys(const std::vector<KeyEvent>& events) {
  Keys keys;
  std::size_t n = events.size() / 2;
  for (std::size_t i = 0; i < n; ++i) {
    EXPECT_EQ(events[i].up, 0);
    EXPECT_EQ(events[events.size() - 1 - i], (KeyEvent{events[i].vk, 1}));
    keys.push_back(events[i].vk);
  }
  EXPECT_EQ(events.size() % 2, 0u);
  return keys;
}

class KeyCombos : public ::testing::Test {
 protected:
  void SetUp() override { os::sim::desktop().reset(); }
  void TearDown() override { os::sim::desktop().reset(); }
};

TEST_F(KeyCombos, ParseOnTheUsLayout) {
  struct Case {
    std::string combo;
    Keys keys;
  };
  const Case cases[] = {
      {"ctrl+shift+s", {0x11, 0x10, 0x53}},
      {" Ctrl + Shift + S ", {0x11, 0x10, 0x53}},
      {"A", {0x41}},
      {"a", {0x41}},
      {"alt+f4", {0x12, 0x73}},
      {"F5", {0x74}},
      {"f05", {0x74}},
      {"f24", {0x87}},
      {"num7", {0x67}},
      {"num05", {0x65}},
      {"numlock", {0x90}},
      {"enter", {0x0D}},
      {"Return", {0x0D}},
      {"space", {0x20}},
      {"del", {0x2E}},
      {"cmd+option+esc", {0x5B, 0x12, 0x1B}},
      {"pgdn", {0x22}},
      {"5", {0x35}},
      {"f", {0x46}},
      // Characters without a name go through the layout; the Shift they need goes in front once.
      {"!", {0x10, 0x31}},
      {"ctrl+!", {0x10, 0x11, 0x31}},
      {"shift+!", {0x10, 0x31}},
      {"lshift+!", {0x10, 0xA0, 0x31}},
      {"ctrl+/", {0x11, 0xBF}},
      // Empty parts stand for the plus key, which needs Shift on this layout.
      {"ctrl++", {0x10, 0x11, 0xBB}},
      {"+", {0x10, 0xBB}},
      {"+a", {0x10, 0x41, 0xBB}},
      {"a++b", {0x10, 0x41, 0x42, 0xBB}},
      // The same key twice stays twice.
      {"a+a", {0x41, 0x41}},
      // Other white space inside is not removed before splitting: a tab is its own key.
      {"ctrl+\t+a", {0x11, 0x09, 0x41}},
  };
  for (const Case& c : cases) {
    Result<std::vector<KeyEvent>> events = parse_key_combo(c.combo);
    ASSERT_TRUE(events) << c.combo << ": " << events.error().text();
    EXPECT_EQ(pressed_keys(*events), c.keys) << c.combo;
  }
}

TEST_F(KeyCombos, ErrorsNameThePartAsWritten) {
  const std::pair<std::string, std::string> cases[] = {
      {"ctrl+foo", "ValueError: unknown key 'foo'"},
      {"f25", "ValueError: unknown key 'f25'"},
      {"f0", "ValueError: unknown key 'f0'"},
      {"num10", "ValueError: unknown key 'num10'"},
      {"ins", "ValueError: unknown key 'ins'"},
      // Nothing to press is an error, not the plus key that empty parts stand for.
      {"", "ValueError: unknown key ''"},
      {" \t ", "ValueError: unknown key ' \\t '"},
      {"ctrl+Foo\"", "ValueError: unknown key 'Foo\\''"},
      {"shift+F-", "ValueError: unknown key 'F-'"},
      {"\xF0\x9F\x98\x80", "ValueError: no key for '\xF0\x9F\x98\x80' on this layout"},
      {"ctrl+\xE2\x82\xAC", "ValueError: no key for '\xE2\x82\xAC' on this layout"},
      {"ctrl+\xD0\x96", "ValueError: no key for '\xD0\x96' on this layout"},
      // An invisible character shows escaped.
      {"a+\xE2\x80\x8B", "ValueError: no key for '\\u{200b}' on this layout"},
  };
  for (const auto& [combo, text] : cases) {
    Result<std::vector<KeyEvent>> events = parse_key_combo(combo);
    ASSERT_FALSE(events) << combo;
    EXPECT_EQ(events.error().text(), text);
  }
}

TEST_F(KeyCombos, LayoutDecidesCharactersAndOnlyShiftIsHonoured) {
  os::sim::set_keyboard_layout(os::sim::russian_keyboard_layout());
  struct Case {
    std::string combo;
    Keys keys;
  };
  const Case cases[] = {
      {"\xD0\x96", {0x10, 0xBA}},       // capital Zhe implies Shift
      {"\xD0\xB6", {0xBA}},             // its lower-case form does not
      {"ctrl+\xD1\x8F", {0x11, 0x5A}},  // ya sits on Z
      {"\xE2\x84\x96", {0x10, 0x33}},   // the numero sign on Shift+3
      {"a", {0x41}},                    // ASCII letters are names, whatever the layout
  };
  for (const Case& c : cases) {
    Result<std::vector<KeyEvent>> events = parse_key_combo(c.combo);
    ASSERT_TRUE(events) << c.combo << ": " << events.error().text();
    EXPECT_EQ(pressed_keys(*events), c.keys) << c.combo;
  }

  // A character behind AltGr (Ctrl+Alt on the key) is pressed with its key alone.
  os::sim::KeyboardLayout german = os::sim::us_keyboard_layout();
  german[u'\u20AC'] = 0x0645;
  german[u'@'] = 0x0651;
  german[u'\u00B0'] = 0x01DC;  // Shift on the same key as ^
  os::sim::set_keyboard_layout(german);
  auto keys_of = [](std::string combo) { return pressed_keys(*parse_key_combo(combo)); };
  EXPECT_EQ(keys_of("\xE2\x82\xAC"), (Keys{0x45}));
  EXPECT_EQ(keys_of("ctrl+@"), (Keys{0x11, 0x51}));
  EXPECT_EQ(keys_of("\xC2\xB0"), (Keys{0x10, 0xDC}));
}

TEST(KeyNames, NameRulesAndKeySets) {
  const std::pair<std::string, std::optional<std::uint16_t>> names[] = {
      {"f+5", 0x74},         {"f1", 0x70},           {"f+", std::nullopt},
      {"f-1", std::nullopt}, {"num+", std::nullopt}, {"num-", std::nullopt},
      {"num+3", 0x63},       {"num", std::nullopt},  {"z", 0x5A},
      {"9", 0x39},           {"capslock", 0x14},     {"printscreen", 0x2C},
      {"playpause", 0xB3},   {"rwin", 0x5C},         {"ralt", 0xA5},
      {"ins", std::nullopt}, {"caps", std::nullopt}, {"f99999999999", std::nullopt},
  };
  for (const auto& [name, vk] : names) EXPECT_EQ(key_name_code(name), vk) << name;

  EXPECT_TRUE(is_modifier_key(0x5C));
  EXPECT_FALSE(is_held_modifier_key(0x12));
  EXPECT_TRUE(is_held_modifier_key(0xA3));
  EXPECT_TRUE(is_extended_key(0x2C));
  EXPECT_FALSE(is_extended_key(0x0D));
}

}  // namespace
}  // namespace talvoro::inputs
