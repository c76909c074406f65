#include <gtest/gtest.h>

#include "map/freshness.h"
#include "map/window_list.h"
#include "map_engine_fixture.h"

namespace talvoro::map::testing {
namespace {

TEST_F(MapEngineTest, ListingKeepsMenusNamesTheTaskbarAndTellsLookAlikesApart) {
  WindowHandle menu = add_window("", "explorer.exe", {10, 10, 200, 300}, "#32768");
  add_window("", "tool.exe", {10, 10, 200, 300}, "Untitled");
  add_window("", "talvoro.exe", {0, 0, 300, 40}, "talvoro_indicator");
  add_window("Hidden game", "game.exe", {0, 0, 300, 300});
  fake().blocked = {"game.exe"};
  WindowHandle first = add_window("Report.docx - Writer", "writer.exe", {0, 0, 800, 600});
  add_window("Report.docx - Writer", "Writer.EXE", {50, 50, 850, 650});
  add_window("report.docx - writer", "writer.exe", {60, 60, 860, 660});
  add_window("", "explorer.exe", {0, 1040, 1920, 1080}, "Shell_TrayWnd");

  auto before = list_top_windows(engine());
  clock().advance(std::chrono::seconds(5));
  // A third look-alike opened later, in front of the others.
  WindowHandle later = add_window("Report.docx - Writer", "writer.exe", {70, 70, 870, 670});
  os::sim::desktop().bring_window_to_top(os::WindowHandle(later));
  set_acted_window(engine(), first);
  auto list = list_top_windows(engine());

  std::vector<std::string> lines;
  for (const ListedWindow& w : list) lines.push_back(format_window_line(w));
  std::string opened =
      local_clock_text(std::chrono::duration<double>(clock().wall_now().time_since_epoch()).count() - 5,
                       os::time_zone_information());
  std::string now =
      local_clock_text(std::chrono::duration<double>(clock().wall_now().time_since_epoch()).count(),
                       os::time_zone_information());
  EXPECT_EQ(
      lines,
      (std::vector<std::string>{
          "w6 \"Report.docx - Writer\" writer.exe 70,70 800x600 [3 of 3 'Report.docx - Writer', opened " +
              now + "]",
          "w1 \"\" explorer.exe 10,10 190x290",
          "w2 \"Report.docx - Writer\" writer.exe 0,0 800x600 [1 of 3 'Report.docx - Writer', opened " +
              opened + ", the window you act in]",
          "w3 \"Report.docx - Writer\" Writer.EXE 50,50 800x600 [2 of 3 'Report.docx - Writer', opened " +
              opened + "]",
          "w4 \"report.docx - writer\" writer.exe 60,60 800x600",
          "w5 \"Taskbar\" explorer.exe 0,1040 1920x40",
      }));
  EXPECT_EQ(before.front().handle, menu);
}

TEST(LocalClockText, WholeSecondsShiftedByTheZoneBias) {
  os::TimeZoneInformation berlin{os::TimeZoneId::Daylight, -60, 0, -60};
  EXPECT_EQ(local_clock_text(3600.9, berlin), "03:00:00");
  os::TimeZoneInformation new_york{os::TimeZoneId::Standard, 300, 0, -60};
  EXPECT_EQ(local_clock_text(3600, new_york), "20:00:00");
}

TEST(WindowMatchScore, RulesInOrder) {
  struct Case {
    const char* q;
    const char* title;
    const char* exe;
    bool minimized;
    std::optional<double> score;
  } cases[] = {
      {"notepad", "notepad", "notepad.exe", false, 0},
      {"notepad", "notepad", "x.exe", true, 0.5},
      {"notepad", "untitled - notepad++", "notepad.exe", false, 1},
      {"notepad.exe", "x", "notepad.exe", false, 1},
      {"report", "report.docx - writer", "writer.exe", false, 2},
      {"docx", "my docx - writer", "writer.exe", false, 3},
      {"docx", "my_docx - writer", "writer.exe", false, 4},
      {"doc", "file.doc.bak", "w.exe", false, 4},
      {"rit", "title", "writer.exe", false, 5},
      {"wr", "title", "writer.exe", false, std::nullopt},
      {"zzz", "title", "writer.exe", false, std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(window_match_score(c.q, c.title, c.exe, c.minimized), c.score) << c.q << " / " << c.title;
}

TEST_F(MapEngineTest, LookupPrefersIdsThenTheActedWindowAmongEqualMatches) {
  WindowHandle a = add_window("Mail w2", "mail.exe", {0, 0, 300, 300});
  WindowHandle b = add_window("Mail", "mail.exe", {0, 0, 300, 300});
  WindowHandle c = add_window("Mail", "mail2.exe", {0, 0, 300, 300});
  focus(b);
  EXPECT_EQ(find_windows_by_name(engine(), "w2").at(0).handle, b);
  EXPECT_EQ(find_windows_by_name(engine(), "W2").at(0).handle, a);
  set_acted_window(engine(), c);
  auto found = find_windows_by_name(engine(), "  MAIL ");
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].handle, c);
  EXPECT_EQ(found[1].handle, b);
  EXPECT_TRUE(find_windows_by_name(engine(), "   ").empty());
}

}  // namespace
}  // namespace talvoro::map::testing
