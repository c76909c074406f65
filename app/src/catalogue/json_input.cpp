#include "catalogue/json_input.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace talvoro::tools {
namespace {

using Json = nlohmann::ordered_json;
using Members = std::vector<std::pair<const std::string, Json>>;  // what an ordered object holds

bool continues_number(char c) {
  return c == '.' || c == 'e' || c == 'E' || (c >= '0' && c <= '9');
}

// Rewrites every number token that is exactly "-0" as "-0.0"; texts inside strings are left alone.
// Returns false when the text holds no such token.
bool float_negative_zeros(std::string_view text, std::string& out) {
  bool changed = false;
  bool in_string = false;
  std::size_t copied = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (in_string) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '-' && i + 1 < text.size() && text[i + 1] == '0' &&
               (i + 2 == text.size() || !continues_number(text[i + 2]))) {
      out.append(text.substr(copied, i + 2 - copied));
      out.append(".0");
      copied = i + 2;
      changed = true;
      ++i;
    }
  }
  if (changed) out.append(text.substr(copied));
  return changed;
}

// Positions of an object's members by key, so that a repeated key is found without a search
// through all members: open addressing over member indices, compared against the members' keys.
template <typename List>
class KeyIndex {
 public:
  // The member with this key, or none.
  std::optional<std::size_t> find(const List& members, const std::string& key) const {
    if (slots_.empty()) return std::nullopt;
    std::size_t mask = slots_.size() - 1;
    for (std::size_t i = hash(key) & mask;; i = (i + 1) & mask) {
      std::uint32_t slot = slots_[i];
      if (slot == kEmpty) return std::nullopt;
      if (members[slot].first == key) return slot;
    }
  }

  // Adds the last member (whose key is new); a new or full table places every member again.
  void add_last(const List& members) {
    if ((members.size() + 1) * 2 > slots_.size()) {
      slots_.assign(std::max<std::size_t>(64, slots_.size() * 2), kEmpty);
      for (std::size_t m = 0; m + 1 < members.size(); ++m) place(members, m);
    }
    place(members, members.size() - 1);
  }

 private:
  static constexpr std::uint32_t kEmpty = 0xFFFFFFFFu;
  static std::size_t hash(const std::string& key) { return std::hash<std::string>{}(key); }
  void place(const List& members, std::size_t m) {
    std::size_t mask = slots_.size() - 1;
    std::size_t i = hash(members[m].first) & mask;
    while (slots_[i] != kEmpty) i = (i + 1) & mask;
    slots_[i] = static_cast<std::uint32_t>(m);
  }
  std::vector<std::uint32_t> slots_;
};

// Builds the ordered tree from the parser's events. The ordered object's own insert looks for the
// key among all members, which makes a large object cost the square of its size; members are
// gathered in a list of their own (found through an index once the object is large) and the
// object is made from them in one go when it ends.
class OrderedBuilder {
 public:
  // With `number_texts`, the texts of the text's number tokens in order: a number whose written
  // form would differ keeps its text.
  explicit OrderedBuilder(Json& root, const std::vector<std::string_view>* number_texts = nullptr)
      : root_(root), number_texts_(number_texts) {}

  bool null() { return put(Json(nullptr)); }
  bool boolean(bool v) { return put(Json(v)); }
  bool number_integer(Json::number_integer_t v) { return put(number(Json(v))); }
  bool number_unsigned(Json::number_unsigned_t v) { return put(number(Json(v))); }
  bool number_float(Json::number_float_t v, const std::string&) { return put(number(Json(v))); }
  bool string(std::string& v) { return put(Json(std::move(v))); }
  bool binary(Json::binary_t& v) { return put(Json::binary(std::move(v))); }
  bool start_object(std::size_t) {
    stack_.push_back(Frame{target(), true});
    return true;
  }
  bool key(std::string& k) {
    Frame& frame = stack_.back();
    std::optional<std::size_t> existing;
    if (frame.index) {
      existing = frame.index->find(frame.members, k);
    } else {
      for (std::size_t m = 0; m < frame.members.size(); ++m)
        if (frame.members[m].first == k) {
          existing = m;
          break;
        }
    }
    if (existing) {
      // A repeated key keeps its first place and takes the later value.
      frame.slot = &frame.members[*existing].second;
      return true;
    }
    frame.members.emplace_back(std::move(k), Json());
    if (!frame.index && frame.members.size() >= kIndexFrom)
      frame.index = std::make_unique<KeyIndex<Pending>>();
    if (frame.index) frame.index->add_last(frame.members);
    frame.slot = &frame.members.back().second;
    return true;
  }
  bool end_object() {
    Frame& frame = stack_.back();
    Json object(Json::value_t::object);
    auto& members = object.get_ref<Json::object_t&>();
    members.reserve(frame.members.size());
    // Appended as they are: the keys are unique by now, so the object's own search is not needed.
    for (auto& [k, v] : frame.members) members.Members::emplace_back(std::move(k), std::move(v));
    Json* out = frame.out;
    stack_.pop_back();
    *out = std::move(object);
    return true;
  }
  bool start_array(std::size_t) {
    Json* out = target();
    *out = Json(Json::value_t::array);
    stack_.push_back(Frame{out, false});
    return true;
  }
  bool end_array() {
    stack_.pop_back();
    return true;
  }
  bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& e) {
    error_ = e.what();
    error_at_ = position;
    return false;
  }

  const std::string& error() const { return error_; }
  // The count of characters read when the parser stopped, the one it stopped at included.
  std::size_t error_at() const { return error_at_; }

 private:
  static constexpr std::size_t kIndexFrom = 32;
  using Pending = std::vector<std::pair<std::string, Json>>;

  struct Frame {
    Frame(Json* out, bool object) : out(out), object(object) {}
    Json* out;  // where the finished value goes; an array is built there directly
    bool object;
    Pending members;
    std::unique_ptr<KeyIndex<Pending>> index;
    Json* slot = nullptr;  // where the value after the last key goes
  };

  // Where the next value goes.
  Json* target() {
    if (stack_.empty()) return &root_;
    Frame& frame = stack_.back();
    if (frame.object) return frame.slot;
    auto& items = frame.out->get_ref<Json::array_t&>();
    items.emplace_back();
    return &items.back();
  }
  bool put(Json&& value) {
    *target() = std::move(value);
    return true;
  }
  Json number(Json value) {
    if (!number_texts_ || next_number_ >= number_texts_->size()) return value;
    std::string_view text = (*number_texts_)[next_number_++];
    if (value.dump() == text) return value;
    return Json::binary(std::vector<std::uint8_t>(text.begin(), text.end()), kNumberTextSubtype);
  }

  Json& root_;
  const std::vector<std::string_view>* number_texts_;
  std::size_t next_number_ = 0;
  std::vector<Frame> stack_;
  std::string error_;
  std::size_t error_at_ = 0;
};

// The number tokens outside strings, in order: in text that parses, every "-" or digit there
// begins one.
std::vector<std::string_view> number_tokens(std::string_view text) {
  std::vector<std::string_view> tokens;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (in_string) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '-' || (c >= '0' && c <= '9')) {
      std::size_t end = i + 1;
      while (end < text.size() && (continues_number(text[end]) || text[end] == '+' || text[end] == '-'))
        ++end;
      tokens.push_back(text.substr(i, end - i));
      i = end - 1;
    }
  }
  return tokens;
}

}  // namespace

tl::expected<nlohmann::ordered_json, JsonFault> parse_json_located(std::string_view text,
                                                                   NumberTexts numbers) {
  std::vector<std::string_view> texts;
  if (numbers == NumberTexts::KeepUnusual) texts = number_tokens(text);
  std::string fixed;
  if (float_negative_zeros(text, fixed)) text = fixed;
  Json root;
  OrderedBuilder builder(root, numbers == NumberTexts::KeepUnusual ? &texts : nullptr);
  if (!Json::sax_parse(text, &builder)) {
    std::size_t stop = std::min(builder.error_at() == 0 ? 0 : builder.error_at() - 1, text.size());
    std::size_t line = 1 + static_cast<std::size_t>(std::count(
                               text.begin(), text.begin() + static_cast<std::ptrdiff_t>(stop), '\n'));
    return tl::unexpected(JsonFault{builder.error(), line});
  }
  return root;
}

Result<nlohmann::ordered_json> parse_json(std::string_view text) {
  auto parsed = parse_json_located(text);
  if (!parsed) return fail(Error::value(std::move(parsed.error().message)));
  return std::move(*parsed);
}

}  // namespace talvoro::tools
