#include <gtest/gtest.h>

#include "act_fixture.h"
#include "capture/shared_capture.h"
#include "ocr/ocr_engines.h"
#include "os/sim/ocr_stand_in.h"
#include "read/read_text.h"
#include "tools/reading_tools.h"

namespace talvoro::read {
namespace {

using act::testing::kButton;
using act::testing::kDoc;
using act::testing::kEdit;
using act::testing::kPane;
using act::testing::kText;
using os::RawOcrLine;
using os::RawOcrWord;

std::string repeat(std::string_view piece, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += piece;
  return out;
}

// Elements of a reader application read through UI Automation on the test's "uia" worker, and
// read by OCR (a scripted recognizer over a grey frame) when the application has no text for them.
class ReadTextTarget : public act::testing::ActTest {
 protected:
  void SetUp() override {
    ActTest::SetUp();
    os::sim::OcrScript script;
    script.installed = {"en-US"};
    script.profile = {"en-US"};
    script.readings["en-US"] =
        std::vector<RawOcrLine>{RawOcrLine{"seen", {RawOcrWord{"seen", 0, 0, 20, 10}}}};
    os::sim::set_ocr_script(script);
    {
      capture::Frame f;
      f.width = 1920;
      f.height = 1080;
      f.pixels.assign(1920 * 1080 * 4, 0x80);
      std::lock_guard lock(capture_->frame_lock);
      capture_->frame = std::move(f);
    }
    reader = add_app("Reader", "reader.exe", {0, 0, 1200, 900});
    focus(reader);
  }
  void TearDown() override {
    os::sim::set_ocr_script(std::nullopt);
    ActTest::TearDown();
  }

  std::string read(ReadTextRequest r) {
    auto got = read_text_tool(engine(), *capture_, store_, tools::element_reading(engine()), std::move(r));
    return got ? *got : "failure " + got.error();
  }
  std::string target(const std::string& name, bool full = false) {
    rescan();
    return read({std::nullopt, std::nullopt, id_of(name), full});
  }

  map::WindowHandle reader = 0;
  std::shared_ptr<capture::SharedCapture> capture_ =
      std::make_shared<capture::SharedCapture>(os::clock().now());
  ocr::OcrStore store_{[] { return ocr::create_ocr_engines(std::nullopt); }};
};

TEST_F(ReadTextTarget, TheTextComesFromTheApplication) {
  const std::string article = "The article itself" + repeat(", long enough to count as content", 3) + ".";
  const std::string footer = "Cookie settings and a short footer";  // 34 characters: too short
  auto page = add(root(reader), kDoc, "Example page", {10, 100, 600, 500});
  page->document = "Menu\r\nHome\r\n\r\n\r\n" + article + "  \r\nfooter\xEF\xBF\xBC";
  auto main = add(page, kPane, "Main", {20, 120, 590, 400});
  main->main_landmark = true;
  main->range_text = article + "\xEF\xBF\xBC";
  auto small = add(page, kPane, "Footer", {20, 420, 590, 490});
  small->main_landmark = true;
  small->range_text = footer;
  // Containers without children leave the map.
  add(main, kText, "Headline", {30, 130, 300, 150});
  auto field = add(root(reader), kEdit, "Notes", {10, 10, 300, 40});
  field->value_pattern = true;
  field->value = "first\r\n\r\n\r\nlast  ";
  const std::string name = "Caf\xC3\xA9 \"menu\" " + repeat("x", 70);
  add(root(reader), kButton, name, {400, 10, 500, 40});
  const std::string note = " (main content; full=true for the whole page)";
  auto header = [&](const std::string& element, const std::string& role, const std::string& shown,
                    std::size_t chars, const std::string& with) {
    return "[" + id_of(element) + " " + role + " \"" + shown + "\": " + std::to_string(chars) +
           " chars, from the app" + with + "]\n";
  };
  const std::string whole = "Menu\nHome\n\n" + article + "\nfooter";

  // The main landmark's text, tidied; the short one is left out.
  std::string got = target("Example page");

  EXPECT_EQ(got, header("Example page", "doc", "Example page", article.size(), note) + article);
  EXPECT_EQ(target("Example page", true),
            header("Example page", "doc", "Example page", whole.size(), "") + whole);
  // Without a main landmark that says something, the whole document comes back, with the note.
  main->range_text.reset();
  EXPECT_EQ(target("Example page"),
            header("Example page", "doc", "Example page", whole.size(), note) + whole);
  // A value keeps its blank lines and trailing blanks; only its line breaks change.
  EXPECT_EQ(target("Notes"), header("Notes", "edit", "Notes", 14, "") + "first\n\n\nlast  ");
  // A name is the text of last resort; the header shows its first 60 characters as they are.
  EXPECT_EQ(target(name), header(name, "button", "Caf\xC3\xA9 \"menu\" " + repeat("x", 48), 82, "") + name);
}

TEST_F(ReadTextTarget, WithoutTextFromTheApplicationTheRectangleIsRead) {
  auto gone = add(root(reader), kButton, "Gone", {400, 200, 500, 230});
  add(root(reader), kButton, "Stay", {520, 200, 600, 230});
  fake().ocr_engine = true;
  fake().ocr_lines = {{"Total 140", {100, 300, 300, 330}}};
  rescan();
  // Every source of the application failing is no failure: its rectangle is read.
  gone->unreadable.insert(30005);
  EXPECT_EQ(read({std::nullopt, std::nullopt, id_of("Gone")}),
            "[ocr en-US 1 lines in (400, 200, 500, 230)]\n\"seen\" @410,205");
  // An OCR line of the map is read where it is, with the margin of a screenshot of a target.
  EXPECT_EQ(read({std::nullopt, std::nullopt, id_of("Total 140")}),
            "[ocr en-US 1 lines in (80, 280, 320, 350)]\n\"seen\" @90,285");
}

TEST_F(ReadTextTarget, TheWorkerUnavailableOrSilent) {
  add(root(reader), kButton, "Save", {10, 10, 100, 40});
  rescan();
  const std::string id = id_of("Save");
  jobs = Jobs::Refused;
  EXPECT_EQ(read({std::nullopt, std::nullopt, id}), "failure RuntimeError: UI Automation unavailable");
  jobs = Jobs::Ignored;
  EXPECT_EQ(read({std::nullopt, std::nullopt, id}), "failure TimeoutError: ");
  jobs = Jobs::Run;
  EXPECT_EQ(read({std::nullopt, std::nullopt, "1.99"}), "failure LookupError: unknown element 1.99");
}

TEST(ElementText, AnElementPastItsWindowsListIsNoSuchElement) {
  os::uia::UiaThreadMark mark;
  auto automation = os::uia::create_automation();
  ASSERT_TRUE(automation);
  uia::LiveElements live;
  ElementTextReply reply = read_element_text(**automation, live, 0, false);
  EXPECT_EQ(reply.kind, ElementTextReply::Kind::Failure);
  EXPECT_EQ(reply.text, "no such element");
}

}  // namespace
}  // namespace talvoro::read
