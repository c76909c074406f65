#include "read/element_text.h"

#include <vector>

#include "base/unicode.h"
#include "base/utf.h"

namespace talvoro::read {

namespace {

// Fragments shorter than this are menus, counters and small landmarks, not the content.
constexpr std::size_t kMainFragment = 40;

// The first `limit` characters (code points).
std::string cut(std::string text, std::size_t limit) {
  std::size_t pos = 0;
  for (std::size_t n = 0; n < limit && pos < text.size(); ++n) next_code_point(text, pos);
  text.resize(pos);
  return text;
}

bool says_something(const std::string& fragment) {
  std::string without;
  for (std::size_t pos = 0; pos < fragment.size();) {
    const std::size_t start = pos;
    if (next_code_point(fragment, pos) != 0xFFFC) without.append(fragment, start, pos - start);
  }
  return utf8_length(trim(without)) >= kMainFragment;
}

}  // namespace

ElementTextReply read_element_text(os::uia::Automation& automation, const uia::LiveElements& live,
                                   std::uint64_t index, bool main_content) {
  using Kind = ElementTextReply::Kind;
  if (index >= live.size() || !live[index]) return {Kind::Failure, "no such element"};
  os::uia::Element& element = *live[index];
  if (std::unique_ptr<os::uia::TextPattern> pattern = element.text_pattern()) {
    if (main_content) {
      std::vector<std::string> fragments;
      if (auto condition = automation.main_landmark_condition()) {
        for (const os::uia::ElementRef& landmark : automation.find_all_descendants(element, *condition)
                                                       .value_or(std::vector<os::uia::ElementRef>{})) {
          if (!landmark) continue;
          std::optional<std::string> text = pattern->child_text(*landmark, kElementTextLimit);
          if (text && says_something(*text)) fragments.push_back(std::move(*text));
        }
      }
      if (!fragments.empty()) {
        std::string joined;
        for (std::size_t i = 0; i < fragments.size(); ++i) {
          if (i) joined.push_back('\n');
          joined += fragments[i];
        }
        return {Kind::Found, std::move(joined), true};
      }
    }
    if (std::optional<std::string> document = pattern->document_text(kElementTextLimit);
        document && !document->empty())
      return {Kind::Found, std::move(*document), true};
  }
  if (std::optional<std::string> value = element.value_pattern_value(); value && !value->empty())
    return {Kind::Found, cut(std::move(*value), kElementTextLimit), false};
  std::optional<std::string> name = element.current_name();
  if (name && !name->empty()) return {Kind::Found, cut(std::move(*name), kElementTextLimit), false};
  return {};
}

}  // namespace talvoro::read
