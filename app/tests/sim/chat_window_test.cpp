// The chat-window jobs on stand-in element trees: which field takes the text, which buttons count
// as the send button, and what a field that does not clear answers.

#include <gtest/gtest.h>

#include "act/chat_window.h"
#include "act_fixture.h"

namespace talvoro::act::testing {
namespace {

class ChatWindowTest : public ActTest {
 protected:
  void SetUp() override {
    ActTest::SetUp();
    chat = add_app("Claude", "claude.exe", {0, 0, 1200, 900});
    focus(chat);
  }

  SimElementPtr field(const std::string& name, os::Rect rect, std::string value = "") {
    SimElementPtr e = add(root(chat), kEdit, name, rect);
    e->value_pattern = true;
    e->value = std::move(value);
    return e;
  }
  SimElementPtr button(const std::string& name, const SimElementPtr& clears = nullptr) {
    SimElementPtr b = add(root(chat), kButton, name, {1100, 850, 1180, 880});
    b->invoke_pattern = true;
    if (clears)
      b->on_invoke = [clears] {
        std::lock_guard lock(os::sim::element_state_lock());
        clears->value.clear();
      };
    return b;
  }

  ChatSendAnswer send(const std::string& text, bool press = true) {
    auto [reply, answer] = uia::make_reply<ChatSendAnswer>();
    EXPECT_TRUE(engine().ports.send_uia_job(
        chat_send_job(os::WindowHandle(chat), text, kChatSendButtonNames, press, std::move(reply))));
    auto got = answer.wait_for(std::chrono::nanoseconds(0));
    EXPECT_TRUE(got);
    return got ? *got : tl::unexpected(std::string("no answer"));
  }
  std::string focus_field() {
    auto [reply, answer] = uia::make_reply<std::string>();
    EXPECT_TRUE(engine().ports.send_uia_job(chat_focus_job(os::WindowHandle(chat), std::move(reply))));
    auto got = answer.wait_for(std::chrono::nanoseconds(0));
    return got ? *got : std::string("no answer");
  }

  WindowHandle chat = 0;
};

TEST_F(ChatWindowTest, TheFieldChoice) {
  SimElementPtr search = field("Search", {10, 860, 180, 890});  // lowest, but narrower than 200 px
  SimElementPtr notes = field("Notes", {10, 100, 1190, 400});
  SimElementPtr message = field("Message", {10, 700, 1190, 760}, "  ");
  ASSERT_EQ(send("hi", false), (ChatSendReply{"inserted", ""}));
  EXPECT_EQ(message->value, "hi");
  EXPECT_EQ(notes->value, "");
  EXPECT_EQ(search->value, "");

  // A focused field wins over a lower one; the text goes behind what it holds.
  notes->value = "Dear Claude,";
  os::sim::focus_element(os::WindowHandle(chat), *notes);
  ASSERT_EQ(send("hello", false), (ChatSendReply{"inserted", ""}));
  EXPECT_EQ(notes->value, "Dear Claude, hello");

  // A read-only field takes nothing: the caller tries again later.
  notes->read_only = true;
  EXPECT_EQ(send("again", false), ChatSendReply{});
  EXPECT_EQ(notes->value, "Dear Claude, hello");

  // Only narrow fields: nothing.
  notes->rect = {10, 100, 150, 400};
  message->rect = {10, 700, 150, 760};
  EXPECT_EQ(send("x", false), ChatSendReply{});
}

TEST_F(ChatWindowTest, SendButtons) {
  SimElementPtr message = field("Message", {10, 700, 1190, 760});
  struct Case {
    std::vector<std::string> buttons;
    std::string pressed;  // empty: none
  };
  const Case cases[] = {
      {{"Attach", "  Send  "}, "  Send  "},
      {{"ОТПРАВИТЬ"}, "ОТПРАВИТЬ"},
      {{"Send now", "Stop"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pressed);
    root(chat)->children.resize(1);
    std::vector<SimElementPtr> made;
    for (const std::string& name : c.buttons) made.push_back(button(name, message));
    ChatSendAnswer answer = send("question");
    ASSERT_TRUE(answer) << answer.error();
    if (c.pressed.empty()) {
      EXPECT_EQ(*answer, (ChatSendReply{"inserted", "кнопка отправки не найдена: Send now, Stop"}));
      continue;
    }
    EXPECT_EQ(*answer, (ChatSendReply{"sent", ""}));
    for (const SimElementPtr& b : made) EXPECT_EQ(b->invokes, b->name == c.pressed ? 1 : 0);
  }

  // The first matching button that is enabled and can be invoked is pressed.
  root(chat)->children.resize(1);
  SimElementPtr disabled = button("Send", message);
  disabled->enabled = false;
  SimElementPtr refusing = button("Submit", message);
  refusing->failures["invoke"] = os::uia::ComStatus{std::int32_t(0x80040201u), "gone"};
  SimElementPtr good = button("send message", message);
  EXPECT_EQ(send("q"), (ChatSendReply{"sent", ""}));
  EXPECT_EQ(disabled->invokes, 0);
  EXPECT_EQ(good->invokes, 1);

  // The seen names are cut to 300 characters.
  root(chat)->children.resize(1);
  for (int i = 0; i < 40; ++i) button("Button number " + std::to_string(i));
  ChatSendAnswer many = send("q");
  ASSERT_TRUE(many);
  EXPECT_EQ(utf8_length(many->note), utf8_length("кнопка отправки не найдена: ") + 300);
}

TEST_F(ChatWindowTest, AFieldThatDoesNotClear) {
  SimElementPtr message = field("Message", {10, 700, 1190, 760});
  button("Send");
  os::SteadyTime start = clock().now();
  EXPECT_EQ(send("question"), (ChatSendReply{"inserted", "нажал «Send», но поле не очистилось"}));
  EXPECT_GE(clock().now() - start, std::chrono::milliseconds(150 + 10 * 100));
  EXPECT_EQ(message->value, "question");

  // An empty text is always in the field, so it never counts as sent.
  message->value.clear();
  root(chat)->children.resize(1);
  button("Send", message);
  EXPECT_EQ(send(""), (ChatSendReply{"inserted", "нажал «Send», но поле не очистилось"}));
}

TEST_F(ChatWindowTest, AFailedSetValueIsTheAnswer) {
  SimElementPtr message = field("Message", {10, 700, 1190, 760});
  message->failures["set_value"] = os::uia::ComStatus{std::int32_t(0x80070005u), "Access is denied."};
  EXPECT_EQ(send("q"), tl::unexpected(std::string("UIA: Access is denied. (0x80070005)")));
}

TEST_F(ChatWindowTest, FocusJob) {
  EXPECT_EQ(focus_field(), "");
  SimElementPtr upper = field("Notes", {10, 100, 1190, 400});
  SimElementPtr lower = field("", {10, 700, 1190, 760});
  EXPECT_EQ(focus_field(), "поле ввода");
  EXPECT_TRUE(lower->has_focus);
  EXPECT_EQ(lower->focus_calls, 1);

  // A focused edit of the window's process stays as it is.
  os::sim::focus_element(os::WindowHandle(chat), *upper);
  EXPECT_EQ(focus_field(), "Notes");
  EXPECT_EQ(upper->focus_calls, 0);
  EXPECT_EQ(lower->focus_calls, 1);
}

}  // namespace
}  // namespace talvoro::act::testing
