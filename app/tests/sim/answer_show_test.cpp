// The show_answer action against a panel service of the test's own: what it sends to the panel
// and what it tells the agent.

#include "answer/show_answer.h"

#include <gtest/gtest.h>

#include "../../../engine/tests/temp_folder.h"
#include "base/utf.h"
#include "blocklist/blocklist.h"
#include "i18n/tr.h"
#include "os/sim/desktop.h"
#include "gfx/image_file.h"

namespace talvoro::answer {
namespace {

class ShowAnswer : public ::testing::Test {
 protected:
  ShowAnswer() {
    os::sim::desktop().reset();
    service_.hold_key = "ralt";
    service_.sender = channel_.first;
    std::vector<std::uint8_t> rgba(60 * 40 * 4, 180);
    const std::string png = *gfx::encode_png(rgba, 60, 40, 4);
    testing::write_bytes(folder_.path() / "good.png", png);
    good_ = os::path_to_utf8(folder_.path() / "good.png");
    missing_ = os::path_to_utf8(folder_.path() / "missing.png");
  }
  ~ShowAnswer() override {
    blocklist::rebuild_blocklist({});
    os::sim::desktop().reset();
  }
  std::string show(std::string_view text, std::vector<std::string> images = {},
                   std::optional<std::string> title = std::nullopt) {
    tools::StepOutcome o = show_answer_panel(service_, sources_, text, images, title);
    EXPECT_EQ(o.kind, tools::StepOutcome::Kind::Done);
    return o.text;
  }
  std::vector<AnswerMessage> sent() {
    std::vector<AnswerMessage> out;
    while (auto m = channel_.second.try_recv()) out.push_back(std::move(*m));
    return out;
  }
  std::string shown(std::size_t chars, std::size_t pictures) {
    return "answer shown at the right edge of the screen (" + std::to_string(chars) + " chars, " +
           std::to_string(pictures) + (pictures == 1 ? " picture" : " pictures") +
           "); the user scrolls it holding " + i18n::tr("правый Alt");
  }
  std::string no_file(const std::string& path) { return path + ": FileNotFoundError: no such file: " + path; }

  AnswerPanelService service_;
  std::pair<uia::Sender<AnswerMessage>, uia::Receiver<AnswerMessage>> channel_ =
      uia::make_channel<AnswerMessage>();
  PictureServices sources_;
  testing::TempFolder folder_;
  std::string good_, missing_;
};

TEST_F(ShowAnswer, BlankTextWithoutPicturesRemovesTheAnswerEvenWhenThePanelIsOff) {
  for (bool enabled : {true, false}) {
    service_.enabled = enabled;
    EXPECT_EQ(show(" \n\t\r\n "), "answer panel removed");
    auto messages = sent();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_FALSE(messages[0].has_value());
  }
}

TEST_F(ShowAnswer, ATurnedOffPanelResolvesNothingAndSendsNothing) {
  service_.enabled = false;
  EXPECT_EQ(show("hello", {missing_, "no such thing"}),
            "the answer panel is turned off in talvoro settings; give the answer in your reply");
  EXPECT_TRUE(sent().empty());
}

TEST_F(ShowAnswer, TextTitleAndPicturesWithinTheirLimits) {
  struct Case {
    const char* what;
    std::string text;
    std::vector<std::string> images;
    std::optional<std::string> title;
    std::string result;
    std::size_t text_chars, pictures;
    std::string sent_title;
  };
  const std::string long_text = std::string(5000, 'a') + [] {
    std::string s;
    for (int i = 0; i < 20000; ++i) s += "я";
    return s;
  }();
  const std::string title70 = "   " + std::string(70, 'T');
  std::vector<std::string> ten = {good_, good_, missing_, good_, good_, good_, good_, good_, missing_, good_};
  const Case cases[] = {
      {"blanks and one picture", "   ", {good_}, std::nullopt, shown(3, 1), 3, 1, ""},
      {"no picture", "hello", {}, std::nullopt, shown(5, 0), 5, 0, ""},
      {"two pictures", "hello", {good_, good_}, std::nullopt, shown(5, 2), 5, 2, ""},
      {"25000 characters",
       long_text,
       {},
       std::nullopt,
       shown(25000, 0) + "\nthe text was cut: the panel holds the first 20000 chars of it",
       20000,
       0,
       ""},
      {"ten sources", "x", ten, std::nullopt, shown(1, 7) + "\nnot shown: " + no_file(missing_), 1, 7, ""},
      {"a long title", "x", {}, title70, shown(1, 0), 1, 0, std::string(60, 'T')},
      {"a title of blanks", "x", {}, std::string("  "), shown(1, 0), 1, 0, ""},
      {"failures in source order",
       "x",
       {missing_, good_, "SCREEN"},
       std::nullopt,
       shown(1, 1) + "\nnot shown: " + no_file(missing_) +
           "; SCREEN: FileNotFoundError: no such file: SCREEN",
       1,
       1,
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(show(c.text, c.images, c.title), c.result);
    auto messages = sent();
    ASSERT_EQ(messages.size(), 1u);
    ASSERT_TRUE(messages[0].has_value());
    EXPECT_EQ(utf8_length(messages[0]->text), c.text_chars);
    EXPECT_TRUE(c.text.starts_with(messages[0]->text));
    EXPECT_EQ(messages[0]->pictures.size(), c.pictures);
    EXPECT_EQ(messages[0]->title, c.sent_title);
  }
}

TEST_F(ShowAnswer, ABlockedApplicationInFrontIsToldBeforeThePicturesNotShown) {
  os::sim::desktop().add_process({4100, u"C:\\Games\\EscapeFromTarkov.exe"});
  os::sim::SimWindow game;
  game.title = u"Tarkov";
  game.pid = 4100;
  game.rect = {0, 0, 800, 600};
  os::sim::desktop().set_foreground(os::sim::desktop().add_window(game));
  blocklist::rebuild_blocklist({});
  EXPECT_EQ(show("hello", {missing_}),
            shown(5, 0) + "; hidden while a blocked app is in front\nnot shown: " + no_file(missing_));
  ASSERT_EQ(sent().size(), 1u) << "sent all the same";
}

TEST_F(ShowAnswer, PicturesBelowTheHeightThePanelCanHoldAreNotSent) {
  std::string text;
  for (int i = 0; i < 19000; ++i) text += "\n";
  // 19000 blank lines are taller than the content picture's cap: the text is cut, and the agent
  // is told how much of it the panel holds.
  EXPECT_EQ(
      show(text, {good_, missing_, good_}),
      shown(19000, 0) +
          "\nthe text was cut: the panel holds about 5730 chars of it at this width; the end reads \u2026" +
          "\nnot shown: " + good_ + ": ValueError: the answer is too long to show this picture; " +
          no_file(missing_) + "; " + good_ + ": ValueError: the answer is too long to show this picture");
  auto messages = sent();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_TRUE(messages[0]->pictures.empty());
  // A text that fits says nothing of a cut.
  EXPECT_EQ(show("short", {}), shown(5, 0));
}

}  // namespace
}  // namespace talvoro::answer
