#include "bridge/bridge_lines.h"

#include "base/utf.h"
#include "catalogue/json_input.h"
#include "json/json_depth.h"

namespace talvoro::bridge {

namespace {

constexpr std::size_t kMaxNesting = 128;

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

std::optional<Json> parse_one_value(std::string_view text) {
  if (!mcp::json_nesting_within(text, kMaxNesting) || !is_valid_utf8(text)) return std::nullopt;
  // Parsed so that "-0" stays a float when the line is passed on.
  Result<Json> value = tools::parse_json(text);
  if (!value) return std::nullopt;
  return std::move(*value);
}

}  // namespace

bool is_blank_text(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size())
    if (!is_white_space(next_code_point(text, pos))) return false;
  return true;
}

std::string trim_text(std::string_view text) {
  std::size_t start = 0, end = text.size();
  for (std::size_t pos = 0; pos < text.size();) {
    std::size_t before = pos;
    if (!is_white_space(next_code_point(text, pos))) {
      start = before;
      break;
    }
    start = pos;
  }
  for (std::size_t pos = start; pos < text.size();) {
    if (!is_white_space(next_code_point(text, pos))) end = pos;
  }
  if (end < start) end = start;
  return std::string(text.substr(start, end - start));
}

InputKind classify_input_line(std::string_view line, Json& message) {
  if (is_blank_text(line)) return InputKind::Skip;
  auto value = parse_one_value(line);
  if (!value) return InputKind::ParseError;
  message = std::move(*value);
  if (message.is_object()) {
    auto method = message.find("method");
    if (method != message.end() && method->is_string() && *method == "initialize")
      return InputKind::Initialize;
  }
  return InputKind::Other;
}

AnswerReader::AnswerReader(bool event_stream, std::function<void(const std::string&)> emit)
    : event_stream_(event_stream), emit_(std::move(emit)) {}

void AnswerReader::line(std::string_view text) {
  if (!event_stream_) {
    data_ += text;
    return;
  }
  if (text.empty()) {
    if (!data_.empty()) emit_(data_);
    data_.clear();
    return;
  }
  if (text.substr(0, 5) == "data:") {
    if (!data_.empty()) data_ += '\n';
    std::string_view rest = text.substr(5);
    if (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
    data_ += rest;
  }
}

void AnswerReader::end() {
  if (event_stream_) {
    if (!data_.empty()) emit_(data_);
  } else if (!trim_text(data_).empty()) {
    emit_(data_);
  }
  data_.clear();
}

std::string relayed_text(const std::string& text) {
  if (auto value = parse_one_value(text))
    return value->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  return trim_text(text);
}

std::optional<Json> parse_message_text(std::string_view text) {
  return parse_one_value(text);
}

namespace {

// Longer keys and id values than these are not the ones looked for.
constexpr std::size_t kLongestKey = 8;
constexpr std::size_t kLongestId = 1024;

}  // namespace

void LineIdScanner::end_value() {
  capturing_ = false;
  Json value = Json::parse(value_, nullptr, false);
  if (value.is_string() || value.is_number_integer() || value.is_null()) id_ = std::move(value);
  failed_ = true;  // the first id member is the one that counts
}

void LineIdScanner::feed(char c) {
  if (failed_) return;
  if (in_string_) {
    if (in_key_ && key_.size() <= kLongestKey) key_ += c;
    if (capturing_) value_ += c;
    if (escaped_)
      escaped_ = false;
    else if (c == '\\')
      escaped_ = true;
    else if (c == '"') {
      in_string_ = false;
      if (in_key_) key_.pop_back();
      in_key_ = false;
    }
    if (capturing_ && value_.size() > kLongestId) failed_ = true;
    return;
  }
  if (c == ' ' || c == '\t' || c == '\n' || c == '\r') return;
  if (!started_) {
    started_ = true;
    if (c != '{') {
      failed_ = true;
      return;
    }
    depth_ = 1;
    expecting_key_ = true;
    return;
  }
  if (depth_ == 1 && capturing_ && (c == ',' || c == '}')) {
    end_value();
    return;
  }
  switch (c) {
    case '"':
      in_string_ = true;
      if (depth_ == 1 && expecting_key_) {
        in_key_ = true;
        key_.clear();
        return;
      }
      break;
    case ':':
      if (depth_ == 1) {
        expecting_key_ = false;
        if (key_ == "id") {
          capturing_ = true;
          value_.clear();
          return;
        }
      }
      break;
    case ',':
      if (depth_ == 1) expecting_key_ = true;
      break;
    case '{':
    case '[':
      if (capturing_) {
        failed_ = true;  // an object or an array is no id
        return;
      }
      ++depth_;
      break;
    case '}':
    case ']':
      if (--depth_ == 0) failed_ = true;
      break;
    default:
      break;
  }
  if (capturing_) {
    value_ += c;
    if (value_.size() > kLongestId) failed_ = true;
  }
}

std::uint16_t port_of_endpoint(std::string_view url) {
  constexpr std::string_view prefix = "http://127.0.0.1:", suffix = "/mcp";
  if (url.size() < prefix.size() + suffix.size() || url.substr(0, prefix.size()) != prefix ||
      url.substr(url.size() - suffix.size()) != suffix)
    return 8765;
  std::string_view digits = url.substr(prefix.size(), url.size() - prefix.size() - suffix.size());
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty() || digits.size() > 5) return 8765;
  std::uint32_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return 8765;
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
  }
  return value > 65535 ? 8765 : static_cast<std::uint16_t>(value);
}

std::string error_reply_line(const Json& id, int code, std::string_view message) {
  Json reply = Json::object();
  reply["jsonrpc"] = "2.0";
  reply["id"] = id;
  Json error = Json::object();
  error["code"] = code;
  error["message"] = message;
  reply["error"] = std::move(error);
  return reply.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string first_characters(std::string_view text, std::size_t count) {
  std::size_t pos = 0;
  for (std::size_t n = 0; n < count && pos < text.size(); ++n) next_code_point(text, pos);
  return std::string(text.substr(0, pos));
}

std::string with_replacement_characters(std::string_view bytes) {
  if (is_valid_utf8(bytes)) return std::string(bytes);
  std::string out;
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    std::size_t start = pos;
    char32_t cp = next_code_point(bytes, pos);
    if (cp != 0xFFFD || is_valid_utf8(bytes.substr(start, pos - start)))
      append_utf8(out, cp);
    else
      append_utf8(out, 0xFFFD);
  }
  return out;
}

}  // namespace talvoro::bridge
