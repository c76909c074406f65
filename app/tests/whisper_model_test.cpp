// The tiny speech model in the real ONNX Runtime: loading, and recognition through every rule the
// decoding relies on.
#include <gtest/gtest.h>

#include "speech_fixture.h"
#include "whisper/decode.h"

namespace talvoro::whisper {
namespace {

using testing::tiny_engine;
using testing::tone;

TEST(WhisperLoad, TokensLanguagesAndDevice) {
  std::shared_ptr<WhisperEngine> engine = tiny_engine();
  EXPECT_EQ(engine->device, "CPU");
  // added_tokens.json lists them in another order; the list is in id order.
  const std::vector<Language> expected = {{"en", 267}, {"ru", 268}, {"de", 269}, {"fr", 270}, {"es", 271}};
  EXPECT_EQ(engine->languages, expected);
  EXPECT_EQ(engine->token_bytes.at(220), " ");
  EXPECT_EQ(engine->token_bytes.at(259), " \xD0\xBF\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82");  // " привет"
}

#ifndef _WIN32
// The Linux runtime has no DirectML, so asking for it ends on the CPU. (Under Wine, DirectML's
// request for a Direct3D 12 device ends the whole process.)
TEST(WhisperLoad, DirectMlThatCannotRunFallsBackToTheCpu) {
  Result<std::shared_ptr<WhisperEngine>> engine =
      voicemodel::load_whisper(testing::tiny_whisper(), os::path_to_utf8(testing::ort_library()), false);
  ASSERT_TRUE(engine) << engine.error().text();
  EXPECT_EQ((*engine)->device, "CPU");
}
#endif

TEST(WhisperLoad, Failures) {
  const std::string library = os::path_to_utf8(testing::ort_library());
  Result<std::shared_ptr<WhisperEngine>> no_translate =
      voicemodel::load_whisper(testing::tiny_whisper("no_translate"), library, true);
  ASSERT_FALSE(no_translate);
  EXPECT_EQ(no_translate.error().message, "no token <|translate|>");
  Result<std::shared_ptr<WhisperEngine>> missing =
      voicemodel::load_whisper(testing::tiny_whisper("nothing-here"), library, true);
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().message.find("vocab.json"), std::string::npos) << missing.error().message;
}

TEST(Transcribe, TheTinyModelsScripts) {
  const std::shared_ptr<WhisperEngine> engine = tiny_engine();
  struct Case {
    const char* what;
    std::vector<float> samples;
    std::optional<std::string> language;
    Transcript expected;
  };
  const std::string ja8 = "ja ja ja ja ja ja ja ja";
  const std::string ja16 = ja8 + " " + ja8;
  const Case cases[] = {
      {"silence", std::vector<float>(32000, 0.0f), std::nullopt, {}},
      {"no samples", {}, "en", {}},
      {"a loud tone is detected as English", tone(0.5f), std::nullopt, {"hello world.", "en"}},
      {"a softer one as Russian", tone(0.1f), std::nullopt, {"привет мир", "ru"}},
      {"a given language goes before detection", tone(0.1f), "en", {"hello world.", "en"}},
      {"a language outside the list leads to detection", tone(0.1f), "xx", {"привет мир", "ru"}},
      {"so does an empty one", tone(0.5f), "", {"hello world.", "en"}},
      {"a faint tone is no speech to the model", tone(0.02f), "en", {}},
      {"eight equal tokens early go on; 25 tokens ending in 8 equal ones stop",
       tone(0.5f),
       "de",
       {ja8 + " nein " + ja16, "de"}},
      {"only punctuation and symbols", tone(0.5f), "fr", {"", "fr"}},
      {"the end of the text and the lone space are banned at the first step",
       tone(0.5f),
       "es",
       {"hola", "es"}},
  };
  for (const Case& c : cases) {
    Result<Transcript> got = transcribe(engine, c.samples, c.language);
    ASSERT_TRUE(got) << c.what << ": " << got.error().text();
    EXPECT_EQ(*got, c.expected) << c.what << ": " << got->text;
  }
}

TEST(Transcribe, BrokenModels) {
  struct Case {
    const char* variant;
    std::string error;
  };
  const Case cases[] = {
      {"no_logits", "ValueError: whisper: the decoder gave no logits"},
      {"flat_logits", "ValueError: whisper: logits have 2 dimensions, 3 expected"},
      {"short_logits", "ValueError: whisper: logits hold 276 values, 1104 expected"},
      {"far_language", "ValueError: whisper: language token 296 is outside the logits"},
      {"no_notimestamps", "ValueError: no token <|notimestamps|>"},
  };
  for (const Case& c : cases) {
    const std::shared_ptr<WhisperEngine> engine = tiny_engine(c.variant);
    Result<Transcript> got = transcribe(engine, tone(0.5f), std::nullopt);
    ASSERT_FALSE(got) << c.variant << ": " << got->text;
    EXPECT_EQ(got.error().text(), c.error) << c.variant;
    // Silence never reaches the model, broken or not.
    EXPECT_EQ(transcribe(engine, std::vector<float>(16000, 0.0f), std::nullopt), Transcript{}) << c.variant;
  }
}

}  // namespace
}  // namespace talvoro::whisper
