// The Settings page's voice commands section: what its rows show for the stored settings, the
// switch that asks for the model, the status line for each state of the model and its download,
// and golden pictures of the section in each download state.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>

#include "../draw_modes_fixture.h"
#include "../speech_fixture.h"
#include "base/utf.h"
#include "config/setting_values.h"
#include "config/settings.h"
#include "i18n/tr.h"
#include "os/files.h"
#include "os/library.h"
#include "os/message_box.h"
#include "os/sim/locale.h"
#include "os/sim/ui.h"
#include "ui/window/voice_section.h"
#include "voice/voice_control.h"
#include "voicemodel/download_state.h"
#include "voicemodel/voice_model.h"
#include "window_fixture.h"

namespace talvoro::ui::testing {
namespace {

using i18n::tr;
using voicemodel::DownloadState;
using namespace std::chrono_literals;

// The tests reach the section in three ways: drawn alone into a DirectFrame whose texts are then
// searched, through the whole Settings page with a real click, or by calling the status text
// functions directly. All of them read the process-wide download and voice state, so that state is
// reset before and after each test.
class VoiceSectionTest : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    // Any question is answered with No unless a test says otherwise, so switching voice on cannot
    // start a download.
    os::sim::set_message_box_answer(os::kIdNo);
    reset_voice();
  }
  void TearDown() override {
    reset_voice();
    WindowTest::TearDown();
  }
  // Puts the shared state back to no download, voice off and nothing to report. The last error and
  // the last command each have a mutex of their own; the blocks release one before the other is
  // taken.
  static void reset_voice() {
    voicemodel::set_download_state(DownloadState::None);
    voicemodel::model_download().bytes_done.store(0);
    voicemodel::model_download().set_speed(0);
    voicemodel::model_download().set_failure("");
    voice::VoiceControl& vc = voice::voice_control();
    vc.enabled.store(false);
    vc.hook_failed.store(false);
    {
      std::lock_guard lock(vc.last_error_mutex);
      vc.last_error.clear();
    }
    {
      std::lock_guard lock(vc.last_command_mutex);
      vc.last_command.clear();
    }
  }
  void settings(std::string_view json) {
    talvoro::testing::write_bytes(app_data.data() / "settings.json", json);
  }

  // Two frames of the section alone (the card takes its height from the first).
  void draw_section(DirectFrame& f, const std::vector<std::string>& microphones = {}) {
    for (int i = 0; i < 2; ++i) {
      // The texts of the first frame are thrown away, so a search after this call sees only the
      // second, settled one.
      f.drawn.clear();
      f.painter.fill_rect(gfx::Rect{0, 0, 1040, 700}, themed(false, 0xF4F4F2, 0x1B1B1D));
      (void)draw_voice_section(f.ctx, 16, 16, 768, std::nullopt, microphones);
    }
  }
  // The help text's first words with the key name, "hold F13," in English.
  static std::string help_start(const std::string& key) {
    const std::string help =
        tr("зажмите {v1}, скажите команду, отпустите — текст уйдёт в чат ИИ (он виден на плашке). "
           "Другое приложение: начните с его имени, «Курсор, …»",
           {{"v1", key}});
    // Cuts the translated help just after its first comma, which follows the key name. Every
    // translation that is tested here has to keep that comma. The short piece is enough to show
    // which key the help names.
    return help.substr(0, help.find(',') + 1);
  }
  // The help text is longer than the piece help_start() returns, so a drawn text counts when it
  // contains `part` anywhere.
  bool has_part(const DirectFrame& f, std::string_view part) {
    return std::any_of(f.drawn.begin(), f.drawn.end(),
                       [&](const gfx::DrawnItem& d) { return d.text.find(part) != std::string::npos; });
  }
};

TEST_F(VoiceSectionTest, TheRowsWithoutASettingsFile) {
  // Every row has to come from its default value. The microphone passed to the drawing is merely
  // offered in the list and must not be chosen by itself.
  std::filesystem::remove(app_data.data() / "settings.json");
  DirectFrame f;
  draw_section(f, {"Headset"});
  EXPECT_TRUE(f.has(tr("правый Ctrl"))) << "the voice key list";
  EXPECT_TRUE(has_part(f, help_start(tr("правый Ctrl")))) << "and the key in the help text";
  EXPECT_TRUE(f.has(tr("Автоматически")));
  EXPECT_TRUE(f.has(tr("Как в Windows (по умолчанию)")));
  EXPECT_TRUE(f.has(tr("Как в системе ({v1})", {{"v1", "English"}})));
  EXPECT_FALSE(std::filesystem::exists(app_data.data() / "settings.json")) << "drawing writes nothing";
}

TEST_F(VoiceSectionTest, StoredValuesThatNoEntryMatches) {
  // None of these values is in its list: "lalt" is no voice key, "xx" no language, and no
  // microphone is passed to the drawing at all.
  settings(R"({"voice_key": "lalt", "voice_lang": "xx", "voice_mic": "Gone", "voice_target": "Notepad"})");
  DirectFrame f;
  draw_section(f);
  EXPECT_TRUE(f.has(tr("правый Ctrl"))) << "the first entry is shown";
  // The list and the help disagree on purpose: the list falls back to its first entry, while the
  // help prints the stored value as it is.
  EXPECT_TRUE(has_part(f, help_start("lalt"))) << "the help names the stored key";
  EXPECT_TRUE(f.has(tr("Как в системе ({v1})", {{"v1", "English"}})));
  // The fallback is for display only; drawing must not write it over the stored value.
  EXPECT_EQ(setting_str(load_settings(), "voice_key", ""), "lalt") << "kept until the user picks";
  EXPECT_EQ(setting_str(load_settings(), "voice_lang", ""), "xx");

  settings(R"({"voice_key": "", "voice_lang": "auto", "voice_lang_learned": "sr"})");
  // Windows' language id for Serbian in Latin script, a system language that the list does not
  // offer.
  os::sim::set_user_default_ui_language(0x241A);
  DirectFrame g;
  draw_section(g);
  EXPECT_TRUE(has_part(g, help_start(""))) << "an empty key names nothing";
  // A learned language outside the list appears as its bare code, "sr"; further down "de", which
  // is in the list, appears as "Deutsch".
  EXPECT_TRUE(g.has(tr("Определять по речи (запомнен: {v1})", {{"v1", "sr"}})));
  // With no voice_lang stored the choice follows the system, so the learned "de" must not be
  // mentioned.
  settings(R"({"voice_lang_learned": "de"})");
  DirectFrame e;
  draw_section(e);
  EXPECT_TRUE(e.has(tr("Как в системе (определять по речи)"))) << "Serbian is none of the 27";
  settings(R"({"voice_lang": "auto", "voice_lang_learned": "de"})");
  DirectFrame d;
  draw_section(d);
  EXPECT_TRUE(d.has(tr("Определять по речи (запомнен: {v1})", {{"v1", "Deutsch"}})));
  // Back to US English, because the system language is shared with the tests that run later.
  os::sim::set_user_default_ui_language(0x0409);
}

TEST_F(VoiceSectionTest, SwitchingOnWithoutTheModelAsksAndStaysOn) {
  settings("{}");
  ui().send(UiEvent::show(kPageSettings));
  // The section's title may be drawn more than once on the page, so the switch's row is found by
  // text, font and size together.
  float y = 0;
  for (const gfx::DrawnItem& d : draw_main())
    if (d.text == tr("Голосовые команды") && d.kind == gfx::FontKind::Regular && d.size == 13)
      y = centre_of(d);
  // An assertion that ends the test: without the row the click below would land at a meaningless
  // height.
  ASSERT_GT(y, 0);
  click(ui().main(), 248 + 768 - 56 + 18, y + 10);
  // Drawing again and settling lets the click take effect and the question be asked before the
  // results are read.
  draw_main();
  h->settle();
  // The answer was No, yet the setting is saved and voice is on: the question is about the
  // download only and does not take the switch back.
  EXPECT_TRUE(setting_bool(load_settings(), "voice", false)) << "saved and applied first";
  EXPECT_TRUE(voice::voice_control().enabled.load());
  // A box counts when its text begins with the question; whatever follows it is not compared.
  bool asked = false;
  for (const auto& box : os::sim::message_boxes())
    if (utf16_to_utf8(box.text).rfind(
            tr("Для голосовых команд нужна модель распознавания речи ({v1}). Скачать её сейчас?\n\nОна "
               "скачивается один раз и работает на этом компьютере: звук никуда не отправляется.",
               {{"v1", voicemodel::model_size_text(750206956)}}),
            0) == 0)
      asked = true;
  EXPECT_TRUE(asked);
  EXPECT_EQ(voicemodel::download_state(), DownloadState::None) << "No starts nothing";
  settings(R"({"voice": false})");
  voice::voice_control().enabled.store(false);
}

TEST_F(VoiceSectionTest, TheStatusLine) {
  // The byte count used as the model's full size throughout this test; the progress rows below
  // calculate their percentage from it.
  const std::string size = voicemodel::model_size_text(750206956);
  const std::string need =
      tr("Для голосовых команд нужна модель распознавания речи ({v1}), она скачивается один раз.",
         {{"v1", size}});
  // Nothing has been set yet: with no download and no model in place, the line explains what is
  // needed.
  EXPECT_EQ(voice_status_text(), need);
  voicemodel::set_download_state(DownloadState::Verifying);
  EXPECT_EQ(voice_status_text(), tr("Проверяю скачанную модель…"));
  voicemodel::set_download_state(DownloadState::Failed);
  voicemodel::model_download().set_failure("connection reset");
  EXPECT_EQ(voice_status_text(),
            tr("Не удалось скачать модель голоса: {error}. Нажмите «Скачать модель», докачка продолжится.",
               {{"error", "connection reset"}}));
  voicemodel::set_download_state(DownloadState::Cancelled);
  EXPECT_EQ(voice_status_text(), tr("Скачивание остановлено. «Скачать модель» продолжит с того же места."));

  // The progress: the remaining time only above 1 byte per second.
  struct Progress {
    std::uint64_t done;
    double speed;
    const char* percent;
    std::string eta;
  };
  // In the second row 12,590,000 bytes are left at 100,000 per second: 125.9 s, cut to 2 min 5 s,
  // with 98% done. In the third more than the full size has arrived, so the percentage stops at
  // 100, and a speed of exactly 1 is not above the limit, so no time is given.
  const Progress progress[] = {
      {0, 0, "0", ""},
      {750206956 - 12590000, 100000, "98", tr(", осталось ~{v1} мин {v3} с", {{"v1", "2"}, {"v3", "5"}})},
      {800000000, 1, "100", ""},
  };
  for (const Progress& p : progress) {
    const std::string text = voice_progress_text(p.done, p.speed);
    EXPECT_EQ(text.rfind(tr("Скачиваю модель голоса: {v1:.0f}% ({v3} из {v5}), {v7:.1f} МБ/с{eta}",
                            {{"v1", p.percent},
                             {"v3", voicemodel::model_size_text(static_cast<double>(p.done))},
                             {"v5", size},
                             {"v7", fmt::format("{:.1f}", p.speed / 1e6)},
                             {"eta", p.eta}}),
                         0),
              0u)
        << text;
  }

  // With the model in place: off, the hook's failure, loading, ready with the last command.
  talvoro::testing::SpeechInstall install;
  // The model's files are in place from here on, so the line depends on the voice switch and the
  // hook. Voice is still off from the reset.
  voicemodel::set_download_state(DownloadState::Ready);
  EXPECT_EQ(voice_status_text(),
            tr("Выключено. Распознавание речи работает на этом компьютере, звук никуда не отправляется."));
  voice::voice_control().enabled.store(true);
  // Voice is on and the model is ready, but the hook's failure comes first: without the hook no
  // key press would be noticed.
  voice::voice_control().hook_failed.store(true);
  EXPECT_EQ(voice_status_text(),
            tr("Клавиша голоса не работает: Windows не дала поставить перехватчик клавиатуры."));
  voice::voice_control().hook_failed.store(false);
  // The key is stored as "f13" and shown as "F13".
  settings(R"({"voice_key": "f13"})");
  const std::string ready =
      tr("Готово. Зажмите {key_name} и говорите: модель загрузится в память при первой команде "
         "(первая фраза после паузы — на 2–3 с дольше) и выгрузится через 10 минут без команд.",
         {{"key_name", "F13"}});
  EXPECT_EQ(voice_status_text(), ready);
  // Longer than the line allows: only the first 60 of the 100 characters are shown.
  const std::string hundred(100, 'a');
  {
    std::lock_guard lock(voice::voice_control().last_command_mutex);
    voice::voice_control().last_command = hundred;
  }
  EXPECT_EQ(voice_status_text(), ready + tr("  Последняя команда: «{v1}»", {{"v1", hundred.substr(0, 60)}}));
  {
    std::lock_guard lock(voice::voice_control().last_error_mutex);
    // The last command is still set, so both are available; the line shows the error in its place,
    // not both.
    voice::voice_control().last_error = "no speech";
  }
  EXPECT_EQ(voice_status_text(),
            ready + tr("  Последняя попытка: {last_error}", {{"last_error", "no speech"}}))
      << "the failure wins";
  // The failure text set near the start of the test is still stored. A failed download outranks
  // everything the installed model would let the line say.
  voicemodel::set_download_state(DownloadState::Failed);
  EXPECT_EQ(voice_status_text(),
            tr("Не удалось скачать модель голоса: {error}. Нажмите «Скачать модель», докачка продолжится.",
               {{"error", "connection reset"}}))
      << "a failed download with the model present";
}

// Golden pictures of the section in each download state; look at them after a change.
// With the model in place but a runtime whose own dependency is missing (onnxruntime.dll without
// the Visual C++ runtime), the state says before the first command what that command fails with.
// In a process of its own: a runtime another test loaded would answer for it.
TEST_F(VoiceSectionTest, TheStatusLineSaysTheRuntimeDoesNotLoad) {
  ::testing::FLAGS_gtest_death_test_style = "threadsafe";
  talvoro::testing::SpeechInstall install;
  // Replaces the installed runtime with a library that depends on one that does not exist, so the
  // file is there but cannot be loaded.
  std::filesystem::copy_file(
      talvoro::testing::build_path("fixtures/libraries") / TALVORO_NEEDS_ABSENT_LIBRARY,
      install.root() / ".tmp" / "ort" / os::path_from_utf8(os::onnxruntime_file_name()),
      std::filesystem::copy_options::overwrite_existing);
  // Ready and switched on, so the failed load is the only thing that keeps the line from saying
  // that voice can be used.
  voicemodel::set_download_state(DownloadState::Ready);
  voice::voice_control().enabled.store(true);
  // The threadsafe style starts the test program again for the child, which runs this test from
  // its beginning and so makes its own installation. The child exits with 0 in either case; the
  // pattern on stderr decides, and it wants an error that names the Visual C++ installer.
  EXPECT_EXIT(
      {
        const std::string text = voice_status_text();
        const bool error = text.rfind(tr("Ошибка: {error}", {{"error", ""}}), 0) == 0;
        std::fprintf(stderr, "%s state: %s\n", error ? "error" : "other", text.c_str());
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "error state: .*vc_redist\\.x64\\.exe");
}

TEST_F(VoiceSectionTest, GoldenPicturesOfEachDownloadState) {
  settings(R"({"voice": true})");
  struct Case {
    const char* name;
    DownloadState state;
    bool present;
  };
  // `present` says whether the model is installed for that picture. The cancelled state is drawn
  // with it in place, the failed state without it.
  const Case cases[] = {
      {"voice_section_missing.png", DownloadState::None, false},
      {"voice_section_downloading.png", DownloadState::Downloading, false},
      {"voice_section_verifying.png", DownloadState::Verifying, false},
      {"voice_section_failed.png", DownloadState::Failed, false},
      {"voice_section_cancelled.png", DownloadState::Cancelled, true},
      {"voice_section_ready.png", DownloadState::Ready, true},
  };
  // Fixed numbers keep the pictures the same from run to run: 312 MB of about 750 is 42%, and at
  // 8.4 MB/s the rest takes 52 s. They stay set for all the states, and each draws what it needs.
  voicemodel::model_download().bytes_done.store(312'000'000);
  voicemodel::model_download().set_speed(8'400'000);
  voicemodel::model_download().set_failure("the connection was reset");
  // The settings file alone does not turn voice on here, since nothing applies it; the running
  // state is set by hand to agree with it.
  voice::voice_control().enabled.store(true);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Lives for one round of the loop, so each picture has its own installation or none.
    std::optional<talvoro::testing::SpeechInstall> install;
    if (c.present) install.emplace();
    voicemodel::set_download_state(c.state);
    DirectFrame f;
    draw_section(f, {"Microphone (USB Audio)"});
    expect_like_golden(c.name, f.painter.pixels(), f.painter.width(), f.painter.height());
  }
}

}  // namespace
}  // namespace talvoro::ui::testing
