// A field holding megabytes: the map and its history keep the first 64 KiB of the value and a
// digest of the whole, so that every snapshot stays small and a change past the cut is still one.

#include <gtest/gtest.h>

#include "base/utf.h"
#include "map/element_text.h"
#include "map/history.h"
#include "map/kept_value.h"
#include "map/scan.h"
#include "map_engine_fixture.h"

namespace talvoro::map {
namespace {

using testing::el;

class LongValue : public testing::MapEngineTest {
 protected:
  void SetUp() override {
    editor_ = add_window("Notes - Editor", "editor.exe", {0, 0, 1200, 800});
    auto body = el("edit", "Body", {10, 50, 1190, 790}, 1, true);
    fake().trees[editor_] = {el("button", "Save", {10, 10, 90, 40}, 1, true), body};
    focus(editor_);
  }
  // Types the text into the field and rescans.
  void show(const std::string& text) {
    fake().trees[editor_].back().value = text;
    ++fake().change_seq;
    scan_screen(engine(), true, false, false);
  }
  WindowHandle editor_ = 0;
};

TEST_F(LongValue, TheMapKeepsTheStartAndSeesAChangeBeyondIt) {
  // One byte, then two-byte letters: 64 KiB falls inside a letter, and the cut goes before it.
  std::string text = "a";
  while (text.size() < 300 * 1024) text += "ж";
  text += "end";
  show(text);
  std::uint64_t seq = 0;
  {
    std::lock_guard lock(engine().state_lock);
    const ElementRecord* body = engine().state.map.elements->find("1.2");
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(body->value.size(), kKeptValueBytes - 1);
    EXPECT_TRUE(is_valid_utf8(body->value));
    EXPECT_EQ(body->value_digest, value_digest(text));
    const LiveElement& live = engine().state.info->elements.back();
    EXPECT_EQ(live.value, body->value);
    EXPECT_EQ(live.value_digest, body->value_digest);
    // The map text shows what it showed of the whole value.
    ElementRecord whole = *body;
    whole.value = text;
    EXPECT_EQ(element_brief(*body), element_brief(whole));
    seq = engine().state.map.seq;
  }

  // Only the last letter changes: a new snapshot, and the field is listed as changed.
  text.back() = 'D';
  show(text);
  {
    std::lock_guard lock(engine().state_lock);
    EXPECT_EQ(engine().state.map.seq, seq + 1);
    EXPECT_EQ(changes_since(engine().state.map, seq), R"({"added":[],"removed":[],"changed":["1.2"]})");
    seq = engine().state.map.seq;
  }
  // The same text again changes nothing.
  show(text);
  {
    std::lock_guard lock(engine().state_lock);
    EXPECT_EQ(engine().state.map.seq, seq);
  }
  // A short value is kept whole, without a digest.
  show("short");
  std::lock_guard lock(engine().state_lock);
  EXPECT_EQ(engine().state.map.elements->find("1.2")->value, "short");
  EXPECT_EQ(engine().state.map.elements->find("1.2")->value_digest, 0u);
}

}  // namespace
}  // namespace talvoro::map
