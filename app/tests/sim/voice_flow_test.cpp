// After the key is released: the sound checks, the language, the named targets, the source note,
// the failure texts, and the delivery into the stand-in chat window by each of its roads.

#include <gtest/gtest.h>

#include "voice_fixture.h"

#include "base/utf.h"
#include "config/presence_switch.h"
#include "config/setting_values.h"
#include "config/settings.h"
#include "i18n/tr.h"
#include "os/clipboard.h"
#include "os/env.h"
#include "os/sim/locale.h"
#include "os/sim/uia_tree.h"
#include "presence/chat_windows.h"
#include "ui/sys/clipboard.h"
#include "voice/delivery.h"
#include "voicemodel/download_state.h"
#include "wm/window_info.h"
#include "wm/z_order.h"

namespace talvoro::voice::testing {
namespace {

using namespace std::chrono_literals;

class VoiceFlowTest : public VoiceTest {
 protected:
  // A recording of the microphone's sound, as the hook hands it over.
  std::optional<RecordingSession> recording() {
    RecordingSession s = start_recording();
    wait_for_sound(s);
    return s;
  }
  tl::expected<void, std::string> say(os::WindowHandle in_front = {}) {
    return recognize_and_send(recording(), in_front);
  }
  std::string failure(os::WindowHandle in_front = {}) {
    auto r = say(in_front);
    return r ? "ok" : r.error();
  }
  // The capture reads the fields as it draws them: under the element-state lock.
  std::string value(WindowHandle w) {
    std::lock_guard lock(os::sim::element_state_lock());
    return field_of(w)->value;
  }
  void set_value(WindowHandle w, std::string text) {
    std::lock_guard lock(os::sim::element_state_lock());
    field_of(w)->value = std::move(text);
  }
  std::string stored(const char* key) { return setting_str(load_settings(), key, "<missing>"); }
};

TEST_F(VoiceFlowTest, TheTextGoesIntoTheChatInFrontAndIsSent) {
  settings(R"({"voice_lang": "en"})");
  ASSERT_EQ(failure(), "ok");
  EXPECT_EQ(value(chat), "hello world.");
  EXPECT_EQ(keys_pressed(), std::vector<std::string>{"enter"}) << "sent with a real Enter";
  EXPECT_EQ(voice_control().command(), "hello world.");
  EXPECT_EQ(voice_control().error(), "");
  ASSERT_EQ(recognitions.size(), 1u);
  EXPECT_EQ(recognitions[0].first, "en");
  EXPECT_EQ(recognitions[0].second, 32000u);
}

TEST_F(VoiceFlowTest, NoSpeech) {
  const std::string none =
      i18n::tr("не слышно речи в микрофоне «{device_name}» — выберите другой в настройках",
               {{"device_name", "Microphone (USB)"}});
  microphone(std::vector<float>(4640, 0.5f), 16000);  // 0.29 s
  EXPECT_EQ(failure(), none);
  microphone(spoken_tone(0.009f));
  EXPECT_EQ(failure(), none);
  EXPECT_TRUE(recognitions.empty()) << "the model is not started";
  microphone(spoken_tone(0.01f));
  EXPECT_EQ(failure(), "ok");
}

TEST_F(VoiceFlowTest, FailureTexts) {
  struct Case {
    const char* what;
    std::function<void()> arrange;
    std::string text;
  };
  const Case cases[] = {
      {"no microphone", [] { os::sim::set_microphones({}, std::nullopt); },
       i18n::tr("микрофон недоступен: {e}", {{"e", i18n::tr("нет микрофона")}})},
      {"nothing recognised", [this] { recognizes(""); }, i18n::tr("не разобрал слов, попробуйте ещё раз")},
      {"a failed recognition", [this] { recognition_failure = "whisper: poisoned"; }, "whisper: poisoned"},
      {"a name with no command", [this] { recognizes("Курсор!"); },
       i18n::tr("после «{named}» нет команды", {{"named", "Cursor"}})},
      {"a named app without a window", [this] { recognizes("Codex, run the tests"); },
       i18n::tr("не нашёл окно {named} — откройте его и повторите", {{"named", "Codex"}})},
      {"no AI chat window", [this] { os::sim::desktop().remove_window(os::WindowHandle(chat)); },
       i18n::tr("не нашёл окно чата ИИ — откройте его и повторите")},
  };
  for (const Case& c : cases) {
    c.arrange();
    EXPECT_EQ(failure(), c.text) << c.what;
    recognizes("hello world.");
    recognition_failure.reset();
    microphone(spoken_tone());
  }
}

TEST_F(VoiceFlowTest, TheFailureIsKeptAndTheNextSuccessClearsIt) {
  recognizes("");
  finish_voice(recording(), {});
  EXPECT_EQ(voice_control().error(), i18n::tr("не разобрал слов, попробуйте ещё раз"));
  EXPECT_FALSE(voice_control().busy.load());
  recognizes("again");
  finish_voice(recording(), {});
  EXPECT_EQ(voice_control().error(), "");
  EXPECT_EQ(voice_control().command(), "again");
  // While one runs, a second release loses its recording without a message.
  voice_control().busy.store(true);
  recognizes("lost");
  finish_voice(recording(), {});
  EXPECT_EQ(voice_control().command(), "again");
  EXPECT_TRUE(voice_control().busy.load());
}

TEST_F(VoiceFlowTest, NamedTargets) {
  const WindowHandle cursor = chat_app("main.cpp - Cursor", "Cursor.exe", {0, 0, 1000, 800});
  const WindowHandle dsh = chat_app("DeepSeek Harness", "dsh.exe", {0, 0, 1000, 800});
  focus(chat);
  struct Case {
    const char* said;
    WindowHandle target;
    const char* command;
  };
  // Delivering into a window behind brings it forward to press Enter: the unnamed one goes first,
  // while the chat is still the highest AI chat window.
  const Case cases[] = {
      {"Курсоры на экране", chat, "Курсоры на экране"},
      {"Курсор, открой файл readme", cursor, "Открой файл readme"},
      {"  cursor: fix it", cursor, "Fix it"},
      {"Дипсик харнесс: проверь тесты", dsh, "Проверь тесты"},
      {"клод — ёлка", chat, "Ёлка"},
  };
  for (const Case& c : cases) {
    for (WindowHandle w : {chat, cursor, dsh}) set_value(w, "");
    recognizes(c.said);
    ASSERT_EQ(failure(), "ok") << c.said;
    EXPECT_EQ(value(c.target), c.command) << c.said;
  }
  const std::vector<SpokenNamePair>& pairs = spoken_name_pairs();
  EXPECT_EQ(pairs.size(), 37u);
  auto at = [&](const char* spoken) {
    return std::find_if(pairs.begin(), pairs.end(),
                        [&](const SpokenNamePair& p) { return p.spoken == spoken; }) -
           pairs.begin();
  };
  EXPECT_LT(at("дипсик харнесс"), at("дипсик"));
  EXPECT_LT(at("чат джи пи ти"), at("чат gpt"));
  EXPECT_LT(at("deepseek harness"), at("дипсик харнесс")) << "16 characters before 14";
  EXPECT_LT(at("клоуд"), at("клауд")) << "equal lengths keep the table order";
}

TEST_F(VoiceFlowTest, Languages) {
  struct Case {
    const char* settings;
    std::uint16_t ui_language;
    std::vector<std::optional<std::string>> asked;
    std::string text;
    const char* learned;
  };
  const Case cases[] = {
      {R"({"voice_lang": "de"})", 0x0419, {"de"}, "hallo", "<missing>"},
      {R"({"voice_lang": ""})", 0x0809, {"en"}, "hello", "<missing>"},
      {"{}", 0x0419, {"ru"}, "привет", "<missing>"},
      {"{}", 0x241A, {std::nullopt}, "zdravo", "sr"},  // Serbian is none of the 27: detect
      {R"({"voice_lang": "auto"})", 0x0419, {std::nullopt}, "hi", "sr"},
      {R"({"voice_lang": "auto", "voice_lang_learned": "ru"})", 0x0419, {"ru"}, "привет", "ru"},
      {R"({"voice_lang": "auto", "voice_lang_learned": "ru"})", 0x0419, {"ru", std::nullopt}, "", "en"},
      {R"({"voice_lang": "xx"})", 0x0419, {"ru"}, "привет", "<missing>"},
  };
  for (const Case& c : cases) {
    settings(c.settings);
    os::sim::set_user_default_ui_language(c.ui_language);
    recognitions.clear();
    // Detection answers Serbian, or English for the second try after an empty first one.
    recognizes(c.text, c.text.empty() ? "en" : "sr");
    (void)say();
    std::vector<std::optional<std::string>> asked;
    for (const auto& r : recognitions) asked.push_back(r.first);
    EXPECT_EQ(asked, c.asked) << c.settings << " " << c.ui_language;
    EXPECT_EQ(stored("voice_lang_learned"), c.learned) << c.settings << " " << c.ui_language;
  }
  os::sim::set_user_default_ui_language(0x0409);
}

TEST_F(VoiceFlowTest, SystemSpeechLanguage) {
  const std::pair<std::uint16_t, std::optional<std::string>> cases[] = {
      {0x0419, "ru"}, {0x0809, "en"}, {0x241A, std::nullopt}, {0x0411, "ja"}, {0x0000, std::nullopt}};
  for (const auto& [id, want] : cases) {
    os::sim::set_user_default_ui_language(id);
    EXPECT_EQ(system_speech_language(), want) << id;
  }
  os::sim::set_user_default_ui_language(0x0409);
}

TEST_F(VoiceFlowTest, InsertedOnlyWhenSendingIsOff) {
  settings(R"({"voice_send": false})");
  ASSERT_EQ(failure(), "ok");
  EXPECT_EQ(value(chat), "hello world.");
  EXPECT_TRUE(keys_pressed().empty());
}

TEST_F(VoiceFlowTest, TheSourceNote) {
  const WindowHandle game = add_window("Some  Game\tWindow", "game.exe", {0, 0, 1920, 1080});
  const WindowHandle editor = add_window("Notes", "notepad.exe", {100, 100, 900, 700});
  focus(game);
  ASSERT_EQ(failure(os::WindowHandle(game)), "ok");
  EXPECT_EQ(value(chat),
            "hello world." + i18n::tr(" [сказано голосом из «{title}» — ответ покажи через show_answer]",
                                      {{"title", "Some Game Window"}}));
  set_value(chat, "");
  ASSERT_EQ(failure(os::WindowHandle(editor)), "ok");
  EXPECT_EQ(value(chat), "hello world.") << "a normal window adds nothing";
  set_value(chat, "");
  settings(R"({"answer_panel": false})");
  ASSERT_EQ(failure(os::WindowHandle(game)), "ok");
  EXPECT_EQ(value(chat), "hello world.") << "nor with the answer panel off";
  EXPECT_EQ(voice_source_note(os::WindowHandle(chat)), "") << "the AI client itself";
}

TEST_F(VoiceFlowTest, TheModelIsMissingOrStillDownloading) {
  // The model's own recognition, without a model in the install folder.
  talvoro::testing::TempFolder root;
  os::ScopedEnvVar env("TALVORO_ROOT", os::path_to_utf8(root.path()));
  EXPECT_EQ(transcribe_speech(spoken_tone(), "en").error(),
            i18n::tr("модель голоса не скачана: Talvoro → Настройки → «Скачать модель»"));
  voicemodel::set_download_state(voicemodel::DownloadState::Downloading);
  voicemodel::model_download().bytes_done.store(static_cast<std::uint64_t>(0.424 * 750206956.0));
  EXPECT_EQ(transcribe_speech(spoken_tone(), "en").error(),
            i18n::tr("модель голоса ещё скачивается ({v1:.0f}%)", {{"v1", "42"}}));
  voicemodel::set_download_state(voicemodel::DownloadState::None);
  voicemodel::model_download().bytes_done.store(0);
}

// Delivery.

TEST_F(VoiceFlowTest, BehindAnotherWindowTheSendButtonSendsAndTheUserKeepsTheFront) {
  const WindowHandle editor = add_window("Notes", "notepad.exe", {100, 100, 900, 700});
  SimElementPtr field = field_of(chat);
  SimElementPtr send = add(root(chat), act::testing::kButton, "  Отправить ", {1100, 850, 1180, 880});
  send->invoke_pattern = true;
  send->on_invoke = [field] {
    std::lock_guard lock(os::sim::element_state_lock());
    field->value.clear();
  };
  set_value(chat, "hello");
  focus(editor);
  ASSERT_TRUE(send_to_chat(os::WindowHandle(chat), "command", true, os::WindowHandle(editor)));
  EXPECT_EQ(value(chat), "") << "sent";
  EXPECT_TRUE(keys_pressed().empty());
  EXPECT_EQ(wm::foreground_top_window(), os::WindowHandle(editor));
  EXPECT_FALSE(os::window_ex_style(os::WindowHandle(chat)) & os::ex_style::kLayered) << "its look given back";
}

TEST_F(VoiceFlowTest, BehindWithoutASendButtonEnterIsPressedInFrontAndTheMinimisedWindowGoesBack) {
  const WindowHandle editor = add_window("Notes", "notepad.exe", {100, 100, 900, 700});
  set_value(chat, "hello");
  os::show_window(os::WindowHandle(chat), os::ShowCommand::Minimize);
  focus(editor);
  ASSERT_TRUE(send_to_chat(os::WindowHandle(chat), "command", true, os::WindowHandle(editor)));
  EXPECT_EQ(value(chat), "hello command");
  EXPECT_EQ(keys_pressed(), std::vector<std::string>{"enter"});
  EXPECT_TRUE(os::is_iconic(os::WindowHandle(chat))) << "minimised again";
  EXPECT_EQ(wm::foreground_top_window(), os::WindowHandle(editor));
  EXPECT_FALSE(os::window_ex_style(os::WindowHandle(chat)) & os::ex_style::kLayered);
}

TEST_F(VoiceFlowTest, TheClipboardRoad) {
  // No field that takes a value: the job finds nothing four times, then the clipboard carries it.
  {
    std::lock_guard lock(os::sim::element_state_lock());
    field_of(chat)->value_pattern = false;
  }
  ui::clipboard_set_text("kept");
  os::sim::clear_input_journal();
  ASSERT_TRUE(send_to_chat(os::WindowHandle(chat), "command", true, {}));
  EXPECT_EQ(keys_pressed(), (std::vector<std::string>{"shift+insert", "enter"}));
  EXPECT_EQ(ui::clipboard_get_text(), "kept") << "the old text is back";
  EXPECT_EQ(jobs_sent, 4 + 1) << "four chat attempts, then the focus job finds the field";

  // A clipboard that holds a picture is left alone, and nothing is pressed.
  os::sim::set_clipboard_picture_only();
  os::sim::clear_input_journal();
  EXPECT_EQ(send_to_chat(os::WindowHandle(chat), "command", true, {}).error(),
            i18n::tr("в буфере обмена не только текст — команда не вставлена, чтобы его не стереть"));
  EXPECT_TRUE(keys_pressed().empty());
  ASSERT_TRUE(os::open_clipboard());
  EXPECT_TRUE(os::clipboard_holds_more_than_text()) << "the picture is still there";
  os::close_clipboard();
}

TEST_F(VoiceFlowTest, TheClipboardRoadPressesNothingWhenTheChatStaysBehind) {
  {
    std::lock_guard lock(os::sim::element_state_lock());
    field_of(chat)->value_pattern = false;
  }
  const WindowHandle editor = add_window("Notes", "notepad.exe", {100, 100, 900, 700});
  focus(editor);
  os::sim::desktop().set_foreground_policy(os::sim::ForegroundPolicy::Refuse);
  ui::clipboard_set_text("kept");
  os::sim::clear_input_journal();
  EXPECT_EQ(send_to_chat(os::WindowHandle(chat), "command", true, os::WindowHandle(editor)).error(),
            i18n::tr("окно чата не вышло вперёд — текст не вставлен"));
  EXPECT_TRUE(keys_pressed().empty());
  EXPECT_EQ(ui::clipboard_get_text(), "kept");
  EXPECT_FALSE(os::window_ex_style(os::WindowHandle(chat)) & os::ex_style::kLayered)
      << "the background road gave its look back";
  os::sim::desktop().set_foreground_policy(os::sim::ForegroundPolicy::Grant);
}

TEST_F(VoiceFlowTest, KeysThatAreNotPressedAreNoSuccess) {
  // Input stopped by the user (Ctrl+Esc) before speaking: no key goes out, and the command must not
  // read as sent.
  struct Case {
    const char* road;
    bool field_takes_value;
    bool behind;
    const char* error;
    bool editor_in_front_after;
  } cases[] = {
      {"in front, Enter after the value", true, false,
       "текст в чате, но не отправился — нажмите Enter в чате", false},
      {"behind, Enter in front", true, true, "текст в чате, но не отправился — нажмите Enter в чате", true},
      {"clipboard", false, false, "клавиши не нажаты — команда не вставлена", true},
  };
  const WindowHandle editor = add_window("Notes", "notepad.exe", {100, 100, 900, 700});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.road);
    {
      std::lock_guard lock(os::sim::element_state_lock());
      field_of(chat)->value_pattern = c.field_takes_value;
      field_of(chat)->value = "";
    }
    focus(c.behind ? editor : chat);
    ui::clipboard_set_text("kept");
    os::sim::clear_input_journal();
    set_emergency_stop(true);
    finish_voice(recording(), os::WindowHandle(editor));
    set_emergency_stop(false);
    EXPECT_EQ(voice_control().error(), i18n::tr(c.error)) << "the pill shows the failure";
    EXPECT_TRUE(keys_pressed().empty());
    EXPECT_EQ(ui::clipboard_get_text(), "kept");
    EXPECT_EQ(wm::foreground_top_window(), os::WindowHandle(c.editor_in_front_after ? editor : chat));
  }
}

TEST_F(VoiceFlowTest, NoUiAutomationAndAGoneWindow) {
  jobs = Jobs::Refused;
  os::sim::desktop().remove_window(os::WindowHandle(chat));
  EXPECT_EQ(send_to_chat(os::WindowHandle(chat), "command", true, {}).error(),
            i18n::tr("не нашёл окно чата ИИ"));
}

TEST_F(VoiceFlowTest, TheListOfChatWindows) {
  const WindowHandle browser = add_window("Claude - Google Chrome", "chrome.exe", {0, 0, 1000, 800});
  const WindowHandle cursor = add_window("main.cpp - Cursor", "Cursor.exe", {0, 0, 1000, 800});
  add_window("Notes", "notepad.exe", {0, 0, 1000, 800});
  wm::bring_to_front(os::WindowHandle(browser));  // the browser on top of the z-order
  const std::vector<os::WindowHandle> got = list_app_windows();
  ASSERT_EQ(got.size(), 3u) << "the notes are no AI chat";
  EXPECT_EQ(got[0], os::WindowHandle(chat));
  EXPECT_EQ(got[1], os::WindowHandle(cursor));
  EXPECT_EQ(got.back(), os::WindowHandle(browser)) << "browsers last";
  EXPECT_EQ(find_named_window("Claude"), os::WindowHandle(chat)) << "its own app before the browser";
  EXPECT_EQ(spoken_app_of_window("chrome.exe", "ChatGPT — Google Chrome"), "ChatGPT");
  EXPECT_EQ(spoken_app_of_window("Chrome.exe", "claude and chatgpt"), "Claude");
  EXPECT_EQ(spoken_app_of_window("notepad.exe", "claude"), std::nullopt);
}

}  // namespace
}  // namespace talvoro::voice::testing
