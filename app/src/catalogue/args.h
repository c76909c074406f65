#pragma once
// Argument records of the tools: plain structs read from a JSON object, written back as one, and
// described by a JSON Schema. One field table per record (in its group's .cpp) drives all three.

#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/error.h"

namespace talvoro::tools {

// Whole JSON values kept as given (the steps of a batch).
using JsonValues = std::vector<nlohmann::ordered_json>;
// Members of a JSON object in the order the call gave them.
using JsonMap = std::vector<std::pair<std::string, nlohmann::ordered_json>>;

// Reads a record from a JSON object: members in object order, keys matched exactly, unknown keys
// skipped, each value strictly of its field's kind, the first bad value ends reading; then absent
// fields get none or their default, or fail as missing, in declaration order. On failure the
// Error's message is the reader's one-line text ("invalid type: …", "invalid value: …",
// "missing field `…`"); callers put their own words in front of it.
template <typename Args>
Result<Args> read_args(const nlohmann::ordered_json& object);

// The record as a JSON object: every field under its key in declaration order, none as null.
// read_args gives the same record back.
template <typename Args>
nlohmann::ordered_json write_args(const Args& args);

// The listed input schema: "type", "properties", "required" when some field is, "$schema".
// Built once per record and shared.
template <typename Args>
const nlohmann::ordered_json& input_schema_for();

}  // namespace talvoro::tools

// Declares the three for one record; its group's .cpp defines them with TALVORO_ARGS_RECORD.
#define TALVORO_DECLARE_ARGS(Record)                                      \
  template <>                                                             \
  Result<Record> read_args<Record>(const nlohmann::ordered_json& object); \
  template <>                                                             \
  nlohmann::ordered_json write_args<Record>(const Record& args);          \
  template <>                                                             \
  const nlohmann::ordered_json& input_schema_for<Record>();
