// The ordered parse of request bodies: members in the order written, a repeated key's later value
// at its first place, numbers in the form written, at any object size.
#include <gtest/gtest.h>

#include "catalogue/json_input.h"

namespace talvoro::tools {
namespace {

using Json = nlohmann::ordered_json;

std::string parsed(std::string_view text) {
  Result<Json> value = parse_json(text);
  return value ? value->dump() : "error: " + value.error().text();
}

// A flat object of `count` members k0..k(count-1), each holding its number.
std::string flat_object(std::size_t count, std::string_view extra = {}) {
  std::string text = "{";
  for (std::size_t i = 0; i < count; ++i)
    text += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":" + std::to_string(i);
  if (!extra.empty()) text += "," + std::string(extra);
  return text + "}";
}

TEST(JsonInput, Table) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"({"b":1,"a":2})", R"({"b":1,"a":2})"},
      {R"({"a":1,"b":2,"a":3})", R"({"a":3,"b":2})"},
      {R"({"a":{"x":1,"x":[2]},"b":[{"c":null,"d":true}]})", R"({"a":{"x":[2]},"b":[{"c":null,"d":true}]})"},
      {R"([-0, 0, -0.5, "-0", 18446744073709551615, 18446744073709551616, -9223372036854775808])",
       R"([-0.0,0,-0.5,"-0",18446744073709551615,1.8446744073709552e+19,-9223372036854775808])"},
      {R"("only a string")", R"("only a string")"},
      {"  7 ", "7"},
      {R"({"a":1)", "error: "},
      {R"({"a":1}{"b":2})", "error: "},
      {"", "error: "},
  };
  for (const auto& [text, want] : cases) {
    SCOPED_TRACE(text);
    std::string got = parsed(text);
    if (want == "error: ")
      EXPECT_EQ(got.rfind("error: ValueError: [json.exception.parse_error", 0), 0u) << got;
    else
      EXPECT_EQ(got, want);
  }
}

// Large objects take the indexed road: order and repeated keys behave as in a small one.
TEST(JsonInput, LargeObjectsKeepOrderAndRepeats) {
  const std::size_t n = 40'000;
  Result<Json> plain = parse_json(flat_object(n));
  ASSERT_TRUE(plain);
  ASSERT_EQ(plain->size(), n);
  std::size_t i = 0;
  for (auto it = plain->begin(); it != plain->end(); ++it, ++i) {
    ASSERT_EQ(it.key(), "k" + std::to_string(i));
    ASSERT_EQ(it.value(), i);
  }
  Result<Json> repeated =
      parse_json(flat_object(n, R"("k0":"first again","k39999":"last again","k20000":{"k1":1,"k1":2})"));
  ASSERT_TRUE(repeated);
  EXPECT_EQ(repeated->size(), n);
  EXPECT_EQ(repeated->begin().key(), "k0");
  EXPECT_EQ((*repeated)["k0"], "first again");
  EXPECT_EQ((*repeated)["k39999"], "last again");
  EXPECT_EQ((*repeated)["k20000"].dump(), R"({"k1":2})");
  EXPECT_EQ((*repeated)["k20001"], 20001);
}

}  // namespace
}  // namespace talvoro::tools
