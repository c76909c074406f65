// The speech model's life in the process: loaded on demand on "voice-load", dropped at the first
// idle check after more than 600 s without use, on an injected clock.
#include <gtest/gtest.h>

#include <functional>
#include <mutex>

#include "config/settings.h"
#include "speech_fixture.h"
#include "voice/voice_settings.h"
#include "voicemodel/voice_model.h"

namespace talvoro::voicemodel {
namespace {

// Virtual time whose idle-check sleeps call the test back, on the sleeping thread, after the clock
// moved. Other threads of the process (a pill or overlay left by an earlier test) sleep in real
// time and never reach the hook.
class HookClock final : public os::Clock {
 public:
  os::SteadyTime now() const override { return inner_.now(); }
  os::WallTime wall_now() const override { return inner_.wall_now(); }
  void sleep_for(std::chrono::nanoseconds d) override {
    if (d != kIdleCheck) return os::real_clock().sleep_for(d);
    std::lock_guard lock(mutex_);
    inner_.sleep_for(d);
    ++sleeps_;
    if (hook_) hook_(sleeps_);
  }
  bool wait_until(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, os::SteadyTime deadline,
                  const std::function<bool()>& ready) override {
    return inner_.wait_until(lock, cv, deadline, ready);
  }
  void advance(std::chrono::nanoseconds d) { inner_.advance(d); }
  void set_hook(std::function<void(int)> hook) {
    std::lock_guard lock(mutex_);
    hook_ = std::move(hook);
  }
  // What the hook wrote, read under the lock it writes under.
  template <typename Read>
  auto read(Read&& r) {
    std::lock_guard lock(mutex_);
    return r();
  }
  int sleeps() {
    std::lock_guard lock(mutex_);
    return sleeps_;
  }

 private:
  std::mutex mutex_;
  std::function<void(int)> hook_;
  int sleeps_ = 0;
  os::ManualClock inner_;
};

class VoiceModelTest : public ::testing::Test {
 protected:
  void SetUp() override {
#ifdef _WIN32
    // Under Wine, DirectML's request for a Direct3D 12 device ends the process.
    ASSERT_TRUE(save_settings(Settings{{"detector_cpu", true}}));
#endif
  }
  void TearDown() override {
    voice_load_threads().join_all();
    unload_voice_model();
  }
  testing::TempAppData data_;
  HookClock clock_;
  os::ScopedClock scoped_{clock_};
};

TEST_F(VoiceModelTest, UnloadedAtTheFirstCheckAfterTenMinutes) {
  testing::SpeechInstall install;
  VoiceModelState& s = voice_model_state();
  std::vector<bool> loaded_at_sleep;
  clock_.set_hook([&](int) { loaded_at_sleep.push_back(s.engine() != nullptr); });
  ::testing::internal::CaptureStderr();
  start_model_load();  // used at t = 0
  start_model_load();  // while it loads: no second thread
  voice_load_threads().join_all();
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(log.find("whisper ready"), log.rfind("whisper ready")) << log;
  // Checks at 30, 60, … 600 s keep it (600 s is not more than 600 s); the one at 630 s drops it.
  EXPECT_EQ(clock_.read([&] { return loaded_at_sleep; }), std::vector<bool>(21, true));
  EXPECT_EQ(s.engine(), nullptr);
  EXPECT_FALSE(s.loading.load());
  EXPECT_EQ(s.error(), "");
  EXPECT_NE(log.find("talvoro: whisper ready on CPU in "), std::string::npos) << log;
  EXPECT_NE(log.find("talvoro: voice model unloaded\n"), std::string::npos) << log;
}

TEST_F(VoiceModelTest, UseAt590KeepsItUntilAfter1190) {
  testing::SpeechInstall install;
  VoiceModelState& s = voice_model_state();
  int last_sleep = 0;
  os::SteadyTime start = clock_.now();
  double unloaded_after = 0;
  clock_.set_hook([&](int n) {
    last_sleep = n;
    if (n == 19) {  // t = 570 s: twenty seconds on, the model is asked for again
      clock_.advance(std::chrono::seconds(20));
      start_model_load();
    }
    unloaded_after = std::chrono::duration<double>(clock_.now() - start).count();
  });
  start_model_load();
  voice_load_threads().join_all();
  EXPECT_EQ(s.engine(), nullptr);
  // The checks run at 620, 650, … 1190 s keep it; the one at 1220 s drops it.
  EXPECT_EQ(clock_.read([&] { return last_sleep; }), 40);
  EXPECT_EQ(clock_.read([&] { return unloaded_after; }), 1220.0);
}

TEST_F(VoiceModelTest, NothingStartsWithoutFilesAndAFailedLoadIsKept) {
  {
    testing::SpeechInstall without_model(std::nullopt);
    start_model_load();
    EXPECT_FALSE(voice_model_state().loading.load());
    voice_load_threads().join_all();
    EXPECT_EQ(clock_.sleeps(), 0) << "no thread ran";
  }
  testing::SpeechInstall broken("no_translate");
  ::testing::internal::CaptureStderr();
  start_model_load();
  voice_load_threads().join_all();
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(voice_model_state().error(), "no token <|translate|>");
  EXPECT_EQ(voice_model_state().engine(), nullptr);
  EXPECT_NE(log.find("talvoro: whisper did not load: no token <|translate|>\n"), std::string::npos) << log;
  EXPECT_EQ(clock_.sleeps(), 1) << "one idle check finds no engine and ends the thread";
}

TEST_F(VoiceModelTest, VoiceOffUnloadsAndAnUnloadWithNothingLoadedIsSilent) {
  testing::SpeechInstall install;
  VoiceModelState& s = voice_model_state();
  {
    std::lock_guard lock(s.engine_mutex);
    s.loaded_engine = testing::tiny_engine();
  }
  set_setting("voice", true);
  ::testing::internal::CaptureStderr();
  voice::apply_voice_settings();
  voice_load_threads().join_all();
  EXPECT_NE(s.engine(), nullptr) << "voice on keeps it";
  set_setting("voice", false);
  voice::apply_voice_settings();
  voice_load_threads().join_all();
  EXPECT_EQ(s.engine(), nullptr);
  unload_voice_model();
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find(" voice: setting true, model true -> on\n"), std::string::npos) << log;
  EXPECT_NE(log.find(" voice: setting false, model true -> off\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("unloaded"), log.rfind("unloaded")) << "one unloaded line: " << log;
  // A running transcription keeps the engine.
  {
    std::lock_guard lock(s.engine_mutex);
    s.loaded_engine = testing::tiny_engine();
  }
  {
    std::lock_guard lock(s.transcriptions_mutex);
    s.transcriptions = 1;
  }
  unload_voice_model();
  EXPECT_NE(s.engine(), nullptr);
  {
    std::lock_guard lock(s.transcriptions_mutex);
    s.transcriptions = 0;
  }
}

}  // namespace
}  // namespace talvoro::voicemodel
