// The Settings page over several frames on the recording backend: rows that change only the form,
// "Сохранить" with its checks, order and JSON forms, the autostart on both roads, the shortcuts,
// the language that acts at once and the administrator switch that waits for the user's yes.

#include <gtest/gtest.h>

#include "base/utf.h"
#include "blocklist/blocklist.h"
#include "config/settings.h"
#include "i18n/tr.h"
#include "os/message_box.h"
#include "os/sim/shell.h"
#include "os/sim/shell_link.h"
#include "os/sim/ui.h"
#include "shell/admin_task_control.h"
#include "shell/shortcuts.h"
#include "shell_fixture.h"
#include "gfx/fonts.h"
#include "ui/sys/message_box.h"
#include "ui/window/admin_rights.h"
#include "ui/window/settings_save.h"
#include "window_fixture.h"

namespace talvoro::ui::testing {
namespace {

using clients::testing::read_file;
using clients::testing::write_file;
using i18n::tr;
using shell::testing::StandInShell;
using namespace std::chrono_literals;

// The window is 1040 x 700; the cards stand at x 248, 768 wide, in the area from y 50 to 630.
constexpr float kSwitchX = 248 + 768 - 56 + 18;
// Measured back from the card's right edge at 1016: the fields are clicked at x 955, the dropdowns
// at x 890.
constexpr float kFieldX = 248 + 768 - 16 - 45;
constexpr float kDropdownX = 248 + 768 - 16 - 110;
// The button row lies at y 661, below the scrolled area that ends at 630, so this position holds
// at every scroll offset.
constexpr float kButtonsY = 700 - 56 + 17;

const std::string kRefused = "PermissionError: administrator rights were not granted (UAC)";

// Two ways lead into the form: the helpers click and type through window events, while many tests
// write form() directly and then press the save button, which reads the same state. The first way
// tests the rows, the second only what saving does.
class SettingsPageTest : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    // The port only records its two arguments, so an empty rates proves that nothing was applied
    // to the capture engine.
    engine().ports.set_capture_rate = [this](std::uint32_t full, std::uint32_t idle) {
      rates = {full, idle};
    };
    // A question that a test does not prepare for is answered with No, so it cannot start a
    // restart or an elevation by accident.
    os::sim::set_message_box_answer(os::kIdNo);
    // The restart starts the program file again.
    os::sim::install_program(win.program(), {.opens_window = false});
  }
  // Showing the page fills the form from the stored settings and the current autostart state. A
  // test therefore writes its settings file and registers its task before calling this; a later
  // change of the file does not reach the form.
  void enter() {
    ui().send(UiEvent::show(kPageSettings));
    draw_main();
  }
  SettingsForm& form() { return h->app.page_state.settings_form; }
  float& scroll() { return h->app.main_window->widgets.scroll_offsets["settings"]; }

  // The vertical middle of the row with that one-line title, scrolled into view: only the rows in
  // view are drawn, so the page is scrolled down until it shows.
  float row_middle(std::string_view title) {
    // Starting from the top makes the result independent of where an earlier row left the page.
    // The steps of 200 px are shorter than the 580 px view, so no row is jumped over.
    scroll() = 0;
    for (int attempt = 0; attempt < 12; ++attempt) {
      const std::vector<gfx::DrawnItem>& items = draw_main();
      // Only plain text of size 13 counts as a title; the same words drawn as an icon or at
      // another size are passed over.
      std::size_t i = 0;
      while (i < items.size() && (items[i].icon || items[i].text != title || items[i].size != 13)) ++i;
      if (i == items.size()) {
        scroll() += 200;
        continue;
      }
      const float x = items[i].x;
      const auto [ascent, descent] = gfx::font_metrics(gfx::FontKind::Regular, 13);
      // A title is centred in a 19 px line, so its y is turned back into the line's top. With
      // ascent + descent = 15 and y = 100, the top is 100 + 7.5 - 9.5 = 98.
      const float top = items[i].y + (ascent + descent) / 2 - 9.5f;
      float text = 19;
      // The help's lines follow the title's in drawing order.
      for (++i; i < items.size() && !items[i].icon && items[i].x == x && items[i].size == 12; ++i) text += 17;
      // The block is 19 px for the title plus 17 px for each help line. Two help lines give 53 px,
      // so a top of 98 puts the middle at 124.5.
      const float middle = top + text / 2;
      // The 20 px margin inside the area from 50 to 630 keeps the click off rows that are cut by
      // its edge.
      if (middle > 70 && middle < 610) return middle;
      // Brings the middle to about y 330 for the next attempt: a middle of 620 at offset 200 gives
      // offset 490. The offset is held at 0 or more for rows near the top.
      scroll() = std::max(0.0f, scroll() + middle - 330);
    }
    // An ASSERT cannot be used in a function that returns a value, so the failure is recorded and
    // the caller goes on with y 0.
    ADD_FAILURE() << "row " << title << " not in view";
    return 0;
  }
  void click_switch(std::string_view title) { click(ui().main(), kSwitchX, row_middle(title)); }
  // Empties the field and types the text into it.
  void type_into(std::string_view title, std::string_view text, std::size_t old_length) {
    // old_length must cover the whole present text, because the Backspaces run from its end. With
    // "8765" and a length of 3, typing "9000" would leave "89000".
    click(ui().main(), kFieldX, row_middle(title));
    ui().event(key_event(ui().main(), os::LogicalKey::End, os::PhysicalKey::Other));
    for (std::size_t i = 0; i < old_length; ++i)
      ui().event(key_event(ui().main(), os::LogicalKey::Backspace, os::PhysicalKey::Other));
    ui().event(key_event(ui().main(), os::LogicalKey::Other, os::PhysicalKey::Other, std::string(text)));
  }
  // Opens the row's dropdown and picks the item.
  void choose(std::string_view title, std::string_view item) {
    click(ui().main(), kDropdownX, row_middle(title));
    draw_main();
    // The last match is taken because the closed dropdown already shows its current item, so the
    // same words can be drawn earlier than the opened list's entry. The pointer refers to the
    // recorded frame and is used before another one is drawn.
    const gfx::DrawnItem* last = nullptr;
    for (const auto& d : drawn())
      if (!d.icon && d.text == item) last = &d;
    ASSERT_TRUE(last) << item;
    click(ui().main(), last->x + 4, last->y + 6);
  }
  void press_save() { click(ui().main(), 234 + 65, kButtonsY); }
  // The index counts from 1, the button right after the save button: it starts at 374 and is
  // clicked at 394. Later positions add the measured width of the translated label, so they follow
  // the language.
  float button_x(std::size_t index) {
    float x = 234 + 130 + 10;
    for (std::size_t i = 1; i < index; ++i)
      x += gfx::text_width(gfx::FontKind::Regular, 13, tr("Создать ярлыки")) + 50;
    return x + 20;
  }

  std::string stored() { return read_file(settings_path()); }
  // The recorded boxes pile up during a test. Tests that save repeatedly therefore compare with a
  // count taken beforehand or look at the last entry.
  std::vector<std::string> boxes_of(MessageBoxKind kind) {
    std::vector<std::string> texts;
    for (const auto& box : os::sim::message_boxes())
      if (box.style == message_box_style(kind)) texts.push_back(utf16_to_utf8(box.text));
    return texts;
  }

  // Only a CreateProcessW start counts as a restart; elevated starts are recorded as "runas" and
  // are not mistaken for one.
  static bool restarted() {
    for (const os::sim::SimStart& s : os::sim::starts())
      if (s.how == "CreateProcessW") return true;
    return false;
  }
  static std::string link_arguments(const std::filesystem::path& link) {
    return os::sim::read_shell_link_fields(read_file(link)).value().arguments;
  }

  StandInShell win;
  // Stays empty until the port is called, which tells "never applied" apart from any pair of
  // numbers.
  std::optional<std::pair<std::uint32_t, std::uint32_t>> rates;
};

TEST_F(SettingsPageTest, EveryRowChangesOnlyTheForm) {
  write_file(settings_path(), R"({"fps": 60, "custom": [1]})");
  enter();
  // The raw text is kept, not the parsed settings, so even a rewrite with equal values but other
  // spacing would be noticed.
  const std::string before = stored();
  type_into(tr("Частота захвата"), "30", 2);
  type_into(tr("Частота в простое"), "5", 2);
  {
    const float y = row_middle(tr("Распознавание текста (OCR)"));
    const std::vector<gfx::DrawnItem>& items = draw_main();
    for (const auto& d : items)
      if (d.text == tr("Всегда")) click(ui().main(), d.x + 4, y);
  }
  // One click inverts each switch, so the expected values below also pin the starting ones: the
  // detector, hybrid, indicator, hotkey, answer panel and takeover begin on, while autostart
  // begins off and so does sharing the overlays.
  for (const char* title :
       {"Нейросетевой детектор (GPU)", "Поиск кнопок по картинке", "Плашка «агент работает»",
        "Аварийный стоп Ctrl+Esc", "Запускать вместе с Windows", "Ответы ИИ поверх игр",
        "Видны в демонстрации экрана", "Разрешать ИИ брать мышь и фокус"})
    click_switch(tr(title));
  click_switch(tr("Запускать свёрнутым в {TRAY_NAME}", {{"TRAY_NAME", tr("трей")}}));
  choose(tr("Клавиша панели ответа"), "F13");
  type_into(tr("Порт MCP (HTTP)"), "9000", 4);
  draw_main();

  EXPECT_EQ(form().fps, "30");
  EXPECT_EQ(form().idle_fps, "5");
  EXPECT_EQ(form().ocr, 1u);
  EXPECT_FALSE(form().detector);
  EXPECT_FALSE(form().hybrid);
  EXPECT_FALSE(form().indicator);
  EXPECT_FALSE(form().hotkey);
  EXPECT_TRUE(form().start_hidden);
  EXPECT_TRUE(form().autostart);
  EXPECT_FALSE(form().answer_panel);
  EXPECT_TRUE(form().share_overlays);
  EXPECT_FALSE(form().allow_takeover);
  EXPECT_EQ(form().answer_key, 4u);
  EXPECT_EQ(form().port, "9000");
  EXPECT_EQ(stored(), before);
  EXPECT_FALSE(std::filesystem::exists(win.startup_link()));
  EXPECT_FALSE(rates);

  // Leaving the page and coming back drops what was not saved.
  ui().send(UiEvent::show(kPageOverview));
  enter();
  EXPECT_EQ(form().fps, "60");
  EXPECT_TRUE(form().detector);
}

TEST_F(SettingsPageTest, SaveWritesTheKeysInOrderWithTheirFormsAndAppliesTheRates) {
  write_file(settings_path(), R"({"language": "en", "fps": 60, "voice": true})");
  enter();
  // Blanks around a number and a leading plus are accepted: " 30 " is stored as 30 and "+5" as 5.
  form().fps = " 30 ";
  form().idle_fps = "+5";
  form().port = "9000";
  form().ocr = 2;
  form().detector = false;
  form().answer_key = 3;
  form().share_overlays = true;
  // Lines are split at either line ending, trimmed, and dropped when empty. Names that differ only
  // in case are both kept, so this text gives three entries.
  form().block = "game.exe\r\n\r\n  other.exe  \nGame.exe";
  press_save();
  const Settings s = load_settings();
  std::vector<std::string> keys;
  for (const auto& [key, value] : s.items()) keys.push_back(key);
  // Keys already in the file keep their places, "voice" among them although the page has no row
  // for it; fps is replaced where it stood. The others are appended in a fixed order. The
  // autostart and administrator switches are not stored here, since their state lives in the
  // shortcut and the task.
  EXPECT_EQ(keys, (std::vector<std::string>{"language", "fps", "voice", "port", "idle_fps", "ocr", "detector",
                                            "hybrid", "indicator", "hotkey", "start_hidden", "answer_panel",
                                            "answer_key", "share_overlays", "allow_takeover", "block"}));
  // The choices are stored as words and not as indexes: ocr 2 becomes "off" and answer_key 3
  // becomes "capslock". The numbers lose their text form.
  EXPECT_EQ(s.dump(),
            R"({"language":"en","fps":30,"voice":true,"port":9000,"idle_fps":5,"ocr":"off","detector":false,)"
            R"("hybrid":true,"indicator":true,"hotkey":true,"start_hidden":false,"answer_panel":true,)"
            R"("answer_key":"capslock","share_overlays":true,"allow_takeover":true,)"
            R"("block":["game.exe","other.exe","Game.exe"]})");
  EXPECT_EQ(rates, (std::pair<std::uint32_t, std::uint32_t>{30, 5}));
  // The form keeps the texts as typed.
  EXPECT_EQ(form().fps, " 30 ");
  ASSERT_TRUE(h->app.page_state.settings_notice);
  EXPECT_EQ(h->app.page_state.settings_notice->first, tr("Сохранено · новый порт после перезапуска"));
  EXPECT_TRUE(boxes_of(MessageBoxKind::Error).empty());
}

TEST_F(SettingsPageTest, TheSavedBlocklistHoldsAtOnce) {
  enter();
  form().block = "arena.exe\nRacer";
  press_save();
  // Matching ignores case and a left-out extension: the entry "Racer" blocks "racer.exe".
  EXPECT_TRUE(blocklist::is_blocked_app("arena.exe"));
  EXPECT_TRUE(blocklist::is_blocked_app("racer.exe"));
  // A name taken off the list is free again without a restart.
  form().block = "racer.exe";
  // Each save replaces the active list instead of adding to it, otherwise arena.exe would stay
  // blocked here.
  press_save();
  EXPECT_FALSE(blocklist::is_blocked_app("arena.exe"));
  EXPECT_TRUE(blocklist::is_blocked_app("racer.exe"));
  form().block = "";
  press_save();
  EXPECT_FALSE(blocklist::is_blocked_app("racer.exe"));
}

TEST_F(SettingsPageTest, ThePortAndTheRatesMustBeWholeNumbers) {
  struct Case {
    const char* port;
    const char* fps;
    const char* idle;
    const char* saved;  // port, fps and idle_fps as stored; null: refused, nothing written
  };
  // The port must lie between 1 and 65535. The two rates only have to fit a signed 64-bit integer:
  // both of its limits are accepted, negative values too, and 9223372036854775808, one above the
  // maximum, is refused.
  const Case cases[] = {
      {" 8080 ", "60", "15", "8080 60 15"},
      {"+80", "60", "15", "80 60 15"},
      {"0", "60", "15", nullptr},
      {"65535", "60", "15", "65535 60 15"},
      {"65536", "60", "15", nullptr},
      {"80.5", "60", "15", nullptr},
      {"-1", "60", "15", nullptr},
      {"", "60", "15", nullptr},
      {"8765", "-5", "+1000", "8765 -5 1000"},
      {"8765", "6a", "15", nullptr},
      {"8765", "60", "", nullptr},
      {"8765", "-9223372036854775808", "9223372036854775807",
       "8765 -9223372036854775808 9223372036854775807"},
      {"8765", "9223372036854775808", "15", nullptr},
  };
  enter();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.port) + " / " + c.fps + " / " + c.idle);
    // The file is removed before each case, so its absence after a refusal shows that this save
    // wrote nothing.
    std::filesystem::remove(settings_path());
    const std::size_t errors = boxes_of(MessageBoxKind::Error).size();
    form().port = c.port;
    form().fps = c.fps;
    form().idle_fps = c.idle;
    press_save();
    if (!c.saved) {
      EXPECT_FALSE(std::filesystem::exists(settings_path()));
      ASSERT_EQ(boxes_of(MessageBoxKind::Error).size(), errors + 1);
      EXPECT_EQ(boxes_of(MessageBoxKind::Error).back(), tr("Порт и частоты должны быть целыми числами"));
      continue;
    }
    const Settings s = load_settings();
    // dump() would put quotes around a text, so this also checks that the values are stored as
    // JSON numbers.
    EXPECT_EQ(s["port"].dump() + " " + s["fps"].dump() + " " + s["idle_fps"].dump(), c.saved);
  }
}

TEST_F(SettingsPageTest, TheNoticeSaysWhetherThePortIsNewAndGoesAfterFourSeconds) {
  struct Case {
    const char* file;
    const char* port;
    bool new_port;
  };
  // The new port is compared with the one in the file, or with 8765 when the file has none. A port
  // stored as the text "9000" does not count as the number 9000, so the last case reports a new
  // port.
  const Case cases[] = {
      {R"({"port": 9000})", "9000", false},
      {R"({"port": 9000})", "9001", true},
      {"{}", "8765", false},
      {"{}", "8766", true},
      {R"({"port": "9000"})", "9000", true},
  };
  enter();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " " + c.port);
    // The page is already open, so the form keeps its own values; only the save sees this file.
    write_file(settings_path(), c.file);
    form().port = c.port;
    const auto saved_at = ui_clock().now();
    press_save();
    const std::string text = c.new_port ? tr("Сохранено · новый порт после перезапуска") : tr("Сохранено");
    ASSERT_TRUE(h->app.page_state.settings_notice);
    EXPECT_EQ(h->app.page_state.settings_notice->first, text);
    EXPECT_EQ(h->app.page_state.settings_notice->second, saved_at);
    // The delayed redraw came 4.1 s later, with no input: the notice is no longer drawn.
    EXPECT_GE(ui_clock().now() - saved_at, 4100ms);
    draw_main();
    EXPECT_FALSE(find(text));
    // The notice's time stamp is moved back instead of the clock: at 3.9 s of age it is still
    // within its four seconds and must be drawn.
    h->app.page_state.settings_notice->second = ui_clock().now() - 3900ms;
    draw_main();
    const gfx::DrawnItem* shown = find(text);
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->color, gfx::rgb(0x3B6D11));
  }
}

TEST_F(SettingsPageTest, AFailedWriteSaysWhyAndAppliesNothing) {
  enter();
  // The folder is made only after the page has been filled, so the save is the step that fails.
  // The write comes before the rates and the notice, and its failure stops both.
  std::filesystem::create_directories(settings_path());  // a folder where the file should be
  press_save();
  ASSERT_EQ(boxes_of(MessageBoxKind::Error).size(), 1u);
  EXPECT_NE(boxes_of(MessageBoxKind::Error)[0].find("OSError"), std::string::npos)
      << boxes_of(MessageBoxKind::Error)[0];
  EXPECT_FALSE(rates);
  EXPECT_FALSE(h->app.page_state.settings_notice);
}

TEST_F(SettingsPageTest, AutostartWithoutTheTaskIsTheStartupShortcut) {
  enter();
  form().autostart = true;
  press_save();
  ASSERT_TRUE(std::filesystem::exists(win.startup_link()));
  EXPECT_TRUE(shell::autostart_enabled());
  EXPECT_EQ(link_arguments(win.startup_link()), "app --hidden");
  EXPECT_FALSE(win.task_registered());

  form().autostart = false;
  press_save();
  EXPECT_FALSE(std::filesystem::exists(win.startup_link()));
  // The shortcut needs no elevation, neither when it is made nor when it is removed.
  EXPECT_EQ(StandInShell::starts("runas"), 0u);
  EXPECT_TRUE(boxes_of(MessageBoxKind::Error).empty());
}

TEST_F(SettingsPageTest, AutostartWithTheTaskIsItsLogonTrigger) {
  win.register_task(win.text(win.program()), false);
  enter();
  EXPECT_FALSE(form().autostart);
  EXPECT_TRUE(form().admin_rights);
  form().autostart = true;
  press_save();
  EXPECT_TRUE(shell::admin_task_has_logon_trigger());
  EXPECT_FALSE(std::filesystem::exists(win.startup_link()));
  form().autostart = false;
  press_save();
  // Switching autostart off takes away only the logon trigger. The task itself stays, because the
  // administrator switch stands on it.
  EXPECT_TRUE(win.task_registered());
  EXPECT_FALSE(shell::admin_task_has_logon_trigger());
  EXPECT_FALSE(std::filesystem::exists(win.startup_link()));

  // A refused elevation: the settings are saved all the same, and the box says why.
  os::sim::set_elevation_refused(true);
  form().autostart = true;
  form().fps = "31";
  press_save();
  // The refusal is lifted before the checks, so it affects only the save above.
  os::sim::set_elevation_refused(false);
  EXPECT_FALSE(shell::admin_task_has_logon_trigger());
  // The settings are written before the autostart is changed, so a refused elevation costs neither
  // the new rate nor the notice.
  EXPECT_EQ(load_settings()["fps"], 31);
  ASSERT_TRUE(h->app.page_state.settings_notice);
  ASSERT_EQ(boxes_of(MessageBoxKind::Error).size(), 1u);
  EXPECT_EQ(boxes_of(MessageBoxKind::Error)[0],
            tr("Не удалось настроить автозапуск: {e}", {{"e", kRefused}}));
}

TEST_F(SettingsPageTest, ShortcutsOnTheDesktopAndInTheStartMenu) {
  enter();
  os::sim::set_message_box_answer(os::kIdOk);
  click(ui().main(), button_x(1), kButtonsY);
  ASSERT_TRUE(std::filesystem::exists(win.desktop_link()));
  ASSERT_TRUE(std::filesystem::exists(win.start_menu_link()));
  EXPECT_EQ(link_arguments(win.desktop_link()), "app");
  ASSERT_EQ(boxes_of(MessageBoxKind::Information).size(), 1u);
  EXPECT_EQ(boxes_of(MessageBoxKind::Information)[0],
            tr("Ярлыки созданы:\n") + win.text(win.desktop_link()) + "\n" + win.text(win.start_menu_link()));

  // The Start-menu folder cannot be made: the desktop shortcut made before stays.
  std::filesystem::remove(win.desktop_link());
  std::filesystem::remove_all(win.programs());
  // A plain file now holds the folder's path, so the Start-menu link fails after the desktop link
  // has been made. Nothing is rolled back.
  write_file(win.programs(), "a file where the folder should be");
  click(ui().main(), button_x(1), kButtonsY);
  EXPECT_TRUE(std::filesystem::exists(win.desktop_link()));
  ASSERT_EQ(boxes_of(MessageBoxKind::Error).size(), 1u);
  // Searching backwards from position 0 is a prefix test: with {e} empty only the fixed start of
  // the message is compared, as the system's reason may vary.
  EXPECT_EQ(boxes_of(MessageBoxKind::Error)[0].rfind(tr("Не удалось создать ярлыки: {e}", {{"e", ""}}), 0),
            0u)
      << boxes_of(MessageBoxKind::Error)[0];
  EXPECT_EQ(boxes_of(MessageBoxKind::Information).size(), 1u);
}

TEST_F(SettingsPageTest, TheLanguageIsStoredAtOnceAndARestartOffered) {
  write_file(settings_path(), R"({"language": "ru", "fps": 60})");
  enter();
  // The indexes follow the list: 0 is the system's language, 1 Russian and 2 English.
  ASSERT_EQ(form().language, 1u);
  const std::string question = tr("Язык интерфейса изменится после перезапуска. Перезапустить сейчас?");
  // The language already shown does nothing.
  choose("Язык / Language", "Русский");
  EXPECT_TRUE(boxes_of(MessageBoxKind::Question).empty());

  os::sim::set_message_box_answer(os::kIdNo);
  choose("Язык / Language", "English");
  // No save was pressed: picking the item writes this one key itself and leaves fps and the key
  // order as they were. Answering No only puts off the restart.
  EXPECT_EQ(load_settings().dump(), R"({"language":"en","fps":60})");
  EXPECT_EQ(form().language, 2u);
  EXPECT_EQ(boxes_of(MessageBoxKind::Question), std::vector<std::string>{question});
  EXPECT_FALSE(restarted());

  // The system's language is an empty text, not a removed key; a yes restarts.
  os::sim::set_message_box_answer(os::kIdYes);
  choose("Язык / Language", tr("Как в системе"));
  EXPECT_EQ(load_settings().dump(), R"({"language":"","fps":60})");
  EXPECT_EQ(boxes_of(MessageBoxKind::Question).size(), 2u);
  EXPECT_TRUE(restarted());
}

TEST_F(SettingsPageTest, TheLanguageRowReadsTheSameInEnglish) {
  // The variable is set before the page is shown and put back when the test ends. The row's title
  // and the language names stay untranslated, so a user can find them in any language; only the
  // system entry changes.
  os::ScopedEnvVar english{"TALVORO_LANG", "en"};
  enter();
  const float y = row_middle("Язык / Language");
  EXPECT_GT(y, 0);
  click(ui().main(), kDropdownX, y);
  draw_main();
  EXPECT_TRUE(find("Русский"));
  EXPECT_TRUE(find("English"));
  EXPECT_TRUE(find("System default"));
}

TEST_F(SettingsPageTest, TheAdministratorSwitchMovesOnlyOnceConfirmed) {
  // With the Startup shortcut present, autostart counts as on, which is what the new task has to
  // take over after the yes.
  ASSERT_TRUE(shell::create_shortcut(shell::kProductName, "startup", true));
  enter();
  os::sim::set_message_box_answer(os::kIdNo);
  click_switch(tr("Права администратора"));
  EXPECT_FALSE(form().admin_rights);
  EXPECT_FALSE(win.task_registered());
  EXPECT_FALSE(restarted());
  EXPECT_EQ(boxes_of(MessageBoxKind::Question), std::vector<std::string>{tr(admin_rights_question(true))});

  // Yes: the task takes over the Startup shortcut's logon start, and the program restarts.
  os::sim::set_message_box_answer(os::kIdYes);
  click_switch(tr("Права администратора"));
  EXPECT_TRUE(form().admin_rights);
  EXPECT_TRUE(win.task_registered());
  EXPECT_TRUE(shell::admin_task_has_logon_trigger());
  EXPECT_FALSE(std::filesystem::exists(win.startup_link()));
  EXPECT_TRUE(restarted());
}

// The switch's worker on the stand-in Task Scheduler, as the confirmation runs it.
TEST_F(SettingsPageTest, TheAdministratorWorker) {
  // Each case gives the state before, the wanted switch position, an optional failure to stage,
  // and the state expected after.
  struct Case {
    const char* what;
    bool startup_link;
    const char* task;  // null: none; "": this program; else another program file
    bool logon;
    bool wanted;
    void (*stage)(StandInShell&);
    const char* box;  // null: success, a restart; else the box's text with {e}
    const char* e;
    bool task_after, logon_after, link_after;
  };
  const auto none = [](StandInShell&) {};
  // Autostart survives the switch in both directions: turning it on moves a Startup shortcut into
  // the task's logon trigger, and turning it off removes the task and brings the shortcut back if
  // the trigger was set. If the wanted state holds already, nothing is changed but the program
  // still restarts. After a failure the earlier state stands.
  const Case cases[] = {
      {"on without autostart", false, nullptr, false, true, none, nullptr, nullptr, true, false, false},
      {"on with the Startup shortcut", true, nullptr, false, true, none, nullptr, nullptr, true, true, false},
      {"off with the logon trigger", false, "", true, false, none, nullptr, nullptr, false, false, true},
      {"off without it", false, "", false, false, none, nullptr, nullptr, false, false, false},
      {"on, the state holds already (another program's task)", false, "C:\\old\\talvoro.exe", true, true,
       none, nullptr, nullptr, true, true, false},
      {"off, the state holds already", true, nullptr, false, false, none, nullptr, nullptr, false, false,
       true},
      {"on, elevation refused", true, nullptr, false, true,
       [](StandInShell&) { os::sim::set_elevation_refused(true); },
       "Windows не подтвердила права администратора, ничего не изменилось.", "", false, false, true},
      {"off, elevation refused", false, "", true, false,
       [](StandInShell&) { os::sim::set_elevation_refused(true); },
       "Windows не подтвердила права администратора, ничего не изменилось.", "", true, true, false},
      {"on, schtasks fails", false, nullptr, false, true, [](StandInShell& w) { w.schtasks_answers(5, ""); },
       "Не удалось включить права администратора: {e}",
       "OSError: the task could not be created (schtasks exit code 5)", false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StandInShell w;
    os::sim::install_program(w.program(), {.opens_window = false});
    if (c.startup_link) {
      ASSERT_TRUE(shell::create_shortcut(shell::kProductName, "startup", true));
    }
    if (c.task) w.register_task(*c.task ? std::string(c.task) : w.text(w.program()), c.logon);
    c.stage(w);
    const std::size_t boxes = boxes_of(MessageBoxKind::Error).size();
    // The form starts at the opposite value, so a success must move the switch and a failure must
    // leave it.
    form().admin_rights = !c.wanted;
    ui().send(UiEvent::run([&c](UiApp& app) { toggle_admin_autostart(c.wanted, app); }));
    // The staged failures are simulator-wide. They are cleared before the checks, since the logon
    // trigger is queried through the same Task Scheduler, and so that the next case starts without
    // them.
    os::sim::set_elevation_refused(false);
    os::sim::install_task_scheduler(shell::schtasks_path());
    if (!c.box) {
      EXPECT_EQ(form().admin_rights, c.wanted);
      EXPECT_EQ(boxes_of(MessageBoxKind::Error).size(), boxes);
    } else {
      EXPECT_EQ(form().admin_rights, !c.wanted);
      ASSERT_EQ(boxes_of(MessageBoxKind::Error).size(), boxes + 1);
      EXPECT_EQ(boxes_of(MessageBoxKind::Error).back(), tr(c.box, {{"e", c.e}}));
      // The box belongs to the main window, not to the desktop.
      EXPECT_EQ(os::sim::message_boxes().back().owner, ui().main());
    }
    EXPECT_EQ(restarted(), !c.box);
    EXPECT_EQ(w.task_registered(), c.task_after);
    // The trigger is asked for only where a task is expected, as it is a property of the task.
    if (c.task_after) {
      EXPECT_EQ(shell::admin_task_has_logon_trigger(), c.logon_after);
    }
    EXPECT_EQ(std::filesystem::exists(w.startup_link()), c.link_after);
    if (c.link_after) {
      EXPECT_EQ(link_arguments(w.startup_link()), "app --hidden");
    }
    // A fresh loop for the next case: a restart ended this one.
    h.reset();
    h = std::make_unique<UiHarness>(false);
    // The new harness has a new app, so the engine hook is set again before the loop starts.
    h->app.screen_engine = [this] { return &engine(); };
    h->start();
  }
}

}  // namespace
}  // namespace talvoro::ui::testing
