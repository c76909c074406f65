// The fast answer writer gives exactly the text nlohmann's dump gives.
#include <gtest/gtest.h>

#include "json/json_writer.h"

namespace talvoro::mcp {
namespace {

using Json = nlohmann::ordered_json;

TEST(CompactJson, SameTextAsDump) {
  const std::vector<Json> values = {
      Json::parse(R"({"b":1,"a":[true,false,null,-5,18446744073709551615,1.5,1e300,0.1],"c":{}})"),
      Json("plain"),
      Json("quote \" backslash \\ slash / tab \t newline \n return \r bell \x07 nul-free \x1f del \x7f"),
      Json("\b\f"),
      Json("Подключения ✓ 😀"),
      Json{{"ключ", Json::array({"значение", 1.0, 2})}},
      Json::array(),
  };
  for (const auto& v : values) {
    SCOPED_TRACE(v.dump());
    EXPECT_EQ(compact_json(v), v.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  }
}

TEST(CompactJson, MalformedUtf8BecomesReplacementCharacters) {
  Json v = std::string("a\xFF" "b\xC3");
  EXPECT_EQ(compact_json(v), "\"a\xEF\xBF\xBD" "b\xEF\xBF\xBD\"");
}

}  // namespace
}  // namespace talvoro::mcp
