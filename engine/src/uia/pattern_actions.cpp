/*
 * Runs single actions on elements picked by their index in a walk's live list. Each entry point
 * first rejects an index past the end or an empty slot. The plain pattern actions then go through
 * one shared helper that turns the call's status into a word, while the others return expected
 * values, so a missing element stays apart from an ordinary negative answer. Choosing a combo box
 * item is the one longer sequence: open, search with pauses, select, close.
 */
#include "uia/pattern_actions.h"

#include <algorithm>
#include <chrono>

#include "os/clock.h"
#include "uia/hresult_text.h"

namespace talvoro::uia {

namespace {

// Ten tries with a 50 ms pause after each miss wait 500 ms in all, plus the time of the searches
// themselves.
constexpr int kFindTries = 10;
constexpr std::chrono::milliseconds kFindPause{50};

// The timeout code is singled out before the general text, so a caller can tell it from other
// failures by comparing one word.
std::string word_of(const std::optional<os::uia::ComStatus>& call) {
  if (!call) return "none";
  if (call->ok()) return "ok";
  if (call->hr == os::uia::kUiaTimeout) return "timeout";
  return hresult_text(*call);
}

// `call` runs only with an existing element and returns an optional status; an absent one becomes
// "none".
template <typename Call>
std::string pattern_call(const LiveElements& live, std::uint64_t index, Call call) {
  if (index >= live.size() || !live[index]) return std::string(kNoSuchElement);
  return word_of(call(*live[index]));
}

}  // namespace

std::string invoke_element(const LiveElements& live, std::uint64_t index) {
  return pattern_call(live, index, [](os::uia::Element& e) { return e.invoke(); });
}

std::string select_element(const LiveElements& live, std::uint64_t index) {
  return pattern_call(live, index, [](os::uia::Element& e) { return e.select(); });
}

std::string toggle_element(const LiveElements& live, std::uint64_t index) {
  return pattern_call(live, index, [](os::uia::Element& e) { return e.toggle(); });
}

std::string expand_collapse_element(const LiveElements& live, std::uint64_t index, bool expand) {
  return pattern_call(live, index, [expand](os::uia::Element& e) { return e.expand_collapse(expand); });
}

// The lambda holds only a view of `text`. That is enough because pattern_call runs it before
// returning.
std::string set_element_value(const LiveElements& live, std::uint64_t index, std::string_view text) {
  return pattern_call(live, index, [text](os::uia::Element& e) { return e.set_value(text); });
}

// Two levels of absence: the error means there is no such element, an empty optional inside a
// success means the element gave no value.
tl::expected<std::optional<std::string>, std::string> get_element_value(const LiveElements& live,
                                                                        std::uint64_t index) {
  if (index >= live.size() || !live[index]) return tl::unexpected(std::string(kNoSuchElement));
  return live[index]->value_pattern_value();
}

// The error is kept for a missing element. An action that was tried and failed gives false, the
// same as having no action at all.
tl::expected<bool, std::string> legacy_default_action(const LiveElements& live, std::uint64_t index) {
  if (index >= live.size() || !live[index]) return tl::unexpected(std::string(kNoSuchElement));
  auto action = live[index]->legacy_default_action_text();
  // Without a named action nothing is executed on the element.
  if (!action || action->empty()) return false;
  auto done = live[index]->legacy_do_default_action();
  return done && done->ok();
}

tl::expected<void, std::string> focus_element(const LiveElements& live, std::uint64_t index) {
  if (index >= live.size() || !live[index]) return tl::unexpected(std::string(kNoSuchElement));
  os::uia::ComStatus status = live[index]->set_focus();
  if (!status.ok()) return tl::unexpected(hresult_text(status));
  return {};
}

// An element without a window of its own is a success with the zero handle, so callers must test
// the handle as well as the result.
tl::expected<os::WindowHandle, std::string> element_window(const LiveElements& live, std::uint64_t index) {
  if (index >= live.size() || !live[index]) return tl::unexpected(std::string(kNoSuchElement));
  return live[index]->native_window().value_or(os::WindowHandle{});
}

tl::expected<int, std::string> select_item_by_text(const LiveElements& live, os::uia::Automation& automation,
                                                   std::uint64_t index, std::string_view text) {
  if (index >= live.size() || !live[index]) return tl::unexpected(std::string(kNoSuchElement));
  os::uia::Element& combo = *live[index];
  if (!combo.offers(os::uia::Pattern::ExpandCollapse)) return kNotExpandable;
  auto current = combo.current_value();
  // The box already shows the wanted text, so the list is not opened at all.
  if (current && *current == text) return kItemSelected;
  auto expanded = combo.expand_collapse(true);
  if (!expanded || !expanded->ok()) return kNotExpandable;

  // Stands if no condition could be built or all tries miss.
  tl::expected<int, std::string> result = kItemNotFound;
  if (auto condition = automation.list_item_condition(text)) {
    for (int attempt = 0; attempt < kFindTries; ++attempt) {
      if (auto item = automation.find_first_descendant(combo, *condition)) {
        auto call = item->select();
        // Invoke is the fallback only when the item offers no selection. A selection that was
        // offered and failed is reported, not retried this way.
        if (!call) call = item->invoke();
        if (!call)
          result = tl::unexpected(std::string("the list item offers neither selection nor invoke"));
        else if (!call->ok())
          result = tl::unexpected(hresult_text(*call));
        else
          result = kItemSelected;
        // The first item found settles the result, even when acting on it failed; only a miss
        // leads to another try.
        break;
      }
      os::clock().sleep_for(kFindPause);
    }
  }
  // Reached on each path after a successful opening, so the list does not stay open after a miss
  // or an error. The outcome of closing does not change the result.
  combo.expand_collapse(false);
  return result;
}

std::vector<os::uia::ElementRef> find_all_of_type(os::uia::Automation& automation, os::uia::Element& element,
                                                  std::int32_t control_type) {
  return automation.find_all_of_type(element, control_type);
}

std::string element_name_text(os::uia::Element& element) {
  return element.value_pattern_value().value_or("");
}

void keep_nonempty_texts(std::vector<std::string>& texts) {
  texts.erase(std::remove_if(texts.begin(), texts.end(), [](const std::string& t) { return t.empty(); }),
              texts.end());
}

}  // namespace talvoro::uia
