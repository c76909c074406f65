#include "toolbars/toolbar_names.h"

#include "os/sim/remote_memory.h"
#include "uia/scan.h"
#include "uia_fixture.h"

namespace talvoro::testing {
namespace {

using os::sim::desktop;
using os::sim::FakeButton;
using os::sim::FakeTool;

TEST(CleanCommandText, Forms) {
  EXPECT_EQ(toolbars::clean_command_text("&Open\tCtrl+O"), "Open");
  EXPECT_EQ(toolbars::clean_command_text("  Save  &As…  "), "Save As…");
  EXPECT_EQ(toolbars::clean_command_text(" \u00A0 "), "");
  EXPECT_EQ(toolbars::clean_command_text("\tOnly accelerator"), "");
}

class ToolbarTest : public UiaDesktop, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    UiaDesktop::SetUp();
    toolbars::clear_toolbar_caches();
    os::sim::clear_process_memory();
    os::sim::clear_fake_controls();
    os::sim::process_memory(kPid).is_32bit = GetParam();
    toolbar = add_child_window(u"ToolbarWindow32", {0, 30, 400, 60});
    tips = add_window(u"", u"tooltips_class32", {0, 0, 1, 1}, kPid);
    os::sim::FakeToolbar tb;
    tb.process_id = kPid;
    tb.tooltip = tips;
    auto button = [](std::int32_t id, std::u16string text, int slot, bool separator = false) {
      return FakeButton{id, separator, std::move(text), os::Rect{slot * 40, 0, slot * 40 + 40, 30}};
    };
    tb.buttons = {button(101, u"&Open\tCtrl+O", 0),
                  button(102, u"   ", 1),
                  button(103, u"", 2),
                  button(104, u"Sep", 3, true),
                  button(105, std::u16string(2000, u'x'), 4),
                  button(106, u"", 5),
                  button(-2, u"", 6)};
    os::sim::set_fake_toolbar(toolbar, tb);
    os::sim::FakeTooltip tt;
    tt.process_id = kPid;
    std::uint64_t minus_two = GetParam() ? 0xFFFFFFFEull : ~std::uint64_t(1);
    tt.tools = {FakeTool{102, false, u"Save file"}, FakeTool{105, false, u"Long one"},
                FakeTool{106, true, u""}, FakeTool{minus_two, false, u"Negative id"}};
    os::sim::set_fake_tooltip(tips, tt);
    desktop().with_window(app, [](os::sim::SimWindow& w) { w.menu = {{103, u"&Print...\tCtrl+P"}}; });
  }

  os::WindowHandle add_child_window(std::u16string cls, os::Rect rect) {
    os::sim::SimWindow w;
    w.class_name = std::move(cls);
    w.rect = rect;
    w.pid = kPid;
    w.parent = app;
    return desktop().add_window(std::move(w));
  }

  std::vector<uia::UiaElement> nameless_at(std::vector<std::int32_t> xs) {
    std::vector<uia::UiaElement> out;
    for (std::int32_t x : xs) {
      uia::UiaElement e;
      e.role = "button";
      e.rect = {x - 5, 40, x + 5, 50};
      out.push_back(e);
    }
    return out;
  }

  std::vector<std::string> names_of(std::vector<uia::UiaElement> elements) {
    toolbars::name_buttons_from_toolbars(app, elements);
    std::vector<std::string> out;
    for (auto& e : elements) out.push_back(e.name);
    return out;
  }

  static constexpr os::ProcessId kPid = 10;
  os::WindowHandle toolbar, tips;
};

TEST_P(ToolbarTest, NamesFromTextTooltipAndMenu) {
  auto names = names_of(nameless_at({20, 60, 100, 140, 180, 220, 260}));
  EXPECT_EQ(names,
            (std::vector<std::string>{"Open", "Save file", "Print...", "", "Long one", "", "Negative id"}));
  auto& memory = os::sim::process_memory(kPid);
  EXPECT_EQ(memory.overruns, 0);
  EXPECT_EQ(memory.allocations, 0);
}

TEST_P(ToolbarTest, CentreOnTheEdges) {
  auto elements = nameless_at({0, 0});
  elements[0].rect = {-5, 40, 5, 50};   // centre x 0: the left edge of the first button
  elements[1].rect = {35, 40, 45, 50};  // centre x 40: the right edge of the first, left of the second
  EXPECT_EQ(names_of(elements), (std::vector<std::string>{"Open", "Save file"}));
}

TEST_P(ToolbarTest, NamedAndOtherElementsAreLeftAlone) {
  auto elements = nameless_at({20, 20, 20});
  elements[0].name = "Mine";
  elements[1].role = "image";
  elements[2].role = "splitbutton";
  EXPECT_EQ(names_of(elements), (std::vector<std::string>{"Mine", "", "Open"}));
}

TEST_P(ToolbarTest, CachedWhileCountAndSizeStay) {
  EXPECT_EQ(names_of(nameless_at({20}))[0], "Open");
  os::sim::fake_toolbar(toolbar)->buttons[0].text = u"Changed";
  EXPECT_EQ(names_of(nameless_at({20}))[0], "Open");
  desktop().with_window(toolbar, [](os::sim::SimWindow& w) { w.rect.right = 420; });
  EXPECT_EQ(names_of(nameless_at({20}))[0], "Changed");
}

TEST_P(ToolbarTest, ToolLimits) {
  auto* tb = os::sim::fake_toolbar(toolbar);
  auto* tt = os::sim::fake_tooltip(tips);
  for (int i = 0; i < 200; ++i) tt->tools.push_back(FakeTool{std::uint64_t(1000 + i), false, u"t"});
  tb->buttons.resize(200, FakeButton{9999, false, u"", {0, 100, 1, 101}});
  names_of(nameless_at({20}));
  EXPECT_EQ(tt->enumerated, 128);

  toolbars::clear_toolbar_caches();
  tt->enumerated = 0;
  tb->answers_count = false;
  EXPECT_EQ(names_of(nameless_at({20}))[0], "");
  EXPECT_EQ(tt->enumerated, 8);
}

TEST_P(ToolbarTest, ProcessThatCannotBeOpenedGivesNoNames) {
  os::sim::process_memory(kPid).open_refused = true;
  EXPECT_EQ(names_of(nameless_at({20}))[0], "");
  os::sim::process_memory(kPid).open_refused = false;
  EXPECT_EQ(names_of(nameless_at({20}))[0], "");  // the empty result is cached
}

TEST_P(ToolbarTest, ScanNamesNamelessButtonsButKeepsTheReadName) {
  add(root, kToolBar, "Standard", {0, 30, 400, 60});
  add(root->children.back(), kButton, "", {0, 30, 40, 60});
  auto [reply, answer] = uia::make_reply<std::vector<uia::UiaWindowResult>>();
  uia::ScanState state;
  auto results = uia::serve_scan(*context, state, uia::ScanRequest{{app}, {}, 3000, reply});
  ASSERT_EQ(results[0].elements.size(), 2u);
  EXPECT_EQ(results[0].elements[1].name, "Open");
  EXPECT_EQ(results[0].elements[1].read_name, "");
}

INSTANTIATE_TEST_SUITE_P(Widths, ToolbarTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Process32" : "Process64"; });

}  // namespace
}  // namespace talvoro::testing
