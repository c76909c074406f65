// The Connection page over several frames: the client rows and their buttons, the note, the
// prompt drawn with the key masked and copied whole, the address row's copies and the new key.

#include <gtest/gtest.h>

#include "../client_home.h"
#include "access/access_key.h"
#include "base/utf.h"
#include "clients/connect_prompt.h"
#include "i18n/tr.h"
#include "i18n/ui_language.h"
#include "os/message_box.h"
#include "os/sim/ui.h"
#include "gfx/text_layout.h"
#include "window_fixture.h"

namespace talvoro::ui::testing {
namespace {

using clients::testing::kTestKey;
using clients::testing::write_file;
using i18n::tr;
using namespace std::chrono_literals;

// The window is 1040 x 700; the page's content starts at x 220.
constexpr float kRowButtonX = 220 + 820 - 178 + 65;
constexpr float kAddressY = 700 - 30;

class ConnectionPageTest : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    os::sim::set_message_box_answer(os::kIdNo);
  }
  void enter() {
    ui().send(UiEvent::show(kPageConnection));
    draw_main();
  }
  WindowPageState& page() { return h->app.page_state; }
  // The middle line of the row of that client.
  float row_middle(std::string_view name) {
    const gfx::DrawnItem* item = find(name);
    if (!item) {
      ADD_FAILURE() << "no row " << name;
      return 0;
    }
    const auto [ascent, descent] = gfx::font_metrics(gfx::FontKind::Bold, 13);
    return item->y + (ascent + descent) / 2;
  }
  // The right end of a text of the address row, at regular 12 px.
  float end_of(std::string_view text) {
    const gfx::DrawnItem* item = find(text);
    if (!item) {
      ADD_FAILURE() << "no text " << text;
      return 0;
    }
    return item->x + gfx::text_width(gfx::FontKind::Regular, 12, text);
  }
  static std::string clipboard() { return utf16_to_utf8(os::sim::clipboard_text().value_or(u"")); }
  std::string all_texts() const {
    std::string texts;
    for (const auto& d : drawn()) texts += d.text + "\n";
    return texts;
  }
  void stage_claude_code(std::string_view json) { write_file(home.home() / ".claude.json", json); }

  clients::testing::ClientHome home;
};

TEST_F(ConnectionPageTest, RowsConnectAndDisconnect) {
  stage_claude_code(
      R"({"mcpServers": {"talvoro": {"type": "http", "url": "http://127.0.0.1:8765/mcp",
          "headers": {"Authorization": "Bearer an-old-key-0123456789abcdefghijklmnopq"}}}})");
  enter();
  const gfx::DrawnItem* status = find(tr("Старые настройки"));
  ASSERT_TRUE(status);
  EXPECT_EQ(status->color, gfx::rgb(0x854F0B));
  // Its own row in English: "Update", where the Screen map page's rescan reads "Refresh".
  const gfx::DrawnItem* update = find(i18n::tr_in("client", "Обновить"));
  ASSERT_TRUE(update);
  if (i18n::ui_language() == "en") {
    EXPECT_EQ(update->text, "Update");
  }
  EXPECT_EQ(update->color, gfx::rgb(0xFFFFFF));  // the primary button
  // Every other client is not installed here.
  const gfx::DrawnItem* missing = nullptr;
  for (const auto& d : drawn())
    if (d.text.rfind(tr("Не установлены: "), 0) == 0) missing = &d;
  ASSERT_TRUE(missing);
  EXPECT_NE(missing->text.find("Claude Desktop"), std::string::npos);
  EXPECT_EQ(missing->text.find("Claude Code"), std::string::npos);

  const std::string restart = tr("Начните новую сессию Claude Code.");
  click(ui().main(), kRowButtonX, row_middle("Claude Code"));
  EXPECT_TRUE(page().notice.success);
  EXPECT_EQ(page().notice.text, tr("Готово: Talvoro добавлен в {name}. {restart}",
                                   {{"name", "Claude Code"}, {"restart", restart}}));
  draw_main();
  EXPECT_TRUE(find(tr("Подключено")));
  const gfx::DrawnItem* note = find(page().notice.text);
  ASSERT_TRUE(note);
  EXPECT_EQ(note->color, gfx::rgb(0x3B6D11));
  const gfx::DrawnItem* disconnect = find(tr("Отключить"));
  ASSERT_TRUE(disconnect);
  EXPECT_EQ(disconnect->color, gfx::rgb(0x1A1A1A));  // outlined

  click(ui().main(), kRowButtonX, row_middle("Claude Code"));
  EXPECT_EQ(page().notice.text,
            tr("Talvoro убран из {name}. {restart}", {{"name", "Claude Code"}, {"restart", restart}}));
  EXPECT_TRUE(page().notice.success);
  draw_main();
  EXPECT_TRUE(find(tr("Не подключено")));
  EXPECT_TRUE(find(tr("Подключить")));
}

TEST_F(ConnectionPageTest, AFileThatCannotBeReadShowsTheServicesTextInRed) {
  stage_claude_code("{ this is not JSON");
  enter();
  const gfx::DrawnItem* status = find(tr("Файл настроек не читается"));
  ASSERT_TRUE(status);
  EXPECT_EQ(status->color, gfx::rgb(0xA32D2D));
  click(ui().main(), kRowButtonX, row_middle("Claude Code"));
  EXPECT_FALSE(page().notice.success);
  EXPECT_FALSE(page().notice.text.empty());
  EXPECT_NE(page().notice.text.find(".claude.json"), std::string::npos) << page().notice.text;
  EXPECT_TRUE(os::sim::message_boxes().empty());
  draw_main();
  ASSERT_FALSE(drawn().empty());
  bool red_note = false;
  for (const auto& d : drawn()) red_note |= d.size == 12 && d.color == gfx::rgb(0xA32D2D) && d.x == 268;
  EXPECT_TRUE(red_note);
}

// A key that could not be stored is one no server knows: Connect says why and writes nothing.
TEST_F(ConnectionPageTest, ConnectWritesNoEntryWithAKeyThatCouldNotBeStored) {
  const std::string before = R"({"mcpServers": {}})";
  stage_claude_code(before);
  const std::string problem =
      "the access key could not be stored in C:\\Talvoro\\.mcp_key: no client can connect until it can";
  access::mark_cached_key_unstored(problem);
  struct Restore {
    ~Restore() { access::replace_cached_access_key(std::string(kTestKey)); }
  } restore;
  enter();
  click(ui().main(), kRowButtonX, row_middle("Claude Code"));
  EXPECT_FALSE(page().notice.success);
  EXPECT_EQ(page().notice.text, problem);
  EXPECT_EQ(clients::testing::read_file(home.home() / ".claude.json"), before);
  draw_main();
  EXPECT_TRUE(find(problem));
  EXPECT_TRUE(find(tr("Подключить")));
}

TEST_F(ConnectionPageTest, WithNoClientInstalledTheCardSaysSoAndListsThemAll) {
  enter();
  EXPECT_TRUE(find(tr("Не нашёл на этом компьютере знакомых ИИ-программ — используйте промт ниже.")));
  const gfx::DrawnItem* missing = nullptr;
  for (const auto& d : drawn())
    if (d.text.rfind(tr("Не установлены: "), 0) == 0) missing = &d;
  ASSERT_TRUE(missing);
  EXPECT_LE(gfx::text_width(gfx::FontKind::Regular, 12, missing->text), 820 - 96);
  EXPECT_NE(missing->text.find("Claude Desktop, Claude Code"), std::string::npos);
}

// The key never shows on the page: the prompt is drawn with the masked preview in its place,
// while the clipboard gets the whole prompt and the whole key.
TEST_F(ConnectionPageTest, ThePromptShowsTheKeyMaskedAndCopiesItWhole) {
  enter();
  const std::string preview = clients::masked_key_preview();
  EXPECT_EQ(preview, "Bearer k3y-\u2026z_AB");
  ASSERT_FALSE(page().prompt_lines.empty());
  std::string lines;
  for (const std::string& line : page().prompt_lines) lines += line + " ";
  EXPECT_EQ(lines.find(std::string(kTestKey)), std::string::npos);
  EXPECT_NE(lines.find(preview), std::string::npos);
  EXPECT_EQ(all_texts().find(std::string(kTestKey)), std::string::npos);
  EXPECT_TRUE(find(preview));

  const gfx::DrawnItem* copy = find(tr("Скопировать"));
  ASSERT_TRUE(copy);
  const auto clicked_at = ui_clock().now();
  const auto [ascent, descent] = gfx::font_metrics(copy->kind, copy->size);
  click(ui().main(), copy->x + 10, copy->y + (ascent + descent) / 2);
  EXPECT_EQ(clipboard(), clients::connect_prompt_text());
  EXPECT_NE(clipboard().find("Bearer " + std::string(kTestKey)), std::string::npos);
  ASSERT_TRUE(page().prompt_copied_at);
  EXPECT_EQ(*page().prompt_copied_at, clicked_at);
  // The delayed redraw 1.9 s later turned the label back, with no input.
  EXPECT_GE(ui_clock().now() - clicked_at, 1900ms);
  draw_main();
  EXPECT_TRUE(find(tr("Скопировать")));

  page().prompt_copied_at = ui_clock().now() - 1799ms;
  draw_main();
  EXPECT_TRUE(find(tr("Скопировано")));
  EXPECT_TRUE(find("check", true));
  page().prompt_copied_at = ui_clock().now() - 1800ms;
  draw_main();
  EXPECT_TRUE(find(tr("Скопировать")));
  EXPECT_TRUE(find("copy", true));
}

TEST_F(ConnectionPageTest, TheAddressRowCopiesTheAddressAndTheWholeKey) {
  enter();
  const std::string url = "http://127.0.0.1:8765/mcp";
  click(ui().main(), end_of(url) + 4 + 14, kAddressY);
  EXPECT_EQ(clipboard(), url);
  draw_main();
  click(ui().main(), end_of(page().key_preview) + 4 + 14, kAddressY);
  EXPECT_EQ(clipboard(), "Bearer " + std::string(kTestKey));
  draw_main();
  EXPECT_EQ(all_texts().find(std::string(kTestKey)), std::string::npos);
}

TEST_F(ConnectionPageTest, ANewKeyOnlyAfterYes) {
  enter();
  const float renew_x = end_of(page().key_preview) + 4 + 36 + 8;
  click(ui().main(), renew_x, kAddressY);
  ASSERT_EQ(os::sim::message_boxes().size(), 1u);
  EXPECT_EQ(
      utf16_to_utf8(os::sim::message_boxes()[0].text),
      tr("Сделать новый ключ доступа?\n\nПриложения, подключённые на этой странице, получат его сами (их "
         "нужно "
         "перезапустить). Подключённые вручную перестанут работать, пока вы не вставите им новый ключ."));
  EXPECT_EQ(access::access_key(), kTestKey);
  EXPECT_TRUE(page().notice.text.empty());

  os::sim::set_message_box_answer(os::kIdYes);
  const std::string old_preview = page().key_preview;
  draw_main();
  click(ui().main(), renew_x, kAddressY);
  EXPECT_NE(access::access_key(), kTestKey);
  EXPECT_EQ(page().notice.text, tr("Новый ключ готов. Подключённых приложений нет."));
  EXPECT_TRUE(page().notice.success);
  EXPECT_NE(page().key_preview, old_preview);
  // The prompt was wrapped anew with the new key's preview.
  std::string lines;
  for (const std::string& line : page().prompt_lines) lines += line + " ";
  EXPECT_NE(lines.find(page().key_preview), std::string::npos);
  EXPECT_EQ(lines.find(access::access_key()), std::string::npos);
}

}  // namespace
}  // namespace talvoro::ui::testing
