// The stand-in draws of a field's value only what can show: a value of 100,000 characters looks as
// the part of it that fits, and its drawing is no larger than the field's.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "../font_fixture.h"
#include "os/capture.h"
#include "os/env.h"
#include "os/sim/desktop.h"
#include "os/sim/pixels.h"
#include "os/sim/scene.h"
#include "gfx/scene_text.h"

namespace talvoro {
namespace {

using namespace std::chrono_literals;

// The screen's pixels inside the rectangle, as the capture sees them.
std::vector<std::uint8_t> screen_part(std::int32_t l, std::int32_t t, std::int32_t r, std::int32_t b) {
  auto source = os::make_desktop_frame_source();
  auto size = source->open();
  EXPECT_TRUE(size);
  os::AcquireResult acquired = source->acquire(0ms);
  auto* image = std::get_if<os::AcquireImage>(&acquired);
  EXPECT_NE(image, nullptr);
  std::vector<std::uint8_t> out;
  if (!image) return out;
  for (std::int32_t y = t; y < b; ++y) {
    const std::uint8_t* row = image->bytes + std::size_t(y) * image->pitch + std::size_t(l) * 4;
    out.insert(out.end(), row, row + std::size_t(r - l) * 4);
  }
  source->release();
  return out;
}

class FieldDrawing : public ::testing::Test {
 protected:
  FieldDrawing() : windir_("WINDIR", fixture_windir()) { gfx::install_scene_text_renderer(); }
  ~FieldDrawing() override {
    os::sim::desktop().reset();
    os::sim::set_sim_text_renderer({});
  }
  // A window with one element of `type` holding `value`; the screen's pixels of the window.
  std::vector<std::uint8_t> shown(const std::string& type, const std::string& value) {
    nlohmann::json scene = nlohmann::json::parse(R"({
      "windows": [{"id": "form", "title": "Form", "rect": [100, 100, 900, 700], "elements": [
        {"name": "Note", "rect": [120, 200, 880, 680]}]}]})");
    nlohmann::json& element = scene["windows"][0]["elements"][0];
    element["type"] = type;
    element["value"] = value;
    if (type == "edit") element["rect"] = {120, 120, 570, 143};
    auto parsed = os::sim::parse_scene(scene.dump(), "test");
    EXPECT_TRUE(parsed) << parsed.error().text();
    os::sim::desktop().load(std::move(*parsed));
    return screen_part(100, 100, 900, 700);
  }
  os::ScopedEnvVar windir_;
};

TEST_F(FieldDrawing, ALongValueShowsAsThePartOfItThatFits) {
  std::string lines;
  for (int i = 0; lines.size() < 100'000; ++i)
    lines += "line " + std::to_string(i) + " of the note, typed on\n";
  auto first_lines = [&](int n) {
    std::size_t at = 0;
    for (int i = 0; i < n; ++i) at = lines.find('\n', at) + 1;
    return lines.substr(0, at);
  };
  std::string one_line(100'000, 'x');
  for (std::size_t i = 0; i < one_line.size(); i += 7) one_line[i] = ' ';
  // Each start is wider or taller than its box (a field 450 x 23, a document 760 x 480, 16 px
  // text), and short enough to be drawn whole.
  struct Case {
    std::string name;
    std::string type;
    std::string value;
    std::string start;
  } cases[] = {
      {"field, one line", "edit", one_line, one_line.substr(0, 200)},
      {"field, many lines", "edit", lines, first_lines(2)},
      {"document, one line", "doc", one_line, one_line.substr(0, 200)},
      {"document, many lines", "doc", lines, first_lines(26)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::uint8_t> whole = shown(c.type, c.value);
    EXPECT_LT(os::sim::sim_text_drawing_bytes(), std::size_t{8} << 20);
    EXPECT_EQ(whole, shown(c.type, c.start));
    EXPECT_NE(whole, shown(c.type, "")) << "the value shows";
  }
}

}  // namespace
}  // namespace talvoro
