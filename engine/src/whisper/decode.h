#pragma once
// Speech to text with a loaded model: the encoder over the log-mel features, one decoder run that
// decides whether there is speech and in which language, then greedy decoding with the key/value
// cache until the end of the text.

#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/error.h"
#include "onnx/values.h"
#include "whisper/engine.h"

namespace talvoro::whisper {

struct Transcript {
  std::string text;                     // trimmed; empty when nothing was recognised
  std::optional<std::string> language;  // none when there was no speech
  bool operator==(const Transcript&) const = default;
};

inline constexpr float kNoSpeechThreshold = 0.6f;
inline constexpr std::size_t kMaxTokens = 220;
inline constexpr std::size_t kRepeatMinTokens = 25;
inline constexpr std::size_t kRepeatRun = 8;
inline constexpr TokenId kLoneSpaceToken = 220;

// Trims the silence (no speech: an empty text, no language, and no model run) and decodes the rest
// in the model's 30 s windows, in order, their texts joined by a blank; a window without a letter or
// digit adds nothing, and a silent one after the first is not run. The language is the first
// window's.
Result<Transcript> transcribe(const std::shared_ptr<WhisperEngine>& engine, std::span<const float> samples,
                              const std::optional<std::string>& language);

// The model run proper over the first 30 s of the samples.
Result<Transcript> whisper_decode(WhisperEngine& engine, std::span<const float> samples,
                                  const std::optional<std::string>& language);

// The past map: decoder-with-past input names to the values earlier runs produced.
using PastMap = std::map<std::string, onnx::SharedValue>;

struct DecoderStep {
  std::vector<float> logits;  // the last position's
  PastMap past;
};

// One run of the first decoder on one to four prompt tokens (its lock held by the caller).
Result<DecoderStep> run_decoder(const onnx::SharedValue& encoder_output, const onnx::Session& decoder,
                                std::span<const TokenId> tokens);

// The softmax probability of `id` over every logit; 0 when `id` indexes none.
float no_speech_probability(std::span<const float> logits, TokenId id);

// Whether the detection logits say there is no speech: a probability above 0.6.
bool is_no_speech(std::span<const float> logits, TokenId no_speech_token);

std::optional<Language> find_language(std::span<const Language> languages, std::string_view code);

// The language whose token has the largest logit; ties go to the later entry (the higher id).
std::optional<Language> pick_language(std::span<const Language> languages, std::span<const float> logits);

// The allowed id with the largest logit, ties to the higher id: at step 0 every id below
// "<|endoftext|>" but 220, later every id up to it. None when no allowed id has a logit.
std::optional<TokenId> next_token(std::span<const float> logits, std::size_t step, TokenId end_of_text);

// "present…" outputs go back in as "past_key_values…".
std::string past_input_name(std::string_view output_name);

// The last position's logits of a "logits" output for a run over `positions` tokens; malformed
// logits fail with a ValueError that says how.
Result<std::vector<float>> last_logits(const onnx::Runtime& runtime, const OrtValue* logits,
                                       std::size_t positions);

}  // namespace talvoro::whisper
