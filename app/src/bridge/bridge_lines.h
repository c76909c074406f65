#pragma once
// The bridge's reading of its two kinds of lines: JSON-RPC lines from standard input, and the
// lines of an answer body (plain or a server-sent event stream).

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace talvoro::bridge {

using Json = nlohmann::ordered_json;

enum class InputKind { Skip, ParseError, Initialize, Other };

// One input line (its "\n" and one "\r" before it already removed, valid UTF-8). Fills `message`
// for Initialize and Other.
InputKind classify_input_line(std::string_view line, Json& message);

// Unicode White_Space only (or empty).
bool is_blank_text(std::string_view text);

// Text trimmed of Unicode White_Space at both ends.
std::string trim_text(std::string_view text);

// Collects the messages of one answer body, line by line. `emit` receives each message text:
// every event's data of an event stream as soon as the event ends, or the joined plain body at
// the end.
class AnswerReader {
 public:
  AnswerReader(bool event_stream, std::function<void(const std::string&)> emit);
  void line(std::string_view text);
  void end();

 private:
  bool event_stream_;
  std::function<void(const std::string&)> emit_;
  std::string data_;
};

// The compact JSON of a message text when it is one JSON value, else the trimmed text.
std::string relayed_text(const std::string& text);

// A message text read as one JSON value (the input lines' rules); nothing when it is not one.
std::optional<Json> parse_message_text(std::string_view text);

// Follows the top level of a JSON object byte by byte without keeping it, and keeps the value of
// its `id` member when that is a string, an integer or null: the id of a line too long to read.
class LineIdScanner {
 public:
  void feed(char c);
  // The id, once its value has ended.
  const std::optional<Json>& id() const { return id_; }

 private:
  void end_value();
  int depth_ = 0;
  bool started_ = false, failed_ = false;
  bool in_string_ = false, escaped_ = false;
  bool expecting_key_ = false, in_key_ = false, capturing_ = false;
  std::string key_, value_;
  std::optional<Json> id_;
};

// The port between "http://127.0.0.1:" and "/mcp" of the endpoint URL; 8765 when that is no
// decimal number from 0 to 65535 (an optional leading "+").
std::uint16_t port_of_endpoint(std::string_view url);

// A JSON-RPC error response line of the bridge's own.
std::string error_reply_line(const Json& id, int code, std::string_view message);

// The first `count` characters (code points) of a text.
std::string first_characters(std::string_view text, std::size_t count);

// A text with every malformed UTF-8 sequence replaced by U+FFFD.
std::string with_replacement_characters(std::string_view bytes);

}  // namespace talvoro::bridge
