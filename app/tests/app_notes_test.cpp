#include "notes/app_notes.h"

#include <thread>

#include <gtest/gtest.h>

#include "../../engine/tests/temp_folder.h"
#include "config/local_date.h"
#include "notes/app_store.h"
#include "os/files.h"

namespace talvoro::notes {
namespace {

using testing::read_bytes;
using testing::write_bytes;
using tools::StepOutcome;

class AppNotesTest : public ::testing::Test {
 protected:
  StepOutcome save(std::string text, bool append = false, std::string app = "Notepad") {
    return save_app_notes_tool(engine, tools::SaveAppNotesArgs{std::move(text), std::move(app), append});
  }
  std::string header() const { return "<!-- notepad.exe \u00b7 updated " + local_date_today() + " -->"; }
  std::string file() const { return read_bytes(notes_file_path("notepad.exe")); }

  testing::TempAppData appdata;
  map::Engine engine{map::MapPorts{}};  // never asked: every call names its application
};

TEST_F(AppNotesTest, SavingReplacingAndAppending) {
  struct Case {
    std::optional<std::string> before;  // the file's bytes before the save
    std::string text;
    bool append;
    std::string after;  // with {h} for the fresh header
  };
  const Case cases[] = {
      {std::nullopt, "  ctrl+s -> save\n", false, "{h}\nctrl+s -> save\n"},
      {"{h}\nold\n", "new", false, "{h}\nnew\n"},
      // Old trailing white space goes, then one empty line; the old header is renewed, not doubled.
      {"<!-- notepad.exe \u00b7 updated 2001-01-01 -->\nold  \n\n\n", "new", true, "{h}\nold\n\nnew\n"},
      {std::nullopt, "new", true, "{h}\nnew\n"},
      // The agent's own first-line comment is replaced; what follows it on that line stays.
      {std::nullopt, "<!-- mine --> rest\nline 2", false, "{h} rest\nline 2\n"},
      {std::nullopt, "<!-- a comment\nthat ends later -->\nbody", false,
       "<!-- a comment\nthat ends later -->\nbody\n"},
      {std::nullopt, "Клавиши:\r\n  F5 — обновить", false, "{h}\nКлавиши:\r\n  F5 — обновить\n"},
  };
  const std::filesystem::path path = notes_file_path("notepad.exe");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::error_code ec;
    std::filesystem::remove(path, ec);
    auto fill = [&](std::string s) {
      for (std::size_t at; (at = s.find("{h}")) != std::string::npos;) s.replace(at, 3, header());
      return s;
    };
    if (c.before) write_bytes(path, fill(*c.before));
    StepOutcome saved = save(c.text, c.append);
    EXPECT_EQ(saved, StepOutcome::done("saved notes for Notepad (" + os::path_to_utf8(path) + ")"));
    EXPECT_EQ(file(), fill(c.after));
    // app_notes answers the file as it is, byte for byte.
    EXPECT_EQ(app_notes_tool(engine, tools::AppNotesArgs{"notepad"}), StepOutcome::done(fill(c.after)));
  }
}

TEST_F(AppNotesTest, RefusalsLeaveTheNotesAsTheyWere) {
  ASSERT_EQ(save(std::string(5999, 'a')).kind, StepOutcome::Kind::Done);
  const std::string kept = file();
  EXPECT_EQ(save(" \n\t "), StepOutcome::failed("ValueError: empty notes"));
  // Appending counts the old text with its header, the two line feeds and the new text.
  const std::size_t old_chars =
      header().size() - 1 + 1 + 5999;  // the middle dot is one character of two bytes
  EXPECT_EQ(save("b", true),
            StepOutcome::failed("ValueError: notes would be " + std::to_string(old_chars + 3) +
                                " chars; keep them under 6000 (a short cheat sheet: key -> "
                                "action, how to open menus)"));
  EXPECT_EQ(file(), kept);
  std::string cyrillic;
  for (int i = 0; i < 6000; ++i) cyrillic += "я";  // characters, not bytes, are counted
  EXPECT_EQ(save(cyrillic).kind, StepOutcome::Kind::Done);
  EXPECT_EQ(save(std::string(6001, 'b')).text.substr(0, 38), "ValueError: notes would be 6001 chars;");
}

TEST_F(AppNotesTest, NotesWithTheRecipeList) {
  EXPECT_EQ(
      app_notes_tool(engine, tools::AppNotesArgs{"Notepad"}),
      StepOutcome::done("no notes saved for Notepad. If this is a game, open its settings -> Controls / "
                        "Keybindings, read them with `screen` and save a short cheat sheet with "
                        "save_app_notes."));
  Recipes recipes;
  recipes.emplace_back(
      "save all", Json::parse(R"({"about": "every tab", "steps": [{"press": "ctrl+s"}, {"wait": "ok"}]})"));
  recipes.emplace_back("empty", Json::parse(R"({"about": "", "steps": 5})"));
  recipes.emplace_back("odd", Json::parse("[1]"));
  ASSERT_TRUE(write_recipes_file("notepad", recipes));
  ASSERT_EQ(save("keys").kind, StepOutcome::Kind::Done);
  EXPECT_EQ(app_notes_tool(engine, tools::AppNotesArgs{"Notepad"}),
            StepOutcome::done(
                header() + "\nkeys\n\n\nSaved recipes for notepad.exe (run one with recipe(name=...), 3 "
                           "total):\n- save all: every tab (2 steps)\n- empty (0 steps)\n- odd (0 steps)"));
}

// Two programs whose names share only their length and their script keep notes of their own.
TEST_F(AppNotesTest, ProgramsWithNonLatinNamesKeepTheirOwnNotes) {
  ASSERT_EQ(save("блокнот: F5 — обновить", false, "Блокнот.exe").kind, StepOutcome::Kind::Done);
  ASSERT_EQ(save("калькул: Esc — сброс", false, "калькул.exe").kind, StepOutcome::Kind::Done);
  for (auto [app, text] :
       {std::pair{"блокнот.exe", "блокнот: F5 — обновить"}, std::pair{"Калькул", "калькул: Esc — сброс"}}) {
    StepOutcome read = app_notes_tool(engine, tools::AppNotesArgs{app});
    EXPECT_NE(read.text.find(text), std::string::npos) << app << ": " << read.text;
  }
  EXPECT_NE(notes_file_path("блокнот.exe"), notes_file_path("калькул.exe"));
  EXPECT_EQ(notes_file_path("Notepad"), appdata.data() / "apps" / "notepad.exe.md")
      << "ASCII keys stay as they were";
}

TEST_F(AppNotesTest, ConcurrentAppendsKeepEveryText) {
  constexpr int kThreads = 32;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([this, t] { (void)save("line " + std::to_string(t), true); });
  for (std::thread& t : threads) t.join();
  const std::string notes = file();
  EXPECT_TRUE(notes.starts_with(header() + "\n")) << notes;
  EXPECT_EQ(notes.find("<!--", 1), std::string::npos);
  for (int t = 0; t < kThreads; ++t)
    EXPECT_NE(notes.find("line " + std::to_string(t) + "\n"), std::string::npos) << t;
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(apps_dir()))
    files.push_back(os::path_to_utf8(entry.path().filename()));
  EXPECT_EQ(files, std::vector<std::string>{"notepad.exe.md"});
}

}  // namespace
}  // namespace talvoro::notes
