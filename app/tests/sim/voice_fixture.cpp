#include "voice_fixture.h"

#include <cmath>
#include <numbers>
#include <thread>

#include "base/utf.h"
#include "os/hooks.h"

namespace talvoro::voice::testing {

std::vector<float> spoken_tone(float amplitude, double seconds) {
  const std::size_t quiet = 8000, loud = static_cast<std::size_t>(seconds * 16000);
  std::vector<float> s(quiet + loud + quiet, 0.0f);
  for (std::size_t i = 0; i < loud; ++i)
    s[quiet + i] =
        amplitude *
        static_cast<float>(std::sin(2.0 * std::numbers::pi * 440.0 * static_cast<double>(i) / 16000.0));
  return s;
}

void VoiceTest::SetUp() {
  ActTest::SetUp();
  app_data_.emplace();
  settings("{}");
  chat = chat_app("Claude", "claude.exe", {0, 0, 1200, 900});
  focus(chat);
  global_jobs_ = map::engine().ports.send_uia_job;
  map::engine().ports.send_uia_job = engine().ports.send_uia_job;
  starter_.emplace([this](VoiceTask kind, std::function<void()> body) {
    tasks_.emplace_back(kind, std::move(body));
    return true;
  });
  recognizes("hello world.");
  recognizer_.emplace(
      [this](std::span<const float> samples,
             const std::optional<std::string>& language) -> tl::expected<whisper::Transcript, std::string> {
        recognitions.emplace_back(language, samples.size());
        if (recognition_failure) return tl::unexpected(*recognition_failure);
        return whisper::Transcript{recognized_text, language ? language : recognized_language};
      });
  microphone(spoken_tone());
  os::sim::reset_clipboard();
  VoiceControl& vc = voice_control();
  vc.enabled.store(true);
  vc.busy.store(false);
  {
    std::lock_guard lock(vc.hold_key_mutex);
    vc.hold_key = 163;
  }
  {
    std::lock_guard lock(vc.press_mutex);
    vc.press_state = PressState{};
  }
  {
    std::lock_guard lock(vc.last_command_mutex);
    vc.last_command.clear();
  }
  {
    std::lock_guard lock(vc.last_error_mutex);
    vc.last_error.clear();
  }
}

void VoiceTest::TearDown() {
  VoiceControl& vc = voice_control();
  vc.enabled.store(false);
  {
    std::lock_guard lock(vc.press_mutex);
    vc.press_state = PressState{};
  }
  stop_voice_hook_thread();
  tasks_.clear();
  starter_.reset();
  recognizer_.reset();
  voice_threads().join_all();
  map::engine().ports.send_uia_job = global_jobs_;
  os::sim::set_microphones({}, std::nullopt);
  os::sim::reset_clipboard();
  app_data_.reset();
  ActTest::TearDown();
}

void VoiceTest::settings(std::string_view json) {
  talvoro::testing::write_bytes(app_data_->data() / "settings.json", json);
}

void VoiceTest::wait_for_sound(RecordingSession& s) {
  for (int i = 0; i < 5000; ++i) {
    if (!s.error_text->get().empty()) return;
    {
      std::lock_guard lock(s.samples->mutex);
      if (s.samples->value.size() >= microphone_values_) return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

void VoiceTest::microphone(std::vector<float> samples, std::uint32_t rate) {
  microphone_values_ = samples.size();
  os::sim::set_microphones({os::sim::float_microphone("mic", "Microphone (USB)", rate, samples)}, "mic");
}

void VoiceTest::recognizes(std::string text, std::optional<std::string> language) {
  recognized_text = std::move(text);
  recognized_language = std::move(language);
}

WindowHandle VoiceTest::chat_app(const std::string& title, const std::string& exe, os::Rect rect) {
  WindowHandle w = add_app(title, exe, rect);
  SimElementPtr f = add(root(w), act::testing::kEdit, "Message",
                        {rect.left + 10, rect.bottom - 80, rect.right - 10, rect.bottom - 20});
  std::lock_guard lock(os::sim::element_state_lock());
  f->value_pattern = true;
  return w;
}

SimElementPtr VoiceTest::field_of(WindowHandle w) {
  for (const SimElementPtr& e : root(w)->children)
    if (e->control_type == act::testing::kEdit) return e;
  return nullptr;
}

os::HookVerdict VoiceTest::key(std::uint32_t vk, bool down, bool injected) {
  os::KeyboardHookEvent e;
  e.vk_code = vk;
  e.flags = injected ? os::kLlkhfInjected : 0;
  return voice_key_hook(os::kHcAction, down ? os::hook_message::kKeyDown : os::hook_message::kKeyUp, e);
}

int VoiceTest::run_tasks(std::optional<VoiceTask> kind) {
  int ran = 0;
  auto tasks = std::move(tasks_);
  tasks_.clear();
  for (auto& [k, body] : tasks) {
    if (kind && k != *kind) {
      tasks_.emplace_back(k, std::move(body));
      continue;
    }
    body();
    ++ran;
  }
  return ran;
}

std::vector<VoiceTask> VoiceTest::task_kinds() const {
  std::vector<VoiceTask> out;
  for (const auto& t : tasks_) out.push_back(t.first);
  return out;
}

std::vector<std::string> VoiceTest::keys_pressed() {
  std::vector<std::string> out;
  std::string combo;
  for (const os::sim::SentInput& s : os::sim::journal_of<os::sim::SentInput>()) {
    const auto* k = std::get_if<os::KeyboardInput>(&s.input);
    if (!k || (k->flags & 0x2)) continue;  // key-ups
    switch (k->vk) {
      case 0x10:
      case 0xA0:
        combo += "shift+";
        break;
      case 0x2D:
        out.push_back(combo + "insert");
        combo.clear();
        break;
      case 0x0D:
        out.push_back(combo + "enter");
        combo.clear();
        break;
      default:
        break;
    }
  }
  return out;
}

}  // namespace talvoro::voice::testing
