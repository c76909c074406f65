// The voice model download from a loopback server standing in for the model hub: the real
// download client (Boost.Beast here, WinHTTP under Wine), real partial files in a temporary folder.
#include <gtest/gtest.h>

#include <algorithm>

#include <fmt/format.h>

#include "config/settings.h"
#include "i18n/tr.h"
#include "os/crypto.h"
#include "speech_fixture.h"
#include "support/model_hub.h"
#include "voice/voice_settings.h"
#include "voicemodel/download.h"

namespace talvoro::voicemodel {
namespace {

using testing::ModelHub;
using Kind = ModelHub::Kind;

constexpr const char* kVocab = "vocab.json";
constexpr const char* kAdded = "added_tokens.json";
constexpr const char* kWithPast = "onnx/decoder_with_past_model_q4f16.onnx";
constexpr const char* kDecoder = "onnx/decoder_model_q4f16.onnx";
constexpr const char* kEncoder = "onnx/encoder_model_q4f16.onnx";

// The texts in the interface language of the test process, which is decided once per process.
std::string megabytes(const char* v) {
  return i18n::tr("{v0:.0f} МБ", {{"v0", v}});
}
std::string interrupted(const std::string& name, const char* have, const char* size) {
  return i18n::tr("{name}: соединение прервалось ({v2} из {v4})",
                  {{"name", name}, {"v2", megabytes(have)}, {"v4", megabytes(size)}});
}

std::string content(std::size_t size, char seed) {
  std::string s(size, '\0');
  for (std::size_t i = 0; i < size; ++i) s[i] = static_cast<char>(seed + i * 7 + (i >> 9));
  return s;
}

std::string sha256_of(const std::string& bytes) {
  Result<os::Sha256> hash = os::Sha256::start();
  (void)hash->update({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
  return os::hex_digest(*hash->finish());
}

std::string hub_path(const std::string& name) {
  return fmt::format("/{}/resolve/{}/{}", kModelRepository, kModelRevision, name);
}

class ModelDownloadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::pair<const char*, std::size_t> sizes[] = {
        {kVocab, 3000}, {kAdded, 100}, {kWithPast, 2600000}, {kDecoder, 4000}, {kEncoder, 6000}};
    char seed = 'a';
    for (auto [name, size] : sizes) {
      files_[name] = content(size, seed++);
      hub_.serve(hub_path(name), files_[name]);
    }
    use_source(true);
    model_download().set_failure("");
  }
  void TearDown() override { removal_threads().join_all(); }

  void use_source(bool digests) {
    ModelSource source{hub_.base(), {}, std::chrono::seconds(5), std::chrono::milliseconds(300)};
    for (const char* name : {kVocab, kAdded, kWithPast, kDecoder, kEncoder}) {
      source.files.push_back({name, files_[name].size(), digests ? sha256_of(files_[name]) : ""});
    }
    source_.reset();
    source_.emplace(std::move(source));
  }
  std::filesystem::path at(const std::string& name) const {
    return voice_model_dir() / os::path_from_utf8(name);
  }
  std::filesystem::path part(const std::string& name) const { return at(name + ".part"); }
  void put(const std::filesystem::path& path, const std::string& bytes) { testing::write_bytes(path, bytes); }

  DownloadState download() {
    start_model_download();
    download_threads().join_all();
    return download_state();
  }
  // The "Range" of every request, in order, as "name bytes=N-".
  std::vector<std::string> ranges() {
    std::vector<std::string> out;
    for (const ModelHub::Request& r : hub_.requests()) {
      const std::string prefix = hub_path("");
      out.push_back((r.path.starts_with(prefix) ? r.path.substr(prefix.size()) : r.path) + " " + r.range);
    }
    return out;
  }
  void expect_all_files() {
    for (const auto& [name, bytes] : files_) {
      EXPECT_EQ(testing::read_bytes(at(name)), bytes) << name;
      EXPECT_FALSE(std::filesystem::exists(part(name))) << name;
    }
  }

  testing::TempAppData data_;
  testing::SpeechInstall install_{std::nullopt};
  ModelHub hub_;
  std::map<std::string, std::string> files_;
  std::optional<ScopedModelSource> source_;
};

TEST_F(ModelDownloadTest, AllFilesThenNothingMore) {
  EXPECT_EQ(download(), DownloadState::Ready);
  expect_all_files();
  EXPECT_EQ(ranges(), (std::vector<std::string>{"vocab.json bytes=0-", "added_tokens.json bytes=0-",
                                                "onnx/decoder_with_past_model_q4f16.onnx bytes=0-",
                                                "onnx/decoder_model_q4f16.onnx bytes=0-",
                                                "onnx/encoder_model_q4f16.onnx bytes=0-"}));
  for (const ModelHub::Request& r : hub_.requests()) EXPECT_EQ(r.user_agent, "Talvoro/0.1.0");
  EXPECT_EQ(model_download().bytes_done.load(), model_total_bytes());
  EXPECT_FALSE(model_download().running.load());
  // All present: Ready at once, no thread, no request.
  set_download_state(DownloadState::None);
  start_model_download();
  EXPECT_EQ(download_state(), DownloadState::Ready);
  EXPECT_FALSE(model_download().running.load());
  EXPECT_EQ(hub_.requests().size(), 5u);
}

TEST_F(ModelDownloadTest, FilesAlreadyThereAndPartialFiles) {
  put(at(kVocab), std::string(3000, 'x'));                  // right size, other content: kept unchecked
  put(at(kAdded), files_[kAdded] + "more");                 // wrong size: fetched again
  put(part(kWithPast), files_[kWithPast].substr(0, 2000));  // continued
  put(part(kDecoder), files_[kDecoder]);                    // complete: only checked and renamed
  put(part(kEncoder), files_[kEncoder] + "xx");             // longer than the file: fetched afresh
  EXPECT_EQ(download(), DownloadState::Ready);
  EXPECT_EQ(testing::read_bytes(at(kVocab)), std::string(3000, 'x'));
  files_[kVocab] = std::string(3000, 'x');
  expect_all_files();
  EXPECT_EQ(ranges(), (std::vector<std::string>{"added_tokens.json bytes=0-",
                                                "onnx/decoder_with_past_model_q4f16.onnx bytes=2000-",
                                                "onnx/encoder_model_q4f16.onnx bytes=0-"}));
}

TEST_F(ModelDownloadTest, BrokenTransfersAreResumed) {
  struct Case {
    const char* what;
    std::vector<ModelHub::Answer> answers;  // for the decoder-with-past file
    std::string partial;                    // its partial file before the download
    DownloadState state;
    std::string failure;
    std::vector<std::string> ranges;
  };
  const std::string with_past = "onnx/decoder_with_past_model_q4f16.onnx ";
  const std::string gave_up = interrupted(kWithPast, "1", "3");
  std::vector<ModelHub::Answer> six_breaks = {{Kind::Cut, 1000000}};
  for (int i = 0; i < 5; ++i) six_breaks.push_back({Kind::Cut, 0});
  const Case cases[] = {
      {"dropped twice mid-file",
       {{Kind::Cut, 1000000}, {Kind::Cut, 700000}},
       "",
       DownloadState::Ready,
       "",
       {with_past + "bytes=0-", with_past + "bytes=1000000-", with_past + "bytes=1700000-"}},
      {"silent for longer than the idle time-out",
       {{Kind::Stall, 1000}},
       "",
       DownloadState::Ready,
       "",
       {with_past + "bytes=0-", with_past + "bytes=1000-"}},
      {"a range answered with the whole file",
       {{Kind::IgnoreRange}},
       "partial",
       DownloadState::Ready,
       "",
       {with_past + "bytes=7-"}},
      {"five resumes and no more",
       six_breaks,
       "",
       DownloadState::Failed,
       gave_up,
       {with_past + "bytes=0-", with_past + "bytes=1000000-", with_past + "bytes=1000000-",
        with_past + "bytes=1000000-", with_past + "bytes=1000000-", with_past + "bytes=1000000-"}},
      {"a status of 500 fails at once",
       {{Kind::Status, 0, 500}},
       "",
       DownloadState::Failed,
       hub_.base() + hub_path(kWithPast) + ": status code 500",
       {with_past + "bytes=0-"}},
      {"so does 404 after a redirect",
       {{Kind::Redirect, 0, 0, "/elsewhere"}},
       "",
       DownloadState::Failed,
       hub_.base() + "/elsewhere: status code 404 (redirected from " + hub_.base() + hub_path(kWithPast) +
           ")",
       {with_past + "bytes=0-"}},
  };
  for (const Case& c : cases) {
    std::filesystem::remove_all(voice_model_dir());
    put(at(kVocab), files_[kVocab]);
    put(at(kAdded), files_[kAdded]);
    put(at(kDecoder), files_[kDecoder]);
    put(at(kEncoder), files_[kEncoder]);
    if (!c.partial.empty()) put(part(kWithPast), c.partial);
    const std::size_t before = hub_.requests().size();
    for (const ModelHub::Answer& a : c.answers) hub_.plan(hub_path(kWithPast), a);
    EXPECT_EQ(download(), c.state) << c.what;
    EXPECT_EQ(model_download().failure(), c.failure) << c.what;
    std::vector<std::string> got = ranges();
    got.erase(got.begin(), got.begin() + static_cast<std::ptrdiff_t>(before));
    got.erase(
        std::remove_if(got.begin(), got.end(), [](const std::string& r) { return r.starts_with("/else"); }),
        got.end());
    EXPECT_EQ(got, c.ranges) << c.what;
    if (c.state == DownloadState::Ready) {
      EXPECT_EQ(testing::read_bytes(at(kWithPast)), files_[kWithPast]) << c.what;
    } else if (c.failure == gave_up) {
      EXPECT_EQ(std::filesystem::file_size(part(kWithPast)), 1000000u)
          << c.what << ": the partial file stays";
    }
    model_download().set_failure("");
  }
}

TEST_F(ModelDownloadTest, ATrickleEndsAsAStallAndASlowFileAtItsTimeLimit) {
  put(at(kVocab), files_[kVocab]);
  put(at(kAdded), files_[kAdded]);
  put(at(kDecoder), files_[kDecoder]);
  put(at(kEncoder), files_[kEncoder]);
  // Short limits for the test: under 1 kB a second for 0.3 s is a stall.
  auto limits = [this](std::chrono::milliseconds floor, std::uint64_t least_rate) {
    ModelSource source = model_source();
    source.low_speed_time = std::chrono::milliseconds(300);
    source.limit_floor = floor;
    source.least_rate = least_rate;
    source_.reset();
    source_.emplace(std::move(source));
  };
  // A byte every 30 ms after 1000: each transfer ends as a stall after 0.3 s and is resumed; the
  // fifth resume gives up and says why.
  limits(std::chrono::seconds(60), 50'000);
  for (int i = 0; i < 6; ++i)
    hub_.plan(hub_path(kWithPast),
              {Kind::Trickle, i == 0 ? 1000u : 0u, 0, {}, {}, {}, 1, std::chrono::milliseconds(30)});
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(download(), DownloadState::Failed);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
  const std::uint64_t kept = std::filesystem::file_size(part(kWithPast));
  EXPECT_GE(kept, 1000u);
  const std::string stalled =
      i18n::tr("{name}: загрузка почти стоит — меньше {v0} кБ/с за {v1} с ({v2} из {v4})",
               {{"name", kWithPast},
                {"v0", "1"},
                {"v1", "0.3"},
                {"v2", model_size_text(static_cast<double>(kept))},
                {"v4", megabytes("3")}});
  EXPECT_EQ(model_download().failure(), stalled);
  EXPECT_EQ(hub_.requests().size(), 6u) << "a stall is resumed as a break is";
  EXPECT_EQ(i18n::translate("en", "{name}: загрузка почти стоит — меньше {v0} кБ/с за {v1} с ({v2} из {v4})",
                            std::vector<i18n::TrArg>{
                                {"name", "f"}, {"v0", "1"}, {"v1", "30"}, {"v2", "2 kB"}, {"v4", "186 MB"}}),
            "f: the download all but stopped: under 1 kB/s for 30 s (2 kB of 186 MB)");

  // 2 kB every 20 ms is fast enough for the stall rule, but the file's time is 0.5 s and its size
  // at the least rate: the download ends at that limit, keeping what came.
  std::filesystem::remove(part(kWithPast));
  limits(std::chrono::milliseconds(500), 1'000'000'000);
  hub_.plan(hub_path(kWithPast), {Kind::Trickle, 0, 0, {}, {}, {}, 2000, std::chrono::milliseconds(20)});
  EXPECT_EQ(download(), DownloadState::Failed);
  const std::uint64_t got = std::filesystem::file_size(part(kWithPast));
  EXPECT_GT(got, 0u);
  EXPECT_LT(got, files_[kWithPast].size());
  EXPECT_EQ(model_download().failure(), i18n::tr("{name}: загрузка не уложилась в {v0} мин ({v2} из {v4})",
                                                 {{"name", kWithPast},
                                                  {"v0", "0.1"},
                                                  {"v2", model_size_text(static_cast<double>(got))},
                                                  {"v4", megabytes("3")}}));
  EXPECT_EQ(i18n::translate(
                "en", "{name}: загрузка не уложилась в {v0} мин ({v2} из {v4})",
                std::vector<i18n::TrArg>{{"name", "f"}, {"v0", "124"}, {"v2", "2 MB"}, {"v4", "370 MB"}}),
            "f: the download did not finish within 124 min (2 MB of 370 MB)");
  EXPECT_EQ(file_time_limit(product_model_source(), 370'000'000),
            std::chrono::milliseconds(60'000 + 7'400'000));
}

TEST_F(ModelDownloadTest, WrongSizesAndDigests) {
  // The server's file is longer than the table says: the transfer stops at the size, once.
  hub_.serve(hub_path(kAdded), files_[kAdded] + std::string(2000000, 'z'));
  EXPECT_EQ(download(), DownloadState::Failed);
  EXPECT_EQ(model_download().failure(),
            i18n::tr("{name}: сервер прислал больше, чем размер файла ({v4})",
                     {{"name", kAdded}, {"v4", i18n::tr("{v0:.0f} кБ", {{"v0", "0"}})}}));
  EXPECT_EQ(testing::read_bytes(part(kAdded)), files_[kAdded]) << "nothing past the size on disk";
  EXPECT_LE(model_download().bytes_done.load(), files_[kVocab].size() + files_[kAdded].size());
  const std::vector<std::string> asked = ranges();
  EXPECT_EQ(std::count(asked.begin(), asked.end(), std::string(kAdded) + " bytes=0-"), 1)
      << "no resume of a body that goes on";
  std::filesystem::remove(part(kAdded));
  // Its content differs from the digest.
  hub_.serve(hub_path(kAdded), std::string(100, 'q'));
  std::filesystem::remove(part(kAdded));
  EXPECT_EQ(download(), DownloadState::Failed);
  EXPECT_EQ(model_download().failure(),
            i18n::tr("{name}: контрольная сумма не совпала, файл удалён", {{"name", kAdded}}));
  EXPECT_FALSE(std::filesystem::exists(part(kAdded)));
  EXPECT_FALSE(std::filesystem::exists(at(kAdded)));
  // Without digests the size alone is checked, and that is said once per download.
  use_source(false);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(download(), DownloadState::Ready);
  const std::string log = ::testing::internal::GetCapturedStderr();
  const std::string line =
      "talvoro: voice model download: no published digests; files checked by size only\n";
  EXPECT_EQ(log, line);
  EXPECT_EQ(testing::read_bytes(at(kAdded)), std::string(100, 'q'));
}

TEST_F(ModelDownloadTest, CancelKeepsThePartialFileForTheNextStart) {
  // Cancelled in the middle of a file: noticed after the chunk.
  ModelHub::Answer mid{Kind::Serve, 600000};
  // Once the first bytes are in the partial file, so that the download has read a chunk.
  mid.before_rest = [this] {
    for (int i = 0; i < 5000 && testing::read_bytes(part(kWithPast)).empty(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    cancel_model_download();
  };
  hub_.plan(hub_path(kWithPast), mid);
  EXPECT_EQ(download(), DownloadState::Cancelled);
  const std::uintmax_t kept = std::filesystem::file_size(part(kWithPast));
  EXPECT_GT(kept, 0u);
  EXPECT_LT(kept, files_[kWithPast].size()) << "stopped after the chunk it was reading";
  // Cancelled between two files: the next request goes out, nothing is read from it.
  ModelHub::Answer at_request{Kind::Serve, 0};
  at_request.before_head = [] { cancel_model_download(); };
  hub_.plan(hub_path(kWithPast), at_request);
  EXPECT_EQ(download(), DownloadState::Cancelled);
  EXPECT_EQ(std::filesystem::file_size(part(kWithPast)), kept);
  EXPECT_EQ(ranges().back(), fmt::format("onnx/decoder_with_past_model_q4f16.onnx bytes={}-", kept));
  EXPECT_EQ(download(), DownloadState::Ready);
  expect_all_files();
}

TEST_F(ModelDownloadTest, RemovalDuringADownloadEndsAtNone) {
  put(at(kVocab), files_[kVocab]);
  hub_.plan(hub_path(kAdded), {Kind::Stall, 50});
  start_model_download();
  while (hub_.requests().empty()) std::this_thread::yield();
  delete_voice_model(voice::apply_voice_settings);
  removal_threads().join_all();
  EXPECT_EQ(download_state(), DownloadState::None);
  EXPECT_FALSE(model_download().running.load());
  EXPECT_FALSE(std::filesystem::exists(voice_model_dir()));
  EXPECT_EQ(model_download().bytes_done.load(), 0u);
  const Settings settings = load_settings();
  EXPECT_EQ(settings.value("voice", true), false);
}

TEST(ModelFiles, SizesAndPresence) {
  EXPECT_EQ(model_size_text(999999999.0), megabytes("1000"));
  EXPECT_EQ(model_size_text(1000000000.0), i18n::tr("{v0:.1f} ГБ", {{"v0", "1.0"}}));
  EXPECT_EQ(model_size_text(1000000.0), megabytes("1"));
  EXPECT_EQ(model_size_text(185885331.0), megabytes("186"));
  EXPECT_EQ(model_size_text(750206956.0), megabytes("750"));
  // Below 1 MB in kB, so that a small file's progress reads more than "0 MB of 0 MB".
  EXPECT_EQ(model_size_text(999999.0), i18n::tr("{v0:.0f} кБ", {{"v0", "1000"}}));
  EXPECT_EQ(model_size_text(2100.0), i18n::tr("{v0:.0f} кБ", {{"v0", "2"}}));
  EXPECT_EQ(model_size_text(0.0), i18n::tr("{v0:.0f} кБ", {{"v0", "0"}}));
  EXPECT_EQ(i18n::translate("en", "{v0:.1f} ГБ", std::vector<i18n::TrArg>{{"v0", "1.0"}}), "1.0 GB");
  EXPECT_EQ(i18n::translate("en", "{v0:.0f} кБ", std::vector<i18n::TrArg>{{"v0", "2"}}), "2 kB");
  std::uint64_t total = 0;
  for (const ModelFile& f : product_model_source().files) total += f.size;
  EXPECT_EQ(total, 750206956u);
  EXPECT_EQ(model_file_url(product_model_source(), product_model_source().files[2]),
            "https://huggingface.co/onnx-community/whisper-large-v3-turbo/resolve/"
            "360ebcde2559d60bb474678be3c1de9ef347d01a/onnx/decoder_with_past_model_q4f16.onnx");

  testing::SpeechInstall install;
  EXPECT_TRUE(voice_model_present());
  const std::filesystem::path vocab = voice_model_dir() / "vocab.json";
  std::string bytes = testing::read_bytes(vocab);
  testing::write_bytes(vocab, std::string(bytes.size(), ' '));
  EXPECT_TRUE(voice_model_present()) << "content is not looked at";
  testing::write_bytes(vocab, bytes.substr(1));
  EXPECT_FALSE(voice_model_present()) << "one byte short";
  testing::write_bytes(vocab, bytes);
  std::filesystem::remove(voice_model_dir() / "onnx" / "encoder_model_q4f16.onnx");
  EXPECT_FALSE(voice_model_present()) << "one file missing";
}

}  // namespace
}  // namespace talvoro::voicemodel
