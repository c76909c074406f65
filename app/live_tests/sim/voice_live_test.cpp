// A voice command end to end on the stand-in desktop with the tiny speech model: an espeak-ng
// recording in the microphone, the voice key held and released through the installed hook, the
// text in the stand-in chat window and sent, and the pill's voice states in order.

#include <cstdlib>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "../wait_until.h"

#include "../../tests/speech_fixture.h"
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
constexpr std::uint32_t kRightCtrl = 163;

// The first channel of the WAV file at 16 kHz, as the recording hands it over.
std::vector<float> speech_at_16k(const os::sim::SimMicrophone& mic) {
  std::vector<float> raw;
  voice::append_input_block(raw, mic.config->format, mic.sound.data(),
                            mic.sound.size() / os::sample_format_bytes(mic.config->format), mic.config->channels,
                            SIZE_MAX);
  return voice::resample_to_16k(raw, mic.config->sample_rate);
}

TEST(VoiceLive, HoldTheKeySpeakReleaseAndTheTextIsSent) {
  testing::SpeechInstall install;
  testing::TempFolder temp;
  const std::string wav = (temp.path() / "said.wav").string();
  ASSERT_EQ(std::system(fmt::format("espeak-ng -v en -a 180 -w '{}' 'Hello world' >/dev/null 2>&1", wav).c_str()), 0);
  const os::sim::SimMicrophone mic = os::sim::wav_microphone("mic", "Stand-in microphone", wav);
  os::sim::set_microphones({mic}, "mic");
  Result<whisper::Transcript> expected = whisper::transcribe(testing::tiny_engine(), speech_at_16k(mic), "en");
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
  os::sim::SimElementPtr field = os::sim::add_child(root, os::sim::make_element(50004, "Message", {120, 850, 1280, 920}));
  field->value_pattern = true;
  os::sim::set_element_tree(chat, root);
  const os::WindowHandle was_in_front = os::sim::desktop().foreground_window();
  os::sim::desktop().set_foreground(chat);
  os::sim::clear_input_journal();

  const std::filesystem::path settings_file = data_dir() / "settings.json";
  const std::string before = std::filesystem::exists(settings_file) ? testing::read_bytes(settings_file) : "{}";
  testing::write_bytes(settings_file, R"({"voice": true, "voice_lang": "en"})");
  const int hooks_before = os::sim::installed_hook_count(os::kWhKeyboardLl);
  voice::apply_voice_settings();
  ASSERT_TRUE(live::wait_until([&] { return os::sim::installed_hook_count(os::kWhKeyboardLl) > hooks_before; }))
      << "the voice hook is installed";

  // The voice states as the pill reads them, each change once.
  std::atomic<bool> watching{true};
  std::vector<std::string> words;
  std::mutex words_mutex;
  std::thread watcher([&] {
    for (bool last = false; !last;) {
      last = !watching.load();  // one more look after the end
      const std::string word = presence::presence_record().with_state(
          [](const presence::PresenceState& s) { return s.voice_state ? s.voice_state->word : std::string(); });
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

  testing::write_bytes(settings_file, before);
  voice::apply_voice_settings();
  voice::voice_threads().join_all();
  os::sim::set_microphones({}, std::nullopt);
  os::sim::desktop().remove_window(chat);
  os::sim::desktop().set_foreground(was_in_front);
}

}  // namespace
}  // namespace talvoro
