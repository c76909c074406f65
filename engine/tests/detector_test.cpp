/*
 * Runs the UI element detector over small ONNX models and plain-coloured pictures, and checks the
 * parts around it: overlap suppression, loading, the CPU setting, the search for the runtime
 * library and session building. Inference tests go through detect, which hands a painted picture
 * to detect_elements and compares the boxes that come back. Loading tests go through Load, which
 * feeds a DetectorSlot its places and collects its log lines, so that a test can tell a fresh
 * attempt from a remembered answer. Slots keep their first outcome, good or bad, so each case that
 * needs its own attempt makes a new slot.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "detector/build_session.h"
#include "detector/detect.h"
#include "detector/loading.h"
#include "detector/suppress.h"
#include "onnx_fixture.h"
#include "painted_picture.h"
#include "temp_folder.h"

namespace talvoro::detector {

// Lets GoogleTest print a box in failure messages. It has to stay in the namespace of Detection,
// outside the unnamed one, because argument-dependent lookup from inside GoogleTest would not find
// it there.
std::ostream& operator<<(std::ostream& os, const Detection& d) {
  return os << "(" << d.x1 << "," << d.y1 << "," << d.x2 << "," << d.y2 << " " << d.score << ")";
}

namespace {

using testing::Painted;
using testing::tiny_detector;
using testing::tiny_model;

std::vector<Detection> detect(Detector& d, const Painted& p, std::uint64_t max_side, bool mosaic = false,
                              std::int64_t ox = 0, std::int64_t oy = 0) {
  return detect_elements(d, p.pixels(), p.width, p.height, ox, oy, max_side, mosaic);
}

Detection det(std::int64_t x1, std::int64_t y1, std::int64_t x2, std::int64_t y2, float score) {
  return Detection{x1, y1, x2, y2, static_cast<double>(score)};
}

TEST(DetectElements, ConstantModelThresholdSuppressionAndOrder) {
  std::unique_ptr<Detector> d = tiny_detector("constant");
  const Painted p(640, 400, 0x808080);
  // Scores at the threshold stay and one just below goes; NaN class scores are skipped; an IoU of
  // exactly 0.5 keeps both boxes, 0.71 drops the lower one, equal scores keep the model's
  // earlier box, and boxes that only touch never suppress each other.
  const std::vector<Detection> want = {
      det(128, 30, 192, 50, 0.9f),   det(0, 300, 30, 320, 0.8f),    det(100, 300, 130, 320, 0.8f),
      det(500, 200, 520, 220, 0.7f), det(10, 300, 40, 320, 0.6f),   det(200, 300, 230, 320, 0.5f),
      det(300, 300, 330, 320, 0.4f), det(330, 300, 360, 320, 0.3f), det(300, 200, 320, 220, 0.15f),
  };
  // The boxes (0, 300, 30, 320) and (10, 300, 40, 320) are the pair at exactly 0.5: they share 20
  // x 20 = 400 pixels of a union of 600 + 600 - 400 = 800, and both are in the list.
  EXPECT_EQ(detect(*d, p, 1920), want);

  // The origin is added to every edge.
  std::vector<Detection> moved = want;
  // The origin may be negative, as here: the first box goes from x 128..192 to -1792..-1728 and
  // from y 30..50 to 70..90.
  for (Detection& m : moved) {
    m.x1 -= 1920;
    m.x2 -= 1920;
    m.y1 += 40;
    m.y2 += 40;
  }
  EXPECT_EQ(detect(*d, p, 1920, false, -1920, 40), moved);

  // A 3000 x 1500 picture at 1280 is reduced by 0.4266...: the boxes come back divided by that,
  // the right edge from the scaled sum.
  const Painted large(3000, 1500, 0x808080);
  const std::vector<Detection> scaled = detect(*d, large, 1280, false, -1920, 0);
  // An ASSERT, because the next lines index the list and must not run on a shorter one.
  ASSERT_EQ(scaled.size(), want.size());
  // 128 / 0.42667 = 300 and 192 / 0.42667 = 450; vertically 30 gives 70.3 and 50 gives 117.2,
  // which end as 70 and 117. The origin is added after the division, so it is not scaled itself.
  EXPECT_EQ(scaled[0], det(300 - 1920, 70, 450 - 1920, 117, 0.9f));
  EXPECT_EQ(scaled[1], det(-1920, 703, 70 - 1920, 750, 0.8f));

  // Nothing is run for a picture without pixels, nor for a buffer shorter than its picture.
  const Painted empty(0, 200, 0);
  EXPECT_TRUE(detect(*d, empty, 1920).empty());
  // The span is one element shorter than 640 x 400 pixels need, so the size check has to reject it
  // before any pixel is read.
  EXPECT_TRUE(
      detect_elements(*d, std::span(p.bgra).first(p.bgra.size() - 1), 640, 400, 0, 0, 1920, false).empty());
}

// The probe model scores nine statistics of its input, each plus 1, at boxes 40 pixels apart.
struct Probe {
  double mean[3];                                         // red, green, blue planes
  double top_left, top_right, bottom_left, bottom_right;  // red
  double width, height;                                   // of the tensor
};

// Turns the boxes back into statistics. Detections arrive ordered by score, so they are sorted by
// left edge to regain the model's order; undoing the picture's reduction stretches the 40-pixel
// spacing but keeps that order.
Probe read_probe(const std::vector<Detection>& found) {
  std::vector<Detection> by_place = found;
  std::sort(by_place.begin(), by_place.end(),
            [](const Detection& a, const Detection& b) { return a.x1 < b.x1; });
  Probe p{};
  // With a box missing the values could not be matched to their statistics, so all zeros are
  // returned; the width and height checks then fail, as no tensor has a side of 0.
  if (by_place.size() != 9) return p;
  double v[9];
  // The added 1 keeps a statistic near 0 above the score threshold, so that its box is not
  // dropped; it is taken off again here.
  for (int k = 0; k < 9; ++k) v[k] = by_place[k].score - 1.0;
  return Probe{{v[0], v[1], v[2]}, v[3], v[4], v[5], v[6], v[7], v[8]};
}

TEST(DetectElements, InputTensorPlanesScalingAndPadding) {
  std::unique_ptr<Detector> d = tiny_detector("probe");
  constexpr double kPad = 114.0 / 255.0;
  // The expected sizes follow two rules. Without mosaic, the longer side is first brought down to
  // max_side if it exceeds it, then each side is padded up to a multiple of 32: 100 x 40 becomes
  // 128 x 64. With mosaic the tensor is 1024 x 1024 whatever max_side says, so 2000 x 1000 is
  // halved and a bit more even though 4000 would let it through whole.
  struct Case {
    const char* name;
    std::size_t w, h;
    std::uint64_t max_side;
    bool mosaic;
    double tensor_w, tensor_h;
    double image_w, image_h;  // of the picture inside the tensor
  } cases[] = {
      {"100 x 40 at 1280: padded to 128 x 64", 100, 40, 1280, false, 128, 64, 100, 40},
      {"33 x 31: padded to 64 x 32", 33, 31, 1920, false, 64, 32, 33, 31},
      {"3000 x 1500 at 1280: reduced to 1280 x 640", 3000, 1500, 1280, false, 1280, 640, 1280, 640},
      {"mosaic 500 x 300: top-left of 1024 x 1024", 500, 300, 1920, true, 1024, 1024, 500, 300},
      {"mosaic 1024 x 1024: the whole canvas", 1024, 1024, 1280, true, 1024, 1024, 1024, 1024},
      {"mosaic 2000 x 1000: reduced to 1024 x 512", 2000, 1000, 4000, true, 1024, 1024, 1024, 512},
  };
  // Blue 10, green 20, red 30: each plane must hold its own channel divided by 255.
  const double colour[3] = {30 / 255.0, 20 / 255.0, 10 / 255.0};
  for (const Case& c : cases) {
    // The colour reads as red, green, blue: 0x1e = 30, 0x14 = 20, 0x0a = 10. The three differ so
    // that swapped planes would show up in the means.
    const Painted p(c.w, c.h, 0x1e140a);
    const Probe got = read_probe(detect(*d, p, c.max_side, c.mosaic));
    EXPECT_EQ(got.width, c.tensor_w) << c.name;
    EXPECT_EQ(got.height, c.tensor_h) << c.name;
    // The share of the tensor that the picture covers, which weights the picture's colour against
    // the padding. For 100 x 40 in 128 x 64 it is 4000 / 8192 = 0.488, so the red mean is 0.1176 *
    // 0.488 + 0.4471 * 0.512 = 0.286.
    const double image = c.image_w * c.image_h / (c.tensor_w * c.tensor_h);
    for (int plane = 0; plane < 3; ++plane) {
      EXPECT_NEAR(got.mean[plane], colour[plane] * image + kPad * (1 - image), 2e-6)
          << c.name << " " << plane;
    }
    // The picture sits in the top-left corner; the padding is only on the right and below.
    auto red_at = [&](double x, double y) { return x < c.image_w && y < c.image_h ? colour[0] : kPad; };
    // Single-precision values between 1 and 2 lie about 1.2e-7 apart, so adding 1 in the model
    // already costs some accuracy; the means above get a wider tolerance because they sum a whole
    // plane.
    EXPECT_NEAR(got.top_left, red_at(0, 0), 2e-7) << c.name;
    // The last column is tensor_w - 1. For the 2000 x 1000 mosaic this corner is still picture,
    // since 1023 < 1024, while the bottom-left one is padding, since 1023 >= 512.
    EXPECT_NEAR(got.top_right, red_at(c.tensor_w - 1, 0), 2e-7) << c.name;
    EXPECT_NEAR(got.bottom_left, red_at(0, c.tensor_h - 1), 2e-7) << c.name;
    EXPECT_NEAR(got.bottom_right, red_at(c.tensor_w - 1, c.tensor_h - 1), 2e-7) << c.name;
  }
}

// An output that cannot be read as boxes ends in an empty list rather than an error, so callers
// cannot tell it from a picture with no elements.
TEST(DetectElements, OutputsOfOtherShapesOrTypesGiveNothing) {
  const Painted p(200, 100, 0x808080);
  struct Case {
    const char* model;
    std::vector<Detection> want;
  } cases[] = {
      {"wide", {det(80, 80, 120, 120, 0.9f)}},  // [1, 84, 8400]: 80 classes, the best is the last
      {"shape_1x4", {}},
      {"shape_2d", {}},
      {"shape_batch2", {}},
      {"shape_none", {}},
      {"int64", {}},
  };
  for (const Case& c : cases) {
    std::unique_ptr<Detector> d = tiny_detector(c.model);
    EXPECT_EQ(detect(*d, p, 1920), c.want) << c.model;
  }
}

TEST(SuppressOverlaps, IouEdgeCases) {
  // Each box is left, top, width, height. In the last pair the overlap is 40 x 39.96 = 1598.4 of a
  // union of 1601.6, which gives 0.998.
  const std::vector<DetectorBox> boxes = {
      {0, 0, 30, 20},   {10, 0, 30, 20},          // IoU exactly 0.5
      {100, 0, 30, 20}, {130, 0, 30, 20},         // touching
      {200, 0, 40, 40}, {200.0f, 0.04f, 40, 40},  // IoU 0.998
  };
  EXPECT_EQ(box_iou(boxes[0], boxes[1]), 0.5f);
  EXPECT_EQ(box_iou(boxes[2], boxes[3]), 0.0f);
  const std::vector<float> scores = {0.6f, 0.7f, 0.5f, 0.5f, 0.4f, 0.4f};
  // The result holds indices into boxes, highest score first. Index 0 stays because an IoU equal
  // to the threshold does not suppress; index 5 goes because it ties with 4 on score and the
  // earlier box wins.
  EXPECT_EQ(suppress_overlaps(boxes, scores, 0.5f), (std::vector<std::size_t>{1, 0, 2, 3, 4}));
  // Just below 0.5 the same pair now counts as overlapping, so index 0 with 0.6 gives way to index
  // 1 with 0.7.
  EXPECT_EQ(suppress_overlaps(boxes, scores, 0.4999f), (std::vector<std::size_t>{1, 2, 3, 4}));
  // A NaN edge is ignored by the min and max, and a NaN IoU counts as an overlap.
  const std::vector<DetectorBox> odd = {{0, 0, 10, 10}, {NAN, 0, 10, 10}};
  EXPECT_EQ(suppress_overlaps(odd, std::vector<float>{0.9f, 0.8f}, 0.5f), (std::vector<std::size_t>{0}));
}

// Loading, with the places and the runtime chosen by the test and the log lines caught.
struct Load {
  testing::TempFolder folder;
  std::vector<std::string> lines;
  // Atomic because one test calls run from eight threads at once. The lines vector has no lock, so
  // it relies on the slot logging from one thread at a time.
  std::atomic<int> probes{0};

  std::filesystem::path settings() const { return folder.path() / "settings.json"; }
  void write_settings(std::string_view text) const { testing::write_bytes(settings(), text); }

  // Hands the places over through a callback and counts its calls, which shows whether the slot
  // went looking again or answered from memory. Passing a separate runtime slot lets a test check
  // that a failed load leaves it empty.
  Detector* run(DetectorSlot& slot, const std::filesystem::path& model, const std::filesystem::path& library,
                onnx::RuntimeSlot& runtime = onnx::runtime_slot()) {
    return slot.load(
        [&] {
          ++probes;
          return DetectorPlaces{model, library, settings()};
        },
        runtime, [&](std::string_view line) { lines.emplace_back(line); });
  }
};

TEST(LoadDetector, FailuresAreLoggedOnceAndLeaveNoDetector) {
  const std::filesystem::path library = testing::ort_library();
  struct Case {
    const char* name;
    bool model_present, library_present;
  } missing[] = {{"no library", true, false}, {"no model", false, true}, {"neither", false, false}};
  for (const Case& c : missing) {
    Load load;
    DetectorSlot slot;
    const std::filesystem::path model =
        c.model_present ? tiny_model("constant") : load.folder.path() / "model.onnx";
    // An absent library is given as an empty path, an absent model as a path in the temporary
    // folder where nothing was written; the log line is the same for all three cases.
    EXPECT_EQ(load.run(slot, model, c.library_present ? library : std::filesystem::path()), nullptr)
        << c.name;
    EXPECT_EQ(load.lines,
              std::vector<std::string>{"talvoro: UI detector unavailable (no model or onnxruntime.dll)"})
        << c.name;
    // A second request is answered at once: no probes, no line.
    EXPECT_EQ(load.run(slot, model, library), nullptr) << c.name;
    EXPECT_EQ(load.lines.size(), 1u) << c.name;
    EXPECT_EQ(load.probes, 1) << c.name;
  }

  // A library that does not load: the system's reason, and for one that is there but misses a
  // library it needs, what to install.
  const std::string visual_cpp = "Microsoft Visual C++ Redistributable 2015–2022 (x64)";
  for (const bool dependency_missing : {false, true}) {
    Load load;
    DetectorSlot slot;
    onnx::RuntimeSlot fresh;
    std::filesystem::path unloadable =
        testing::build_path("fixtures/libraries") / TALVORO_NEEDS_ABSENT_LIBRARY;
    // The two cases fail at different stages: a text file under the runtime's name is no library
    // at all, while the fixture is a real one whose own dependency cannot be found.
    if (!dependency_missing) {
      unloadable = load.folder.path() / std::string(os::onnxruntime_file_name());
      testing::write_bytes(unloadable, "not a library");
    }
    EXPECT_EQ(load.run(slot, tiny_model("constant"), unloadable, fresh), nullptr);
    ASSERT_EQ(load.lines.size(), 1u);
    const std::string& line = load.lines[0];
    // rfind with position 0 matches only at the start, so this tests for a prefix. The size check
    // after it makes sure that a reason follows.
    EXPECT_EQ(line.rfind("talvoro: UI detector unavailable: ", 0), 0u) << line;
    EXPECT_GT(line.size(), std::string("talvoro: UI detector unavailable: ").size());
    EXPECT_EQ(line.find(visual_cpp) != std::string::npos, dependency_missing) << line;
    EXPECT_EQ(line.find("vc_redist.x64.exe") != std::string::npos, dependency_missing) << line;
    EXPECT_EQ(fresh.loaded(), nullptr);
  }

  {
    Load load;
    DetectorSlot slot;
    load.write_settings(R"({"detector_cpu": true})");
    const std::filesystem::path junk_model = load.folder.path() / "model.onnx";
    // The library is the working one here, so the failure has to come from the model's contents.
    testing::write_bytes(junk_model, "not a model");
    EXPECT_EQ(load.run(slot, junk_model, library), nullptr);
    ASSERT_EQ(load.lines.size(), 1u);
    EXPECT_EQ(load.lines[0].rfind("talvoro: UI detector unavailable: ", 0), 0u) << load.lines[0];
  }
}

TEST(LoadDetector, OnTheCpuWhenSettingsSaySo) {
  Load load;
  DetectorSlot slot;
  load.write_settings(R"({"detector_cpu": true, "port": 9000})");
  Detector* d = load.run(slot, tiny_model("constant"), testing::ort_library());
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(load.lines, std::vector<std::string>{"talvoro: UI detector on CPUExecutionProvider"});
  EXPECT_EQ(d->provider, "CPUExecutionProvider");
  EXPECT_EQ(d->input_name, "images");
  EXPECT_EQ(d->score_threshold, 0.15f);
  EXPECT_EQ(d->overlap_threshold, 0.5f);
  // The model's nine boxes all lie outside a 64 x 64 picture, yet all nine come back: boxes are
  // not clipped to the picture or dropped for leaving it.
  EXPECT_EQ(detect_elements(*d, Painted(64, 64, 0).pixels(), 64, 64, 0, 0, 1920, false).size(), 9u);
  // A later request with another model still gets the first detector, so the paths matter only for
  // the first load.
  EXPECT_EQ(load.run(slot, tiny_model("probe"), testing::ort_library()), d);
  EXPECT_EQ(load.lines.size(), 1u);
}

TEST(LoadDetector, AModelWithoutInputsIsFedUnderTheNameImages) {
  Load load;
  DetectorSlot slot;
  load.write_settings(R"({"detector_cpu": true})");
  Detector* d = load.run(slot, tiny_model("no_inputs"), testing::ort_library());
  ASSERT_NE(d, nullptr);
  EXPECT_TRUE(d->session.input_names.empty());
  EXPECT_EQ(d->input_name, "images");
  // The model takes no input of that name, so the run fails, which gives an empty list.
  EXPECT_TRUE(detect_elements(*d, Painted(64, 64, 0).pixels(), 64, 64, 0, 0, 1920, false).empty());
}

TEST(LoadDetector, ThreadsAskingAtOnceShareOneLoad) {
  Load load;
  DetectorSlot slot;
  load.write_settings(R"({"detector_cpu": true})");
  std::vector<Detector*> got(8, nullptr);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < got.size(); ++i) {
    // The index is captured by value because the loop changes it while threads start. Each thread
    // writes its own element of a vector that was sized beforehand, so no lock is needed, and the
    // results are read only after the joins.
    threads.emplace_back([&, i] { got[i] = load.run(slot, tiny_model("constant"), testing::ort_library()); });
  }
  for (std::thread& t : threads) t.join();
  ASSERT_NE(got[0], nullptr);
  for (Detector* d : got) EXPECT_EQ(d, got[0]);
  // Threads that arrive during the load wait for its result: one that ran its own would raise the
  // count to 2.
  EXPECT_EQ(load.probes, 1);
  EXPECT_EQ(load.lines, std::vector<std::string>{"talvoro: UI detector on CPUExecutionProvider"});
}

TEST(DetectorCpuSetting, OnlyTheJsonBooleanTrueCounts) {
  struct Case {
    const char* name;
    std::optional<std::string> text;
    bool want;
  } cases[] = {
      {"true", R"({"detector_cpu": true})", true},
      {"false", R"({"detector_cpu": false})", false},
      {"text true", R"({"detector_cpu": "true"})", false},
      {"number", R"({"detector_cpu": 1})", false},
      {"missing key", R"({"detector": true})", false},
      {"byte-order mark", "\xEF\xBB\xBF{\"detector_cpu\": true}", false},
      {"not an object", "[true]", false},
      {"not JSON", "detector_cpu = true", false},
      {"no file", std::nullopt, false},
      {"a folder of that name", "folder", false},
  };
  for (const Case& c : cases) {
    testing::TempFolder folder;
    const std::filesystem::path file = folder.path() / "settings.json";
    // The text "folder" is a marker for making a directory in place of the file, and an empty
    // optional leaves the path absent. In both cases, as with broken JSON, the setting reads as
    // false.
    if (c.text && *c.text == "folder") {
      std::filesystem::create_directory(file);
    } else if (c.text) {
      testing::write_bytes(file, *c.text);
    }
    EXPECT_EQ(detector_cpu_setting(file), c.want) << c.name;
  }
}

// The search goes through the program's folder, the install root and then .tmp/ort under that
// root, and takes the first path that exists. Only existence counts: in the folder case the file x
// merely serves to create a directory with the library's name.
TEST(FindOnnxRuntime, CandidatesInOrderAndOnlyAbsoluteOnes) {
  const std::string name(os::onnxruntime_file_name());
  struct Case {
    const char* name;
    std::vector<std::string> files;  // relative to the temporary folder
    std::string want;                // the same, empty for none
  } cases[] = {
      {"only in the install root's .tmp/ort", {"root/.tmp/ort/" + name}, "root/.tmp/ort/" + name},
      {"beside the program and in the root: the program's", {"bin/" + name, "root/" + name}, "bin/" + name},
      {"in the root", {"root/" + name, "root/.tmp/ort/" + name}, "root/" + name},
      {"a folder of that name counts", {"root/" + name + "/x"}, "root/" + name},
      {"nowhere", {"root/other.dll"}, ""},
  };
  for (const Case& c : cases) {
    testing::TempFolder folder;
    for (const std::string& f : c.files) testing::write_bytes(folder.path() / os::path_from_utf8(f), "x");
    const std::string got = find_onnxruntime_in(folder.path() / "bin", folder.path() / "root");
    const std::string want =
        c.want.empty() ? "" : os::path_to_utf8(folder.path() / os::path_from_utf8(c.want));
    // Compared as paths rather than strings, so that a difference between slash and backslash on
    // Windows does not matter.
    EXPECT_EQ(os::path_from_utf8(got), os::path_from_utf8(want)) << c.name;
  }

  // With no program folder the first candidate would be the bare name in the current folder: a
  // library planted there is never chosen.
  testing::TempFolder folder;
  testing::write_bytes(folder.path() / name, "planted");
  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(folder.path());
  const std::string got = find_onnxruntime_in(std::filesystem::path(), std::filesystem::path());
  // The current folder belongs to the whole process, so it is put back before the check and before
  // the temporary folder is removed; Windows refuses to delete a folder that is still current.
  std::filesystem::current_path(before);
  EXPECT_EQ(got, "");
}

TEST(LoadLibrary, OnlyAbsolutePathsAreLoaded) {
  // A bare name would leave the choice of file to the system's library search, so it is refused as
  // a bad value.
  const auto relative = os::load_library(os::path_from_utf8(std::string(os::onnxruntime_file_name())));
  ASSERT_FALSE(relative.has_value());
  EXPECT_EQ(relative.error().error.kind, ErrorKind::ValueError);
  const auto real = os::load_library(testing::ort_library());
  ASSERT_TRUE(real.has_value()) << real.error().error.text();
  EXPECT_NE(os::library_symbol(*real, "OrtGetApiBase"), nullptr);
  EXPECT_EQ(os::library_symbol(*real, "NoSuchFunction"), nullptr);
}

// A runtime that refuses graph optimisation level 3, as runtimes older than that level do.
const OrtApi* real_api = nullptr;
OrtStatus* ORT_API_CALL refuse_level_3(OrtSessionOptions* options, GraphOptimizationLevel level) noexcept {
  if (static_cast<int>(level) == 3)
    return real_api->CreateStatus(ORT_INVALID_ARGUMENT, "level 3 is unknown here");
  return real_api->SetSessionGraphOptimizationLevel(options, level);
}

TEST(BuildDetectorSession, ARefusedOptimisationLevelFallsBackTo99OnceNoticed) {
  const onnx::Runtime& real = testing::test_runtime();
  std::vector<std::string> notices;
  auto note = [&](std::string_view line) { notices.emplace_back(line); };

  // This runtime takes level 3: no notice.
  onnx::Runtime plain = real;
  plain.notice = note;
  plain.optimization_notice = std::make_shared<std::once_flag>();
  ASSERT_TRUE(build_detector_session(plain, tiny_model("constant"), false).has_value());
  EXPECT_TRUE(notices.empty());

  static OrtApi refusing;
  // The whole table is copied and one entry replaced, so every other call still reaches the real
  // runtime. It is static because the Runtime keeps only a pointer to it.
  refusing = *real.api;
  real_api = real.api;
  refusing.SetSessionGraphOptimizationLevel = refuse_level_3;
  onnx::Runtime older = plain;
  older.api = &refusing;
  // Both builds go through the same Runtime and so share its once_flag, which is why the second
  // falls back without a second notice.
  for (int i = 0; i < 2; ++i) {
    Result<onnx::Session> s = build_detector_session(older, tiny_model("constant"), false);
    ASSERT_TRUE(s.has_value()) << s.error().text();
  }
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0],
            "talvoro: ONNX Runtime does not take graph optimisation level 3 (level 3 is unknown here); using "
            "level 99");
}

}  // namespace
}  // namespace talvoro::detector
