#pragma once
// The field-table machinery behind read_args, write_args and input_schema_for. Included only by
// the .cpp files that define the records' tables; each such file instantiates the three
// templates for its records with TALVORO_ARGS_RECORD.

#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include "catalogue/arg_errors.h"
#include "catalogue/args.h"

namespace talvoro::tools::fields {

using Json = nlohmann::ordered_json;

enum class Presence { Required, Optional, Defaulted };

template <typename Record, typename Value>
struct Field {
  std::string_view key;
  Value Record::*member;
  Presence presence;
  std::string_view description;
};

template <typename T>
struct IsOptional : std::false_type {};
template <typename T>
struct IsOptional<std::optional<T>> : std::true_type {};

// Absent or null gives none.
template <typename Record, typename Value>
constexpr Field<Record, std::optional<Value>> optional(std::string_view key,
                                                       std::optional<Value> Record::*member,
                                                       std::string_view description = {}) {
  return {key, member, Presence::Optional, description};
}

// Absent fails with the missing-field error.
template <typename Record, typename Value>
constexpr Field<Record, Value> required(std::string_view key, Value Record::*member) {
  static_assert(!IsOptional<Value>::value);
  return {key, member, Presence::Required, {}};
}

// Absent gives the value the record is initialised with.
template <typename Record, typename Value>
constexpr Field<Record, Value> defaulted(std::string_view key, Value Record::*member,
                                         std::string_view description = {}) {
  static_assert(!IsOptional<Value>::value);
  return {key, member, Presence::Defaulted, description};
}

// Each record's table: its name and a tuple of its fields in declaration order.
template <typename Record>
struct Table;

// What one kind of field accepts, how it is written back and its schema fragment. `read` leaves
// an error text in `error` when the value does not fit.
template <typename Value>
struct Kind;

template <>
struct Kind<std::string> {
  static constexpr std::string_view type = "string";
  static bool read(const Json& v, std::string& out, std::string& error) {
    if (!v.is_string()) return error = invalid_type(v, "a string"), false;
    out = v.get<std::string>();
    return true;
  }
  static Json write(const std::string& v) { return v; }
  static void fragment(Json&) {}
};

template <>
struct Kind<bool> {
  static constexpr std::string_view type = "boolean";
  static bool read(const Json& v, bool& out, std::string& error) {
    if (!v.is_boolean()) return error = invalid_type(v, "a boolean"), false;
    out = v.get<bool>();
    return true;
  }
  static Json write(bool v) { return v; }
  static void fragment(Json&) {}
};

template <>
struct Kind<std::int64_t> {
  static constexpr std::string_view type = "integer";
  static bool read(const Json& v, std::int64_t& out, std::string& error) {
    if (v.is_number_unsigned()) {
      auto u = v.get<std::uint64_t>();
      if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        return error = invalid_value(u, "i64"), false;
      }
      out = static_cast<std::int64_t>(u);
      return true;
    }
    if (!v.is_number_integer()) return error = invalid_type(v, "i64"), false;
    out = v.get<std::int64_t>();
    return true;
  }
  static Json write(std::int64_t v) { return v; }
  static void fragment(Json& f) { f["format"] = "int64"; }
};

template <>
struct Kind<double> {
  static constexpr std::string_view type = "number";
  static bool read(const Json& v, double& out, std::string& error) {
    // Integers become the nearest double (the conversion rounds to even).
    if (v.is_number_unsigned()) {
      out = static_cast<double>(v.get<std::uint64_t>());
    } else if (v.is_number_integer()) {
      out = static_cast<double>(v.get<std::int64_t>());
    } else if (v.is_number_float()) {
      out = v.get<double>();
    } else {
      return error = invalid_type(v, "f64"), false;
    }
    return true;
  }
  static Json write(double v) { return v; }
  static void fragment(Json& f) { f["format"] = "double"; }
};

template <>
struct Kind<std::vector<std::string>> {
  static constexpr std::string_view type = "array";
  static bool read(const Json& v, std::vector<std::string>& out, std::string& error) {
    if (!v.is_array()) return error = invalid_type(v, "a sequence"), false;
    out.clear();
    for (const Json& item : v) {
      if (!item.is_string()) return error = invalid_type(item, "a string"), false;
      out.push_back(item.get<std::string>());
    }
    return true;
  }
  static Json write(const std::vector<std::string>& v) { return v; }
  static void fragment(Json& f) { f["items"] = Json{{"type", "string"}}; }
};

template <>
struct Kind<JsonValues> {
  static constexpr std::string_view type = "array";
  static bool read(const Json& v, JsonValues& out, std::string& error) {
    if (!v.is_array()) return error = invalid_type(v, "a sequence"), false;
    out.assign(v.begin(), v.end());
    return true;
  }
  static Json write(const JsonValues& v) {
    Json out = Json::array();
    for (const Json& item : v) out.push_back(item);
    return out;
  }
  static void fragment(Json& f) { f["items"] = true; }
};

template <>
struct Kind<JsonMap> {
  static constexpr std::string_view type = "object";
  static bool read(const Json& v, JsonMap& out, std::string& error) {
    if (!v.is_object()) return error = invalid_type(v, "a map"), false;
    out.clear();
    for (const auto& [name, value] : v.items()) out.emplace_back(name, value);
    return true;
  }
  static Json write(const JsonMap& v) {
    Json out = Json::object();
    for (const auto& [name, value] : v) out[name] = value;
    return out;
  }
  static void fragment(Json& f) { f["additionalProperties"] = true; }
};

template <typename Value>
struct Kind<std::optional<Value>> {
  static bool read(const Json& v, std::optional<Value>& out, std::string& error) {
    if (v.is_null()) {
      out.reset();
      return true;
    }
    Value value{};
    if (!Kind<Value>::read(v, value, error)) return false;
    out = std::move(value);
    return true;
  }
  static Json write(const std::optional<Value>& v) { return v ? Kind<Value>::write(*v) : Json(nullptr); }
};

template <typename Record, typename Fn>
void for_each_field(Fn&& fn) {
  std::apply([&](const auto&... field) { (fn(field), ...); }, Table<Record>::fields);
}

template <typename Record>
constexpr std::size_t field_count() {
  return std::tuple_size_v<std::remove_cvref_t<decltype(Table<Record>::fields)>>;
}

template <typename Record>
Result<Record> read_record(const Json& object) {
  if (!object.is_object()) return fail(Error::value(invalid_type(object, "a map")));
  Record record{};
  std::array<bool, field_count<Record>()> seen{};
  std::string error;
  for (const auto& [key, value] : object.items()) {
    std::size_t index = 0;
    bool failed = false;
    for_each_field<Record>([&](const auto& field) {
      if (!failed && field.key == key) {
        seen[index] = true;
        using Value = std::remove_cvref_t<decltype(record.*field.member)>;
        failed = !Kind<Value>::read(value, record.*field.member, error);
      }
      ++index;
    });
    if (failed) return fail(Error::value(std::move(error)));
  }
  std::size_t index = 0;
  for_each_field<Record>([&](const auto& field) {
    if (error.empty() && !seen[index] && field.presence == Presence::Required)
      error = missing_field(field.key);
    ++index;
  });
  if (!error.empty()) return fail(Error::value(std::move(error)));
  return record;
}

template <typename Record>
Json write_record(const Record& record) {
  Json out = Json::object();
  for_each_field<Record>([&](const auto& field) {
    using Value = std::remove_cvref_t<decltype(record.*field.member)>;
    out[std::string(field.key)] = Kind<Value>::write(record.*field.member);
  });
  return out;
}

template <typename Value>
Json fragment_of(bool nullable) {
  Json f = Json::object();
  if (nullable) {
    f["type"] = Json::array({Kind<Value>::type, "null"});
  } else {
    f["type"] = Kind<Value>::type;
  }
  Kind<Value>::fragment(f);
  return f;
}

template <typename Record>
Json schema_of() {
  const Record defaults{};
  Json schema = Json::object();
  schema["type"] = "object";
  schema["properties"] = Json::object();
  Json required = Json::array();
  for_each_field<Record>([&](const auto& field) {
    using Value = std::remove_cvref_t<decltype(defaults.*field.member)>;
    Json f;
    if constexpr (IsOptional<Value>::value) {
      f = fragment_of<typename Value::value_type>(true);
    } else {
      f = fragment_of<Value>(false);
    }
    if (!field.description.empty()) f["description"] = field.description;
    if (field.presence == Presence::Defaulted) f["default"] = Kind<Value>::write(defaults.*field.member);
    if (field.presence == Presence::Required) required.push_back(field.key);
    schema["properties"][std::string(field.key)] = std::move(f);
  });
  if (!required.empty()) schema["required"] = std::move(required);
  schema["$schema"] = "https://json-schema.org/draft/2020-12/schema";
  return schema;
}

}  // namespace talvoro::tools::fields

// Instantiates read_args, write_args and input_schema_for for one record with a Table.
#define TALVORO_ARGS_RECORD(Record)                                           \
  template <>                                                                 \
  Result<Record> read_args<Record>(const nlohmann::ordered_json& object) {    \
    return fields::read_record<Record>(object);                               \
  }                                                                           \
  template <>                                                                 \
  nlohmann::ordered_json write_args<Record>(const Record& args) {             \
    return fields::write_record<Record>(args);                                \
  }                                                                           \
  template <>                                                                 \
  const nlohmann::ordered_json& input_schema_for<Record>() {                  \
    static const nlohmann::ordered_json schema = fields::schema_of<Record>(); \
    return schema;                                                            \
  }
