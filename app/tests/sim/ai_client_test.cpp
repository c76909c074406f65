// The AI chat window a voice command goes to: the agent's window while it works, the chat in front,
// the voice_target setting, the remembered windows, then the first AI chat window on screen.

#include <gtest/gtest.h>

#include "voice_fixture.h"

#include "activity/ai_client.h"
#include "activity/last_client.h"
#include "presence/presence.h"
#include "wm/z_order.h"

namespace talvoro::voice::testing {
namespace {

using namespace std::chrono_literals;

class AiClientTest : public VoiceTest {
 protected:
  void SetUp() override {
    VoiceTest::SetUp();
    cursor = chat_app("main.cpp - Cursor", "Cursor.exe", {0, 0, 1000, 800});
    codex = chat_app("Codex", "codex.exe", {0, 0, 1000, 800});
    notes = add_window("Notes", "notepad.exe", {0, 0, 1000, 800});
    // Codex on top of the other chats, the notes above it.
    wm::bring_to_front(os::WindowHandle(codex));
    wm::bring_to_front(os::WindowHandle(notes));
    remembered({}, {});
    clock().advance(200s);  // no recent call
  }
  void TearDown() override {
    remembered({}, {});
    presence::presence_record().with_state([](presence::PresenceState& s) { s.active_calls = 0; });
    VoiceTest::TearDown();
  }
  void remembered(WindowHandle turn, WindowHandle last_chat) {
    presence::presence_record().with_state([&](presence::PresenceState& s) {
      s.turn_window = os::WindowHandle(turn);
      s.chat_window = os::WindowHandle(last_chat);
    });
  }
  std::optional<os::WindowHandle> front() { return activity::ai_client_in_front(); }
  static std::optional<os::WindowHandle> h(WindowHandle w) { return os::WindowHandle(w); }

  WindowHandle cursor = 0, codex = 0, notes = 0;
};

TEST_F(AiClientTest, WithoutAnAgentTheRulesFallThrough) {
  // The list's first window: the highest non-browser AI chat window.
  EXPECT_EQ(front(), h(codex));
  remembered(notes, cursor);
  EXPECT_EQ(front(), h(cursor)) << "the last chat window";
  remembered(notes, {});
  EXPECT_EQ(front(), h(notes)) << "the turn's window need not be an AI chat";
  settings(R"({"voice_target": "Claude"})");
  EXPECT_EQ(front(), h(chat)) << "the setting before the remembered windows";
  wm::bring_to_front(os::WindowHandle(cursor));
  EXPECT_EQ(front(), h(cursor)) << "the AI chat in front before the setting";
}

TEST_F(AiClientTest, TheAgentsWindowWhileItWorks) {
  remembered(cursor, codex);
  presence::presence_record().with_state([](presence::PresenceState& s) { s.active_calls = 1; });
  EXPECT_EQ(front(), h(cursor));
  presence::presence_record().with_state([](presence::PresenceState& s) { s.active_calls = 0; });
  // A call less than 180 s ago counts too; a turn window that is no AI chat gives way to the client.
  remembered(notes, {});
  activity::note_last_client("claude-ai");
  EXPECT_EQ(front(), h(chat));
  activity::note_last_client("openai-codex");
  EXPECT_EQ(front(), h(codex)) << "\"codex\" comes before \"openai\"";
  clock().advance(181s);
  EXPECT_EQ(front(), h(notes)) << "too long ago: the remembered turn window";
}

}  // namespace
}  // namespace talvoro::voice::testing
