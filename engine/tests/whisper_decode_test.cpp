#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "whisper/decode.h"
#include "whisper/tokens.h"

namespace talvoro::whisper {
namespace {

constexpr TokenId kEot = 300;

std::vector<float> logits_with(std::initializer_list<std::pair<TokenId, float>> set, std::size_t size = 310) {
  std::vector<float> l(size, 0.0f);
  for (auto [id, v] : set) l[id] = v;
  return l;
}

TEST(NextToken, Cases) {
  struct Case {
    const char* what;
    std::vector<float> logits;
    std::size_t step;
    std::optional<TokenId> token;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const Case cases[] = {
      {"the largest logit", logits_with({{5, 2.0f}, {7, 1.0f}}), 3, 5},
      {"step 0 never ends the text nor gives the lone space",
       logits_with({{kEot, 9.0f}, {220, 8.0f}, {9, 1.0f}}), 0, 9},
      {"later the end of the text may win", logits_with({{kEot, 9.0f}, {220, 8.0f}}), 1, kEot},
      {"later the lone space may win", logits_with({{220, 8.0f}}), 1, 220},
      {"ids above the end of the text are never produced", logits_with({{kEot + 1, 9.0f}, {4, 1.0f}}), 2, 4},
      {"ties go to the higher id", logits_with({{3, 1.0f}, {8, 1.0f}}), 2, 8},
      {"all equal: the highest allowed id", std::vector<float>(310, 0.0f), 0, kEot - 1},
      {"NaN is above everything in the total order", logits_with({{3, nan}, {8, 1.0f}}), 2, 3},
      {"no logits", {}, 0, std::nullopt},
      {"only the banned ids have logits", std::vector<float>(1, 0.0f), 0, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(next_token(c.logits, c.step, kEot), c.token) << c.what;
  EXPECT_EQ(next_token(std::vector<float>(221, 0.0f), 0, 221), 219u) << "220 banned at step 0";
}

TEST(PickLanguage, LargestLogitTiesToTheLaterEntry) {
  const std::vector<Language> languages = {{"en", 2}, {"ru", 3}, {"de", 5}};
  EXPECT_EQ(pick_language(languages, logits_with({{2, 1.0f}, {3, 3.0f}, {5, 2.0f}}, 8)), (Language{"ru", 3}));
  EXPECT_EQ(pick_language(languages, logits_with({{2, 3.0f}, {3, 3.0f}}, 8)), (Language{"ru", 3}));
  EXPECT_EQ(pick_language(languages, std::vector<float>(8, -1.0f)), (Language{"de", 5}));
  const std::vector<Language> one = {{"en", 2}};
  EXPECT_EQ(pick_language(one, logits_with({{3, 50.0f}}, 8)), (Language{"en", 2}));
  EXPECT_EQ(pick_language({}, std::vector<float>(8, 0.0f)), std::nullopt);
  EXPECT_EQ(find_language(languages, "de"), (Language{"de", 5}));
  EXPECT_EQ(find_language(languages, ""), std::nullopt);
  EXPECT_EQ(find_language(languages, "EN"), std::nullopt);
}

TEST(NoSpeech, ProbabilityOverEveryLogit) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  EXPECT_FLOAT_EQ(no_speech_probability(std::vector<float>{0.0f, 0.0f, 0.0f, 0.0f}, 1), 0.25f);
  EXPECT_EQ(no_speech_probability(std::vector<float>{0.0f, 0.0f}, 2), 0.0f) << "outside the logits";
  EXPECT_FLOAT_EQ(no_speech_probability(std::vector<float>{std::log(3.0f), 0.0f}, 0), 0.75f);
  // A NaN logit is left out of the maximum but not out of the sum: no verdict of silence.
  EXPECT_TRUE(std::isnan(no_speech_probability(std::vector<float>{5.0f, nan}, 0)));
  EXPECT_FALSE(is_no_speech(std::vector<float>{5.0f, nan}, 0));
  // Exactly 0.6 is not "no speech": the decoding goes on.
  std::vector<float> logits = {0.0f, std::log(2.0f / 3.0f)};
  for (int i = 0; i < 1000 && no_speech_probability(logits, 0) != 0.6f; ++i) {
    logits[1] = std::nextafter(logits[1], no_speech_probability(logits, 0) > 0.6f ? 1.0f : -1.0f);
  }
  ASSERT_EQ(no_speech_probability(logits, 0), 0.6f);
  EXPECT_FALSE(is_no_speech(logits, 0));
  logits[1] -= 1e-3f;
  EXPECT_TRUE(is_no_speech(logits, 0)) << no_speech_probability(logits, 0);
}

TEST(DecodeTokens, BytesAsUtf8Trimmed) {
  const std::unordered_map<TokenId, std::string> bytes = {
      {1, " hello"}, {2, " w\xC3\xB6rld"}, {3, "\xE2\x99"}, {4, "\xAA"},
      {5, "\xFF"},   {6, "\xE3\x80\x80"},  {7, "a"}};
  struct Case {
    std::vector<TokenId> ids;
    std::string text;
  };
  const Case cases[] = {
      {{1, 2}, "hello w\xC3\xB6rld"},
      {{3, 4}, "\xE2\x99\xAA"},            // a character split over two tokens
      {{1, 3}, "hello\xEF\xBF\xBD"},       // cut short: one U+FFFD
      {{5, 1}, "\xEF\xBF\xBD hello"},      // an invalid byte
      {{6, 1, 6}, "hello"},                // Unicode white space trimmed
      {{1, 99, 2}, "hello w\xC3\xB6rld"},  // an unknown id adds nothing
      {{}, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(decode_tokens(bytes, c.ids), c.text);
  // The 220-token limit falls inside a character.
  std::vector<TokenId> ids(kMaxTokens - 1, 7);
  ids.push_back(3);
  EXPECT_EQ(decode_tokens(bytes, ids), std::string(kMaxTokens - 1, 'a') + "\xEF\xBF\xBD");
}

TEST(TokenFiles, ByteAlphabetAndLanguages) {
  EXPECT_EQ(token_text_bytes("\xC4\xA0hi"), " hi");                 // U+0120 is the blank
  EXPECT_EQ(token_text_bytes("\xC4\x80"), std::string(1, '\0'));    // U+0100 is byte 0
  EXPECT_EQ(token_text_bytes("\xC5\x83"), std::string(1, '\xAD'));  // U+0143, the last: byte 173
  EXPECT_EQ(token_text_bytes("a\xE2\x82\xAC"
                             "b"),
            "ab");  // U+20AC is outside the alphabet
  EXPECT_EQ(token_text_bytes("\xE2\x82\xAC\xC5\x84"), "");

  const std::map<std::string, TokenId> special = {
      {"<|startoftranscript|>", 10}, {"<|ru|>", 12},     {"<|en|>", 11},
      {"<|translate|>", 14},         {"<|<|de|>|>", 13}, {"<|nospeech|>", 20},
      {"<|endoftext|>", 9}};
  const std::vector<Language> expected = {{"en", 11}, {"ru", 12}, {"de", 13}};
  EXPECT_EQ(language_tokens(special, 10, 14), expected);
  EXPECT_EQ(token_id(special, "<|nospeech|>"), 20u);
  EXPECT_EQ(token_id(special, "<|transcribe|>").error().message, "no token <|transcribe|>");

  EXPECT_EQ(parse_token_file(R"({"a": 1, "b": 4294967295})")->at("b"), 4294967295u);
  for (const char* bad : {R"({"a": -1})", R"({"a": 1.5})", R"({"a": 4294967296})", R"({"a": "1"})", "[1]"}) {
    EXPECT_FALSE(parse_token_file(bad)) << bad;
  }
  Result<std::map<std::string, TokenId>> broken = parse_token_file("{\n\"a\": }");
  ASSERT_FALSE(broken);
  EXPECT_NE(broken.error().message.find("line 2"), std::string::npos) << broken.error().message;

  EXPECT_EQ(past_input_name("present.0.decoder.key"), "past_key_values.0.decoder.key");
  EXPECT_EQ(past_input_name("present_present"), "past_key_values_past_key_values");
  EXPECT_EQ(past_input_name("logits"), "logits");
}

}  // namespace
}  // namespace talvoro::whisper
