#include "act/chat_window.h"

#include <chrono>

#include "base/unicode.h"
#include "base/utf.h"
#include "os/clock.h"
#include "os/uia.h"
#include "uia/hresult_text.h"

namespace talvoro::act {

namespace {

using namespace std::chrono_literals;
using os::uia::ElementRef;

constexpr std::int32_t kEdit = 50004;
constexpr std::int32_t kButton = 50000;
constexpr std::int32_t kMinFieldWidth = 200;
constexpr std::size_t kSeenNamesChars = 300;
constexpr int kClearChecks = 10;

struct Field {
  ElementRef element;
  bool focus = false;
  std::int32_t bottom = 0;
  std::int32_t width = 0;
};

// Better: with the focus, then lower on screen, then wider.
bool better(const Field& a, const Field& b, bool by_focus) {
  if (by_focus && a.focus != b.focus) return a.focus;
  if (a.bottom != b.bottom) return a.bottom > b.bottom;
  return a.width > b.width;
}

std::optional<Field> choose_field(uia::UiaContext& context, os::uia::Element& root, bool needs_value,
                                  bool by_focus) {
  std::optional<Field> best;
  for (const ElementRef& edit : context.automation->find_all_of_type(root, kEdit)) {
    os::uia::CurrentProperties p = edit->current_properties();
    if (!p.bounding_rectangle) continue;
    Field f{edit, false, p.bounding_rectangle->bottom, p.bounding_rectangle->width()};
    if (f.width < kMinFieldWidth) continue;
    if (needs_value && !edit->offers(os::uia::Pattern::Value)) continue;
    f.focus = p.has_keyboard_focus.value_or(false);
    if (!best || better(f, *best, by_focus)) best = f;
  }
  return best;
}

bool holds(os::uia::Element& field, const std::string& text) {
  return field.value_pattern_value().value_or("").find(text) != std::string::npos;
}

}  // namespace

const std::vector<std::string> kChatSendButtonNames = {"send",      "send message",        "submit",
                                                       "отправить", "отправить сообщение", "send prompt"};

ChatSendAnswer chat_send(uia::UiaContext& context, os::WindowHandle window, const std::string& text,
                         const std::vector<std::string>& button_names, bool press_send) {
  ElementRef root = context.automation->element_from_window(window);
  if (!root) return ChatSendReply{};
  auto field = choose_field(context, *root, true, true);
  if (!field) return ChatSendReply{};
  os::uia::Element& edit = *field->element;
  if (!edit.offers(os::uia::Pattern::Value)) return ChatSendReply{};
  auto read_only = edit.value_read_only();
  if (!read_only || *read_only) return ChatSendReply{};

  std::string old(trim(edit.value_pattern_value().value_or("")));
  std::string value = old.empty() ? text : old + " " + text;
  auto set = edit.set_value(value);
  if (!set) return ChatSendReply{};
  if (!set->ok()) return tl::unexpected(uia::hresult_text(*set));
  os::clock().sleep_for(150ms);
  if (!holds(edit, text)) return ChatSendReply{};
  if (!press_send) return ChatSendReply{"inserted", ""};

  std::vector<std::string> seen;
  for (const ElementRef& button : context.automation->find_all_of_type(*root, kButton)) {
    os::uia::CurrentProperties p = button->current_properties();
    std::string name(trim(p.name.value_or("")));
    seen.push_back(name);
    std::string lower = to_lower(name);
    bool wanted = false;
    for (const std::string& n : button_names) wanted = wanted || lower == n;
    if (!wanted || !p.is_enabled.value_or(false) || !button->offers(os::uia::Pattern::Invoke)) continue;
    auto invoked = button->invoke();
    if (!invoked || !invoked->ok()) continue;
    for (int i = 0; i < kClearChecks; ++i) {
      os::clock().sleep_for(100ms);
      if (!holds(edit, text)) return ChatSendReply{"sent", ""};
    }
    return ChatSendReply{"inserted", "нажал «" + name + "», но поле не очистилось"};
  }
  std::string names;
  for (const std::string& n : seen) {
    if (n.empty()) continue;
    if (!names.empty()) names += ", ";
    names += n;
  }
  return ChatSendReply{"inserted",
                       "кнопка отправки не найдена: " + std::string(utf8_prefix(names, kSeenNamesChars))};
}

std::string chat_focus(uia::UiaContext& context, os::WindowHandle window) {
  os::ProcessId pid = os::window_thread_process_id(window).process_id;
  auto name_of = [](os::uia::Element& e) {
    std::string name = e.current_properties().name.value_or("");
    return name.empty() ? std::string("поле ввода") : name;
  };
  if (ElementRef focused = context.automation->focused_element()) {
    os::uia::CurrentProperties p = focused->current_properties();
    if (p.control_type == kEdit && p.process_id == pid) return name_of(*focused);
  }
  ElementRef root = context.automation->element_from_window(window);
  if (!root) return "";
  auto field = choose_field(context, *root, false, false);
  if (!field) return "";
  (void)field->element->set_focus();
  return name_of(*field->element);
}

uia::UiaJob chat_send_job(os::WindowHandle window, std::string text, std::vector<std::string> button_names,
                          bool press_send, uia::ReplySender<ChatSendAnswer> reply) {
  return uia::UiaJob([=, text = std::move(text), names = std::move(button_names)](uia::UiaContext& context) {
    reply.send(chat_send(context, window, text, names, press_send));
  });
}

uia::UiaJob chat_focus_job(os::WindowHandle window, uia::ReplySender<std::string> reply) {
  return uia::UiaJob([=](uia::UiaContext& context) { reply.send(chat_focus(context, window)); });
}

}  // namespace talvoro::act
