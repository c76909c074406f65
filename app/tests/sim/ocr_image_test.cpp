#include "ocr/ocr_image.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "../../../engine/tests/temp_folder.h"
#include "ocr/ocr_settings.h"
#include "os/clock.h"
#include "os/sim/ocr_stand_in.h"

namespace talvoro::ocr {
namespace {

using os::RawOcrLine;
using os::RawOcrWord;
using os::sim::OcrScript;

// Every test ends with Tesseract back and nothing held.
class ScriptedOcrTest : public ::testing::Test {
 protected:
  ~ScriptedOcrTest() override {
    os::sim::release_ocr();
    // A given-up recognition ends on its own thread: the next test must not find it still held.
    for (int i = 0; i < 2000 && os::sim::held_ocr_count() != 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    os::sim::take_ocr_calls();
    os::sim::set_ocr_script(std::nullopt);
  }
  // A store made from the script, with the set-up as the program runs it.
  OcrStore store_for(OcrScript script, std::optional<std::string> language = std::nullopt) {
    os::sim::set_ocr_script(std::move(script));
    return OcrStore([language] { return create_ocr_engines(language); });
  }
  static std::vector<std::uint8_t> picture(std::uint32_t w, std::uint32_t h) {
    return std::vector<std::uint8_t>(std::size_t{w} * h * 4, 0xFF);
  }
  static RawOcrLine raw(std::string text, float x, float y, float w, float h) {
    return RawOcrLine{text, {RawOcrWord{text, x, y, w, h}}};
  }
};

TEST_F(ScriptedOcrTest, EnginesAndTheirLabel) {
  struct Case {
    const char* what;
    std::vector<std::string> installed, profile, unreadable;
    std::optional<std::string> language;
    std::optional<std::uint32_t> max_dimension;
    std::string label;  // as the store reports it
    bool english;
    std::uint32_t max;
  };
  const Case cases[] = {
      {"Russian profile with English installed",
       {"ru", "en-US"},
       {"ru"},
       {},
       {},
       10000,
       "ru+en-US",
       true,
       10000},
      {"Russian profile without English", {"ru"}, {"ru"}, {}, {}, 10000, "ru", false, 10000},
      {"an English profile needs no second engine",
       {"en-GB", "en-US"},
       {"en-GB"},
       {},
       {},
       10000,
       "en-GB",
       false,
       10000},
      {"an unreadable tag", {"ru", "en-US"}, {"ru"}, {"ru"}, {}, 10000, "?+en-US", true, 10000},
      {"a configured language, never a second engine",
       {"ru", "en-US"},
       {"ru"},
       {},
       "en-US",
       10000,
       "en-US",
       false,
       10000},
      {"a configured language that is not installed falls back to the profile, alone",
       {"ru", "en-US"},
       {"ru"},
       {},
       "de-DE",
       10000,
       "ru",
       false,
       10000},
      {"the first profile language that has a recognizer",
       {"en-US"},
       {"fr", "en-US"},
       {},
       {},
       4096,
       "en-US",
       false,
       4096},
      {"an unreadable maximum dimension", {"ru"}, {"ru"}, {}, {}, std::nullopt, "ru", false, 10000},
      {"no recognizer at all", {}, {"ru"}, {}, {}, 10000, "unavailable", false, 0},
  };
  for (const Case& c : cases) {
    OcrScript script;
    script.installed = c.installed;
    script.profile = c.profile;
    script.unreadable_language = c.unreadable;
    script.max_dimension = c.max_dimension;
    OcrStore store = store_for(script, c.language);
    EXPECT_EQ(store.language_label(), c.label) << c.what;
    EXPECT_EQ(store.engines().english.has_value(), c.english) << c.what;
    EXPECT_EQ(store.engines().max_dimension, c.max) << c.what;
    EXPECT_EQ(store.available(), c.label != "unavailable") << c.what;
  }
  EXPECT_EQ(create_ocr_engines(std::nullopt).label, "?");
}

TEST_F(ScriptedOcrTest, ASetUpThatMissedAReaderIsTriedAgainLater) {
  os::ManualClock clock;
  os::ScopedClock use(clock);
  OcrScript script;
  script.installed = {"ru"};
  os::sim::set_ocr_script(script);
  int setups = 0;
  OcrStore store([&] {
    ++setups;
    return create_ocr_engines(std::nullopt);
  });
  const OcrEngines& first = store.engines();
  EXPECT_EQ(store.known_language_label(), "ru (no en-US reader)");
  EXPECT_EQ(store.language_label(), "ru");
  clock.advance(kOcrSetupRetry - std::chrono::seconds(1));
  store.engines();
  EXPECT_EQ(setups, 1);
  // Still missing at the next try: nothing changes, and the try after waits twice as long.
  clock.advance(std::chrono::seconds(1));
  store.engines();
  EXPECT_EQ(setups, 2);
  clock.advance(kOcrSetupRetry);
  store.engines();
  EXPECT_EQ(setups, 2);
  script.installed = {"ru", "en-US"};
  os::sim::set_ocr_script(script);
  clock.advance(kOcrSetupRetry);
  EXPECT_TRUE(store.engines().english.has_value());
  EXPECT_EQ(setups, 3);
  EXPECT_EQ(store.known_language_label(), "ru+en-US");
  // The engines handed out before stay as they were; a complete set-up is never run again.
  EXPECT_FALSE(first.english.has_value());
  clock.advance(kOcrSetupRetryMost * 2);
  store.engines();
  EXPECT_EQ(setups, 3);
}

TEST_F(ScriptedOcrTest, SettingsComeFromTheEnvironmentFirst) {
  testing::TempAppData appdata;
  struct Case {
    const char* what;
    std::string file;
    std::optional<std::string> mode_env, language_env;
    OcrSettings expected;
  };
  const Case cases[] = {
      {"no file", "", {}, {}, {"auto", {}}},
      {"settings", R"({"ocr": "on", "ocr_lang": "ru"})", {}, {}, {"on", "ru"}},
      {"a boolean mode is auto", R"({"ocr": true})", {}, {}, {"auto", {}}},
      {"an empty language is none", R"({"ocr_lang": ""})", {}, {}, {"auto", {}}},
      {"an empty TALVORO_OCR_LANG is no language", R"({"ocr_lang": "de-DE"})", {}, "", {"auto", {}}},
      {"TALVORO_OCR even empty", R"({"ocr": "off"})", "", {}, {"", {}}},
      {"both variables", R"({"ocr": "off", "ocr_lang": "de-DE"})", "on", "en-US", {"on", "en-US"}},
      {"a byte-order mark as every settings reader takes it",
       "\xEF\xBB\xBF{\"ocr\": \"off\"}",
       {},
       {},
       {"off", {}}},
  };
  for (const Case& c : cases) {
    std::filesystem::remove_all(appdata.data());
    if (!c.file.empty()) testing::write_bytes(appdata.data() / "settings.json", c.file);
    os::ScopedEnvVar mode("TALVORO_OCR", c.mode_env), language("TALVORO_OCR_LANG", c.language_env);
    EXPECT_EQ(load_ocr_settings(), c.expected) << c.what;
  }
}

TEST_F(ScriptedOcrTest, PicturesAreShrunkOnlyPastTheLargestDimension) {
  struct Case {
    std::uint32_t w, h;
    std::uint32_t max;
    std::uint32_t seen_w, seen_h;  // 0: the engine is not asked
  };
  const Case cases[] = {
      {11, 400, 10000, 0, 0},        {400, 11, 10000, 0, 0},       {12, 12, 10000, 12, 12},
      {10000, 50, 10000, 10000, 50}, {10001, 50, 10000, 5001, 25}, {20000, 30, 10000, 6667, 10},
      {300, 20, 0, 300, 20},
  };
  for (const Case& c : cases) {
    OcrScript script;
    script.profile = {"en-US"};
    script.installed = {"en-US"};
    script.max_dimension = c.max;
    OcrStore store = store_for(script);
    std::vector<std::uint8_t> px = picture(c.w, c.h);
    ocr_image(store, px, c.w, c.h, 0, 0);
    std::vector<os::sim::OcrCall> calls = os::sim::take_ocr_calls();
    if (c.seen_w == 0) {
      EXPECT_TRUE(calls.empty()) << c.w << "x" << c.h;
      continue;
    }
    ASSERT_EQ(calls.size(), 1u) << c.w << "x" << c.h;
    EXPECT_EQ(calls[0].width, c.seen_w) << c.w << "x" << c.h;
    EXPECT_EQ(calls[0].height, c.seen_h) << c.w << "x" << c.h;
    EXPECT_EQ(calls[0].bgra.size(), std::size_t{c.seen_w} * c.seen_h * 4);
  }
}

TEST_F(ScriptedOcrTest, ShrinkingSamplesEveryStepthPixelAndBoxesGoBack) {
  // A picture 10001 wide whose column c has blue value c mod 256: the shrunk one has c * 2.
  std::vector<std::uint8_t> px = picture(10001, 50);
  for (std::uint32_t y = 0; y < 50; ++y)
    for (std::uint32_t x = 0; x < 10001; ++x)
      px[(std::size_t{y} * 10001 + x) * 4] = static_cast<std::uint8_t>(x);
  auto shrunk = shrink_for_ocr(px, 10001, 50, 10000);
  ASSERT_TRUE(shrunk);
  EXPECT_EQ(shrunk->width, 5001u);
  EXPECT_EQ(shrunk->height, 25u);
  EXPECT_DOUBLE_EQ(shrunk->scale, 5001.0 / 10001.0);
  EXPECT_EQ(shrunk->bgra[7 * 4], 14);
  EXPECT_EQ(shrunk->bgra[(std::size_t{3} * 5001 + 200) * 4], static_cast<std::uint8_t>(400));

  OcrScript script;
  script.profile = {"en-US"};
  script.installed = {"en-US"};
  script.readings["en-US"] = std::vector<RawOcrLine>{raw("Total", 2500, 10, 500, 5)};
  OcrStore store = store_for(script);
  std::vector<OcrLine> lines = ocr_image(store, px, 10001, 50, 100, 20);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].box, (ocrtext::OcrBox{5099, 39, 6099, 49}));
}

TEST_F(ScriptedOcrTest, TwoEnginesAreMergedAndFailuresGiveNothing) {
  struct Case {
    const char* what;
    std::vector<std::string> installed;
    std::optional<os::OcrReading> ru, en;
    std::optional<std::string> handover_error;
    std::vector<std::string> texts;
  };
  const std::vector<RawOcrLine> ru_lines{raw("Файл", 0, 0, 40, 12), raw("Flle", 0, 20, 40, 12)};
  const std::vector<RawOcrLine> en_lines{raw("Fain", 0, 0, 40, 12), raw("File", 0, 20, 40, 12),
                                         raw("Help", 100, 40, 40, 12)};
  const Case cases[] = {
      {"both engines", {"ru", "en-US"}, ru_lines, en_lines, {}, {"Файл", "File", "Help"}},
      {"the primary alone", {"ru"}, ru_lines, {}, {}, {"Файл", "Flle"}},
      {"the primary read nothing",
       {"ru", "en-US"},
       std::vector<RawOcrLine>{},
       en_lines,
       {},
       {"Fain", "File", "Help"}},
      {"a failing engine", {"ru", "en-US"}, ru_lines, tl::unexpected(std::string("busy")), {}, {}},
      {"the picture cannot be handed over", {"ru", "en-US"}, ru_lines, en_lines, "no memory", {}},
      {"no engine", {}, ru_lines, en_lines, {}, {}},
  };
  for (const Case& c : cases) {
    OcrScript script;
    script.installed = c.installed;
    script.profile = {"ru"};
    if (c.ru) script.readings["ru"] = *c.ru;
    if (c.en) script.readings["en-US"] = *c.en;
    script.handover_error = c.handover_error;
    OcrStore store = store_for(script);
    std::vector<std::uint8_t> px = picture(200, 100);
    std::vector<std::string> texts;
    for (const OcrLine& l : ocr_image(store, px, 200, 100, 0, 0)) texts.push_back(l.text);
    EXPECT_EQ(texts, c.texts) << c.what;
  }
}

// The status asks for the label on I/O threads: it says what is known and never sets the engines
// up, nor waits for a set-up under way on another thread, which it reports as starting.
TEST_F(ScriptedOcrTest, TheKnownLabelCreatesNoEngine) {
  std::mutex gate;
  std::unique_lock closed(gate);
  std::atomic<int> setups{0};
  OcrStore store([&] {
    ++setups;
    std::lock_guard wait_for_the_test(gate);
    OcrEngines engines;
    engines.primary = os::OcrEngine();
    engines.label = "ru+en-US";
    return engines;
  });
  EXPECT_EQ(store.known_language_label(), "unavailable");
  EXPECT_EQ(setups, 0);
  std::thread first_reader([&] { store.engines(); });
  while (setups == 0) std::this_thread::yield();
  EXPECT_EQ(store.known_language_label(), "starting");  // the set-up is still running
  closed.unlock();
  first_reader.join();
  EXPECT_EQ(store.known_language_label(), "ru+en-US");
  EXPECT_EQ(setups, 1);
}

// Nothing to read is a reading of no lines; a recognition that failed or did not come is none.
TEST_F(ScriptedOcrTest, AReadingThatDidNotComeSaysSo) {
  os::ManualClock manual;
  os::ScopedClock scoped(manual);
  OcrScript script;
  script.installed = {"en-US"};
  script.profile = {"en-US"};
  script.readings["en-US"] = std::vector<RawOcrLine>{raw("Ready", 0, 0, 30, 10)};
  OcrStore store = store_for(script);
  std::vector<std::uint8_t> px = picture(100, 40);
  ASSERT_TRUE(read_ocr_image(store, px, 100, 11, 0, 0));
  EXPECT_TRUE(read_ocr_image(store, px, 100, 11, 0, 0)->empty());
  ASSERT_TRUE(read_ocr_image(store, px, 100, 40, 0, 0));
  EXPECT_EQ(read_ocr_image(store, px, 100, 40, 0, 0)->size(), 1u);

  ::testing::internal::CaptureStderr();
  os::sim::hold_ocr();
  EXPECT_EQ(read_ocr_image(store, px, 100, 40, 0, 0).error(), "OCR: no answer within 10 s");
  for (int i = 0; i < 2000 && os::sim::held_ocr_count() == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_FALSE(read_ocr_image(store, px, 100, 40, 0, 0));
  os::sim::release_ocr();
  ::testing::internal::GetCapturedStderr();

  script.readings["en-US"] = tl::unexpected(std::string("busy"));
  OcrStore failing = store_for(script);
  EXPECT_EQ(read_ocr_image(failing, px, 100, 40, 0, 0).error(), "OCR: busy");
  script.installed.clear();
  OcrStore none = store_for(script);
  ASSERT_TRUE(read_ocr_image(none, px, 100, 40, 0, 0));
  EXPECT_TRUE(read_ocr_image(none, px, 100, 40, 0, 0)->empty());
}

TEST_F(ScriptedOcrTest, AHungRecognitionIsGivenUpAndKeepsTheLockUntilItAnswers) {
  os::ManualClock manual;
  os::ScopedClock scoped(manual);
  OcrScript script;
  script.installed = {"en-US"};
  script.profile = {"en-US"};
  script.readings["en-US"] = std::vector<RawOcrLine>{raw("Ready", 0, 0, 30, 10)};
  OcrStore store = store_for(script);
  std::vector<std::uint8_t> px = picture(100, 40);

  os::sim::hold_ocr();
  ::testing::internal::CaptureStderr();
  const os::SteadyTime start = manual.now();
  EXPECT_TRUE(ocr_image(store, px, 100, 40, 0, 0).empty());
  EXPECT_GE(manual.now() - start, kRecognitionTimeout);
  for (int i = 0; i < 2000 && os::sim::held_ocr_count() == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // The label never waits for the lock the hung recognition keeps.
  EXPECT_EQ(store.language_label(), "en-US");
  // A second reader gives up waiting for the lock instead of reading beside it.
  EXPECT_TRUE(ocr_image(store, px, 100, 40, 0, 0).empty());
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("talvoro: OCR: no answer within 10 s"), std::string::npos) << log;
  EXPECT_NE(log.find("talvoro: OCR: an earlier recognition has not answered"), std::string::npos) << log;
  EXPECT_EQ(os::sim::take_ocr_calls().size(), 1u);
  EXPECT_EQ(os::sim::held_ocr_count(), 1u);

  os::sim::release_ocr();
  for (int i = 0; i < 2000 && !store.take(manual.now()); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  std::vector<OcrLine> lines = ocr_image(store, px, 100, 40, 0, 0);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].text, "Ready");
}

}  // namespace
}  // namespace talvoro::ocr
