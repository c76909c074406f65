// The immediate-mode widgets over several frames, as the handler runs them: hit tests, buttons,
// the switch, text fields with the clipboard of the stand-in desktop, dropdowns and segments.

#include "ui/widgets/widgets.h"

#include <functional>

#include <gtest/gtest.h>

#include "os/sim/ui.h"
#include "gfx/fonts.h"

namespace talvoro::ui {
namespace {

// Without faces every character is half the size wide: 6 px at 12 px.
class WidgetsTest : public ::testing::Test {
 protected:
  void SetUp() override { os::sim::reset_clipboard(); }

  // One frame in the handler's order; the one-frame input is cleared afterwards.
  void frame(const std::function<void(WidgetContext&)>& page) {
    WidgetContext ctx{painter, input, state, false};
    dropdown_popup_input(ctx);
    page(ctx);
    draw_dropdown_popup(ctx);
    last = {ctx.hovered_clickable, ctx.hovered_text, ctx.changed};
    input.click.reset();
    input.wheel = 0;
    input.keys.clear();
    input.typed.clear();
  }
  void move(float x, float y) { input.pointer = PointF32{x, y}; }
  void press_release(PointF32 press, PointF32 release) {
    input.press = press;
    input.pointer = release;
    input.click = release;
  }
  void click(float x, float y) { press_release({x, y}, {x, y}); }

  struct Flags {
    bool clickable = false;
    bool text = false;
    bool changed = false;
  } last;

  gfx::ScopedFonts no_fonts{gfx::FontSet{}, gfx::OverlayFonts{}};
  gfx::Painter painter{400, 300, 1.0f};
  InputState input;
  WidgetState state;
};

const gfx::Rect kButton{100, 100, 80, 30};

TEST_F(WidgetsTest, AButtonIsClickedByAPressAndAReleaseInsideIt) {
  struct Case {
    const char* name;
    std::optional<PointF32> press;
    PointF32 release;
    bool clicked;
  };
  const std::vector<Case> cases = {
      {"inside", PointF32{110, 110}, {170, 120}, true},
      {"released outside", PointF32{110, 110}, {190, 120}, false},
      {"pressed elsewhere", PointF32{50, 50}, {110, 110}, false},
      {"no press known", std::nullopt, {110, 110}, true},
      {"right edge is outside", PointF32{180, 110}, {180, 110}, false},
      {"left edge is inside", PointF32{100, 110}, {100, 110}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    input = {};
    input.press = c.press;
    input.pointer = c.release;
    input.click = c.release;
    bool clicked = false;
    frame([&](WidgetContext& ctx) {
      clicked = push_button(ctx, kButton, "OK", ButtonStyle::Primary, {}, true);
    });
    EXPECT_EQ(clicked, c.clicked);
    EXPECT_EQ(last.changed, c.clicked);
  }
}

TEST_F(WidgetsTest, ADisabledButtonNeverClicksNorShowsTheHand) {
  click(120, 110);
  bool clicked = true;
  frame([&](WidgetContext& ctx) {
    clicked = push_button(ctx, kButton, "OK", ButtonStyle::Outlined, "plus", false);
  });
  EXPECT_FALSE(clicked);
  EXPECT_FALSE(last.clickable);
  move(120, 110);
  frame([&](WidgetContext& ctx) { push_button(ctx, kButton, "OK", ButtonStyle::Outlined, "plus", true); });
  EXPECT_TRUE(last.clickable);
}

// Rects are content coordinates; the pointer is the window's: a scrolled page moves them apart.
TEST_F(WidgetsTest, HitTestsFollowTheScrollAndTheClip) {
  painter.set_offset_y(-50);
  move(120, 60);
  frame([&](WidgetContext& ctx) { EXPECT_TRUE(widget_hovered(ctx, kButton)); });
  painter.push_clip(gfx::Rect{0, 0, 400, 100});  // window coordinates 0..50 after the offset
  frame([&](WidgetContext& ctx) { EXPECT_FALSE(widget_hovered(ctx, kButton)); });
  painter.pop_clip();
  painter.set_offset_y(0);
  input.pointer.reset();
  frame([&](WidgetContext& ctx) { EXPECT_FALSE(widget_hovered(ctx, kButton)); });
  frame([&](WidgetContext& ctx) { EXPECT_FALSE(widget_hovered(ctx, gfx::Rect{100, 100, 0, 30})); });
}

TEST_F(WidgetsTest, ToggleSwitchReportsTheNewState) {
  std::optional<bool> result;
  click(60, 50);  // inside the 44 x 28 hit rect around the track at (60, 50)
  frame([&](WidgetContext& ctx) { result = toggle_switch(ctx, 60, 50, false); });
  EXPECT_EQ(result, true);
  EXPECT_TRUE(last.changed);
  click(99, 50);  // past the hit rect's right edge (56 + 44 = 100 is outside; 99 is in)
  frame([&](WidgetContext& ctx) { result = toggle_switch(ctx, 60, 50, true); });
  EXPECT_EQ(result, false);
  click(100, 50);
  frame([&](WidgetContext& ctx) { result = toggle_switch(ctx, 60, 50, true); });
  EXPECT_FALSE(result);
}

const std::vector<std::string> kItems = {"один", "два", "три"};
const gfx::Rect kDropdown{20, 40, 160, 32};

TEST_F(WidgetsTest, AnOpenListTakesTheClickAndChoosesInTheSameFrame) {
  click(50, 50);
  frame([&](WidgetContext& ctx) { EXPECT_FALSE(dropdown(ctx, "lang", kDropdown, kItems, 1)); });
  ASSERT_TRUE(state.popup);
  EXPECT_EQ(state.popup->rect.y, 76);  // below: 40 + 32 + 4
  EXPECT_FLOAT_EQ(state.popup->rect.h, 3 * 30 + 8);

  // Over the list, the button under it is not hovered; a click on it only closes the list.
  const gfx::Rect under{20, 150, 160, 30};
  move(60, 160);
  frame([&](WidgetContext& ctx) {
    EXPECT_FALSE(widget_hovered(ctx, under));
    dropdown(ctx, "lang", kDropdown, kItems, 1);
  });
  EXPECT_TRUE(last.clickable);  // the hovered row shows the hand
  click(60, 165);               // row 2: rows start at 76 + 4, 30 px each
  bool clicked = true;
  std::optional<std::size_t> chosen;
  frame([&](WidgetContext& ctx) {
    clicked = push_button(ctx, under, "x", ButtonStyle::Neutral, {}, true);
    chosen = dropdown(ctx, "lang", kDropdown, kItems, 1);
  });
  EXPECT_FALSE(clicked);
  EXPECT_EQ(chosen, 2u);
  EXPECT_FALSE(state.popup);

  // A click in the bottom margin only closes the list.
  click(50, 50);
  frame([&](WidgetContext& ctx) { dropdown(ctx, "lang", kDropdown, kItems, 1); });
  click(60, 172);
  frame([&](WidgetContext& ctx) { chosen = dropdown(ctx, "lang", kDropdown, kItems, 1); });
  EXPECT_FALSE(chosen);
  EXPECT_FALSE(state.popup);

  // The current item chosen again is still reported.
  click(50, 50);
  frame([&](WidgetContext& ctx) { dropdown(ctx, "lang", kDropdown, kItems, 1); });
  click(60, 77);  // the top margin chooses the first row; row 1 is 110..140
  frame([&](WidgetContext& ctx) { chosen = dropdown(ctx, "lang", kDropdown, kItems, 1); });
  EXPECT_EQ(chosen, 0u);
  click(50, 50);
  frame([&](WidgetContext& ctx) { dropdown(ctx, "lang", kDropdown, kItems, 1); });
  click(60, 120);
  frame([&](WidgetContext& ctx) { chosen = dropdown(ctx, "lang", kDropdown, kItems, 1); });
  EXPECT_EQ(chosen, 1u);

  // Escape closes an open list and stays in the queue for others.
  click(50, 50);
  frame([&](WidgetContext& ctx) { dropdown(ctx, "lang", kDropdown, kItems, 1); });
  input.keys.push_back(EditKey::Escape);
  WidgetContext ctx{painter, input, state, false};
  dropdown_popup_input(ctx);
  EXPECT_FALSE(state.popup);
  EXPECT_EQ(input.keys.size(), 1u);
}

TEST_F(WidgetsTest, AListThatWouldPassTheBottomOpensAbove) {
  struct Case {
    float y;
    std::size_t items;
    float list_y;
  };
  // The window is 300 high: a list may end at 292.
  for (const Case c : {Case{150, 3, 186}, Case{190, 3, 88}, Case{60, 9, 8}}) {
    SCOPED_TRACE(c.y);
    state = {};
    click(30, c.y + 5);
    frame([&](WidgetContext& ctx) {
      dropdown(ctx, "d", gfx::Rect{20, c.y, 160, 32}, std::vector<std::string>(c.items, "x"), 0);
    });
    ASSERT_TRUE(state.popup);
    EXPECT_EQ(state.popup->rect.y, c.list_y);
  }
}

const gfx::Rect kField{20, 20, 300, 34};

class TextFieldTest : public WidgetsTest {
 protected:
  bool field(std::string& value, bool multi = false) {
    bool entered = false;
    frame([&](WidgetContext& ctx) {
      entered = text_field(ctx, "name", kField, value, gfx::FontKind::Regular, "placeholder", multi);
    });
    return entered;
  }
  void keys(std::initializer_list<EditKey> list) { input.keys.insert(input.keys.end(), list); }
  void focus(std::string& value, bool multi = false) {
    click(30, 30);
    field(value, multi);
    ASSERT_EQ(state.focused_field, "name");
  }
};

TEST_F(TextFieldTest, TypingAndKeysEditByCharacters) {
  std::string value = "Привет";
  focus(value);
  EXPECT_EQ(state.caret, 6u);  // characters, not bytes
  keys({EditKey::Left, EditKey::Left, EditKey::Backspace});
  field(value);
  EXPECT_EQ(value, "Приет");
  EXPECT_TRUE(last.changed);
  // The typed text goes in before the frame's keys, whatever their order.
  input.typed = "ё\x01";
  keys({EditKey::Home, EditKey::Delete, EditKey::End});
  field(value);
  EXPECT_EQ(value, "риёет");
  EXPECT_EQ(state.caret, 5u);
  keys({EditKey::Right, EditKey::Delete});
  field(value);
  EXPECT_EQ(value, "риёет");  // nothing after the end
  EXPECT_FALSE(last.changed);
}

TEST_F(TextFieldTest, SelectAllIsReplacedByTypingAndEmptiedByBackspace) {
  std::string value = "old";
  focus(value);
  keys({EditKey::SelectAll});
  field(value);
  input.typed = "new";
  field(value);
  EXPECT_EQ(value, "new");
  EXPECT_FALSE(state.select_all);
  keys({EditKey::SelectAll, EditKey::Backspace});
  field(value);
  EXPECT_EQ(value, "");
  EXPECT_EQ(state.caret, 0u);
}

TEST_F(TextFieldTest, CopyAndCutNeedSelectAll) {
  std::string value = "текст";
  focus(value);
  os::sim::set_clipboard_text(u"before");
  keys({EditKey::Copy, EditKey::Cut});
  field(value);
  EXPECT_EQ(os::sim::clipboard_text(), u"before");
  EXPECT_EQ(value, "текст");
  keys({EditKey::SelectAll, EditKey::Copy});
  field(value);
  EXPECT_EQ(os::sim::clipboard_text(), u"текст");
  EXPECT_TRUE(state.select_all);
  os::sim::set_clipboard_text(u"x");
  keys({EditKey::Cut});
  field(value);
  EXPECT_EQ(os::sim::clipboard_text(), u"текст");
  EXPECT_EQ(value, "");
}

TEST_F(TextFieldTest, PasteJoinsLinesInASingleLineField) {
  struct Case {
    bool multi;
    std::u16string clipboard;
    std::string value;
  };
  const std::vector<Case> cases = {
      {false, u"one\r\ntwo", "onetwo"},
      {true, u"one\r\ntwo", "one\ntwo"},
      {false, u"a\tb\u0085c", "abc"},  // control characters stay out
      {true, u"lone\r", "lone"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    state = {};
    std::string value;
    focus(value, c.multi);
    os::sim::set_clipboard_text(c.clipboard);
    keys({EditKey::Paste});
    field(value, c.multi);
    EXPECT_EQ(value, c.value);
  }
  // An empty or busy clipboard pastes nothing, and select-all is cleared.
  std::string value = "kept";
  state = {};
  focus(value);
  os::sim::set_clipboard_picture_only();
  keys({EditKey::Paste});
  field(value);
  EXPECT_EQ(value, "kept");
  keys({EditKey::SelectAll, EditKey::Paste});
  field(value);
  EXPECT_EQ(value, "");
  EXPECT_FALSE(state.select_all);
}

TEST_F(TextFieldTest, EnterAndTheFocus) {
  std::string value = "abc";
  focus(value);
  keys({EditKey::Enter});
  EXPECT_TRUE(field(value));
  EXPECT_EQ(state.focused_field, "name");
  EXPECT_EQ(value, "abc");

  std::string lines = "abc";
  state = {};
  focus(lines, true);
  keys({EditKey::Enter});
  EXPECT_FALSE(field(lines, true));
  EXPECT_EQ(lines, "abc\n");

  // A click into the focused field puts the caret at the end again and clears select-all.
  keys({EditKey::Home, EditKey::SelectAll});
  field(value);
  click(40, 30);
  field(value);
  EXPECT_EQ(state.caret, 3u);
  EXPECT_FALSE(state.select_all);

  // A click elsewhere unfocuses it; so do Escape and Tab, after which the keys do nothing.
  click(350, 200);
  field(value);
  EXPECT_FALSE(state.focused_field);
  for (EditKey leave : {EditKey::Escape, EditKey::Tab}) {
    focus(value);
    keys({leave, EditKey::Backspace});
    field(value);
    EXPECT_FALSE(state.focused_field);
    EXPECT_EQ(value, "abc");
    EXPECT_TRUE(input.keys.empty());
  }
  // The field over the pointer shows the I-beam.
  move(30, 30);
  field(value);
  EXPECT_TRUE(last.text);
}

TEST_F(WidgetsTest, SegmentedReportsAnotherOption) {
  // "abcde" and "abcdefg": 30 and 42 px wide at 12 px.
  const std::vector<std::string> options = {"abcde", "abcdefg"};
  EXPECT_FLOAT_EQ(segmented_width(options), 30 + 22 + 42 + 22 + 4);
  EXPECT_FLOAT_EQ(segmented_width({"", "x"}), 22 + 6 + 22 + 4);
  std::optional<std::size_t> result;
  click(20, 15);  // the first, selected segment
  frame([&](WidgetContext& ctx) { result = segmented(ctx, 10, 0, options, 0); });
  EXPECT_FALSE(result);
  click(70, 15);  // the second starts at 10 + 2 + 52 = 64
  frame([&](WidgetContext& ctx) { result = segmented(ctx, 10, 0, options, 0); });
  EXPECT_EQ(result, 1u);
}

TEST_F(WidgetsTest, ParagraphAndRightAlignedText) {
  float height = 0;
  frame([&](WidgetContext& ctx) {
    height = draw_paragraph(ctx.painter, false, 0, 0, 62, 12, "one two three four", 0x1A1A1A, 0xF1F1F1);
  });
  EXPECT_FLOAT_EQ(height, 2 * 17);  // "one two" and "three four" fit 62 px; lines of round(1.45 x 12)
  float width = 0;
  frame([&](WidgetContext& ctx) { width = text_right(ctx.painter, true, 200, 50, "12 тыс"); });
  EXPECT_FLOAT_EQ(width, 6 * 6);
}

}  // namespace
}  // namespace talvoro::ui
