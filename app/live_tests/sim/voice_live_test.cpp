// A voice command end to end on the stand-in desktop with the tiny speech model: an espeak-ng
// recording in the microphone, the voice key held and released through the installed hook, the
// text in the stand-in chat window and sent, and the pill's voice states in order; and the voice
// key while the answer panel shows an answer with the same hold key or another one.

#include <cstdlib>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "../answer_live.h"
#include "../wait_until.h"

#include "../../tests/speech_fixture.h"
#include "answer/answer_panel.h"
#include "base/utf.h"
#include "config/folders.h"
#include "config/settings.h"
#include "os/hooks.h"
#include "os/input.h"
#include "os/sim/audio.h"
#include "os/sim/desktop.h"
#include "os/sim/hooks.h"
#include "os/sim/input_journal.h"
#include "os/sim/uia_tree.h"
#include "presence/presence.h"
#include "voice/recording.h"
#include "voice/voice_control.h"
#include "voice/voice_hook.h"
#include "voice/voice_settings.h"
#include "whisper/decode.h"

namespace talvoro {
namespace {

using namespace std::chrono_literals;
constexpr std::uint32_t kRightCtrl = 163, kRightAlt = 165, kC = 0x43;

std::filesystem::path settings_file() {
  return data_dir() / "settings.json";
}

// The voice hook comes with the first switch-on of the process and stays, inert while voice is
// off.
bool voice_hook_installed = false;

// Writes the settings and applies them; true when voice is on and its hook is installed.
bool apply_voice(const std::string& json) {
  testing::write_bytes(settings_file(), json);
  const int before = os::sim::installed_hook_count(os::kWhKeyboardLl);
  voice::apply_voice_settings();
  if (!voice::voice_control().enabled.load()) return false;
  if (!voice_hook_installed)
    voice_hook_installed =
        live::wait_until([&] { return os::sim::installed_hook_count(os::kWhKeyboardLl) > before; });
  return voice_hook_installed;
}

struct Press {
  bool held = false;  // the hook holds a press of the voice key
  bool recording = false;
  bool session = false;
};

Press voice_press() {
  voice::VoiceControl& vc = voice::voice_control();
  std::lock_guard lock(vc.press_mutex);
  return {vc.press_state.pressed_at.has_value(), vc.press_state.recording,
          vc.press_state.session.has_value()};
}

// The pill's voice state with the moment it was set; empty when none.
std::string voice_state_seen() {
  return presence::presence_record().with_state([](const presence::PresenceState& s) {
    if (!s.voice_state) return std::string();
    return fmt::format("{} {} {}", s.voice_state->word, s.voice_state->text,
                       s.voice_state->at.time_since_epoch().count());
  });
}

bool has(const std::string& log, std::string_view line) {
  return log.find(line) != std::string::npos;
}

// The program's own input, key or mouse, sent since the journal was cleared.
std::size_t inputs_sent() {
  return os::sim::journal_of<os::sim::SentInput>().size();
}

std::string long_answer() {
  std::string text;
  for (int i = 0; i < 80; ++i) text += "line " + std::to_string(i) + "\\n";
  return R"({"text": ")" + text + R"("})";
}

// The voice hook is installed while an answer shows, so it is newer than the panel's hook and sees
// the hold key first, as when the user switches voice on with an answer on screen.
TEST(VoiceLive, TheAnswerPanelKeepsAPressOfItsHoldKey) {
  ASSERT_FALSE(voice_hook_installed) << "the first switch-on of voice in the process comes here";
  const std::string before =
      std::filesystem::exists(settings_file()) ? testing::read_bytes(settings_file()) : "{}";
  testing::write_bytes(settings_file(), R"({"voice": false})");
  const int hooks_before = os::sim::installed_hook_count(os::kWhKeyboardLl);
  ASSERT_TRUE(live::show_answer_step(long_answer()).starts_with("answer shown"));
  ASSERT_TRUE(live::wait_until([&] {
    return live::answer_panel_window() &&
           os::sim::installed_hook_count(os::kWhKeyboardLl) == hooks_before + 1;
  }));
  const answer::AnswerPanelService* service = answer::answer_panel_state();
  ASSERT_NE(service, nullptr);
  ASSERT_EQ(service->hold_key, "ralt");
  ASSERT_TRUE(apply_voice(R"({"voice": true, "voice_key": "ralt"})"));
  const os::sim::SimWindow w = *live::answer_panel_window();
  const os::Point over{w.rect.left + 100, w.rect.top + 300};

  struct Case {
    const char* voice_key;
    std::uint32_t vk;
    bool same;  // as the panel's hold key
  };
  const Case cases[] = {{"ralt", kRightAlt, true}, {"rctrl", kRightCtrl, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.voice_key);
    ASSERT_TRUE(apply_voice(fmt::format(R"({{"voice": true, "voice_key": "{}"}})", c.voice_key)));
    os::sim::clear_input_journal();
    const std::string state_before = voice_state_seen();
    os::sim::desktop().set_cursor(over);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(os::sim::feed_key(c.vk, true), c.same) << "the panel swallows its own key only";
    EXPECT_EQ(voice_press().recording, !c.same);
    EXPECT_EQ(voice_press().session, !c.same);
    // The panel's key: a repeat of the voice key, or another key that makes the voice press a
    // shortcut and cancels its recording at once. Either way the panel grabs and scrolls.
    EXPECT_TRUE(os::sim::feed_key(kRightAlt, true));
    EXPECT_FALSE(voice_press().recording);
    ASSERT_TRUE(live::wait_until(
        [] { return live::panel_cursor_window() && os::sim::installed_hook_count(os::kWhMouseLl) >= 1; }));
    const std::vector<std::uint8_t> picture = live::answer_panel_window()->layered_picture->bgra;
    live::feed_wheel(over, -360);
    EXPECT_TRUE(live::wait_until([&] {
      auto p = live::answer_panel_window();
      return p && p->layered_picture->bgra != picture;
    })) << "the text moved up";
    EXPECT_TRUE(os::sim::feed_key(kRightAlt, false));
    EXPECT_EQ(os::sim::feed_key(c.vk, false), false);
    EXPECT_TRUE(live::wait_until([] { return !live::panel_cursor_window(); }));
    voice::voice_threads().join_all();
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(has(log, "voice: key down, but the answer panel owns the key"), c.same) << log;
    EXPECT_EQ(has(log, "voice: key down, recording"), !c.same) << log;
    EXPECT_FALSE(has(log, "voice: key up")) << log;
    if (c.same) {
      EXPECT_EQ(voice_state_seen(), state_before) << "the pill shows nothing of voice";
    }
    EXPECT_FALSE(voice_press().held);
    EXPECT_EQ(inputs_sent(), 0u) << "nothing delivered";
    EXPECT_TRUE(live::answer_panel_window()) << "a press that scrolled keeps the answer";
  }

  // A press the panel took stays its own when the answer goes while the key is held: its
  // auto-repeat and its release reach neither the application nor a voice recording, whichever of
  // the two hooks sees the key first.
  ASSERT_TRUE(apply_voice(R"({"voice": true, "voice_key": "ralt"})"));
  auto hold_as_the_answer_goes = [&] {
    const std::string state_before = voice_state_seen();
    os::sim::desktop().set_cursor(over);
    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(os::sim::feed_key(kRightAlt, true));
    EXPECT_TRUE(live::wait_until([] { return live::panel_cursor_window().has_value(); }))
        << "the press grabs";
    EXPECT_EQ(live::show_answer_step(R"({"text": " "})"), "answer panel removed");
    EXPECT_TRUE(
        live::wait_until([&] { return !live::answer_panel_window() && !service->panel_shown.load(); }));
    EXPECT_TRUE(os::sim::feed_key(kRightAlt, true)) << "an auto-repeat";
    EXPECT_FALSE(voice_press().held);
    EXPECT_TRUE(os::sim::feed_key(kRightAlt, false));
    EXPECT_TRUE(live::wait_until([&] {
      return os::sim::installed_hook_count(os::kWhKeyboardLl) == hooks_before + 1;
    })) << "the panel's key hook goes after the release";
    voice::voice_threads().join_all();
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(has(log, "voice: key down, recording")) << log;
    EXPECT_EQ(voice_state_seen(), state_before);
  };
  {
    SCOPED_TRACE("the voice hook first");
    hold_as_the_answer_goes();
  }

  // With the answer gone the key records again.
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(os::sim::feed_key(kRightAlt, true));
  EXPECT_TRUE(voice_press().recording);
  EXPECT_TRUE(voice_press().session);
  EXPECT_FALSE(os::sim::feed_key(kC, true));
  EXPECT_FALSE(os::sim::feed_key(kC, false));
  EXPECT_FALSE(os::sim::feed_key(kRightAlt, false));
  voice::voice_threads().join_all();
  EXPECT_TRUE(has(::testing::internal::GetCapturedStderr(), "voice: key down, recording"));

  // The next answer hooks the key anew, ahead of the voice hook.
  ASSERT_TRUE(live::show_answer_step(long_answer()).starts_with("answer shown"));
  ASSERT_TRUE(live::wait_until([&] {
    return live::answer_panel_window() &&
           os::sim::installed_hook_count(os::kWhKeyboardLl) == hooks_before + 2;
  }));
  {
    SCOPED_TRACE("the panel's hook first");
    hold_as_the_answer_goes();
  }
  testing::write_bytes(settings_file(), before);
  voice::apply_voice_settings();
  voice::voice_threads().join_all();
}

// The first channel of the WAV file at 16 kHz, as the recording hands it over.
std::vector<float> speech_at_16k(const os::sim::SimMicrophone& mic) {
  std::vector<float> raw;
  voice::append_input_block(raw, mic.config->format, mic.sound.data(),
                            mic.sound.size() / os::sample_format_bytes(mic.config->format),
                            mic.config->channels, SIZE_MAX);
  return voice::resample_to_16k(raw, mic.config->sample_rate);
}

TEST(VoiceLive, HoldTheKeySpeakReleaseAndTheTextIsSent) {
  testing::SpeechInstall install;
  testing::TempFolder temp;
  const std::string wav = (temp.path() / "said.wav").string();
  ASSERT_EQ(
      std::system(fmt::format("espeak-ng -v en -a 180 -w '{}' 'Hello world' >/dev/null 2>&1", wav).c_str()),
      0);
  const os::sim::SimMicrophone mic = os::sim::wav_microphone("mic", "Stand-in microphone", wav);
  os::sim::set_microphones({mic}, "mic");
  Result<whisper::Transcript> expected =
      whisper::transcribe(testing::tiny_engine(), speech_at_16k(mic), "en");
  ASSERT_TRUE(expected);
  ASSERT_FALSE(expected->text.empty()) << "the tiny model hears words in the recording";

  // A Claude window in front with its chat input.
  const os::ProcessId pid = 7301;
  os::sim::desktop().add_process(os::sim::SimProcess{pid, u"C:\\Apps\\claude.exe"});
  os::sim::SimWindow w;
  w.title = u"Claude";
  w.class_name = u"Chrome_WidgetWin_1";
  w.pid = pid;
  w.rect = {100, 50, 1300, 950};
  const os::WindowHandle chat = os::sim::desktop().add_window(std::move(w));
  os::sim::SimElementPtr root = os::sim::make_element(50032, "Claude", {100, 50, 1300, 950});
  os::sim::SimElementPtr field =
      os::sim::add_child(root, os::sim::make_element(50004, "Message", {120, 850, 1280, 920}));
  field->value_pattern = true;
  os::sim::set_element_tree(chat, root);
  const os::WindowHandle was_in_front = os::sim::desktop().foreground_window();
  os::sim::desktop().set_foreground(chat);
  os::sim::clear_input_journal();

  const std::string before =
      std::filesystem::exists(settings_file()) ? testing::read_bytes(settings_file()) : "{}";
  ASSERT_TRUE(apply_voice(R"({"voice": true, "voice_lang": "en"})")) << "the voice hook is installed";

  // The voice states as the pill reads them, each change once.
  std::atomic<bool> watching{true};
  std::vector<std::string> words;
  std::mutex words_mutex;
  std::thread watcher([&] {
    for (bool last = false; !last;) {
      last = !watching.load();  // one more look after the end
      const std::string word = presence::presence_record().with_state([](const presence::PresenceState& s) {
        return s.voice_state ? s.voice_state->word : std::string();
      });
      {
        std::lock_guard lock(words_mutex);
        if (!word.empty() && (words.empty() || words.back() != word)) words.push_back(word);
      }
      std::this_thread::sleep_for(2ms);
    }
  });

  EXPECT_FALSE(os::sim::feed_key(kRightCtrl, true)) << "the hook never swallows the key";
  EXPECT_TRUE(live::wait_until([&] {
    std::lock_guard lock(words_mutex);
    return !words.empty();
  })) << "the listening text while the key is held";
  std::this_thread::sleep_for(100ms);
  const auto up = std::chrono::steady_clock::now();
  EXPECT_FALSE(os::sim::feed_key(kRightCtrl, false));
  const bool delivered = live::wait_until([&] { return !field->value.empty(); }, 60000ms);
  const auto delivery = std::chrono::steady_clock::now() - up;
  EXPECT_TRUE(delivered);
  EXPECT_TRUE(live::wait_until([&] { return !voice::voice_control().busy.load(); }));
  watching.store(false);
  watcher.join();

  EXPECT_EQ(field->value, expected->text);
  EXPECT_EQ(voice::voice_control().command(), expected->text);
  EXPECT_EQ(voice::voice_control().error(), "");
  bool enter = false;
  for (const os::sim::SentInput& s : os::sim::journal_of<os::sim::SentInput>())
    if (const auto* k = std::get_if<os::KeyboardInput>(&s.input); k && k->vk == 0x0D) enter = true;
  EXPECT_TRUE(enter) << "sent with Enter";
  EXPECT_EQ(words, (std::vector<std::string>{"listen", "transcribe", "sent"}));
  std::cout << "key-up to delivery with the tiny model: "
            << std::chrono::duration_cast<std::chrono::milliseconds>(delivery).count() << " ms\n";

  testing::write_bytes(settings_file(), before);
  voice::apply_voice_settings();
  voice::voice_threads().join_all();
  os::sim::set_microphones({}, std::nullopt);
  os::sim::desktop().remove_window(chat);
  os::sim::desktop().set_foreground(was_in_front);
}

}  // namespace
}  // namespace talvoro
