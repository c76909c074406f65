#include "whisper/decode.h"

#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "base/unicode.h"
#include "base/utf.h"
#include "whisper/features.h"
#include "whisper/float_order.h"
#include "whisper/tokens.h"

namespace talvoro::whisper {

namespace {

constexpr const char* kStart = "<|startoftranscript|>";
constexpr const char* kEndOfText = "<|endoftext|>";
constexpr const char* kTranscribe = "<|transcribe|>";
constexpr const char* kNoTimestamps = "<|notimestamps|>";
constexpr const char* kNoSpeech = "<|nospeech|>";
constexpr const char* kLogits = "logits";
constexpr const char* kPresent = "present";

bool has_alphanumeric(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    const char32_t cp = next_code_point(text, pos);
    if (is_alphabetic(cp) || is_numeric(cp)) return true;
  }
  return false;
}

// Runs `body` on the session under its lock; a body that throws leaves the session poisoned.
template <typename Body>
auto with_session(GuardedSession& guarded, Body body) -> decltype(body(guarded.session)) {
  std::lock_guard lock(guarded.lock);
  if (guarded.poisoned) return fail(Error::runtime("whisper: poisoned"));
  try {
    return body(guarded.session);
  } catch (...) {
    guarded.poisoned = true;
    return fail(Error::runtime("whisper: poisoned"));
  }
}

struct Specials {
  TokenId start = 0, end_of_text = 0, transcribe = 0, no_timestamps = 0, no_speech = 0;
};

Result<Specials> look_up_specials(const std::map<std::string, TokenId>& special) {
  Specials s;
  for (auto [text, into] : {std::pair{kStart, &s.start}, std::pair{kEndOfText, &s.end_of_text},
                            std::pair{kTranscribe, &s.transcribe}, std::pair{kNoTimestamps, &s.no_timestamps},
                            std::pair{kNoSpeech, &s.no_speech}}) {
    Result<TokenId> id = token_id(special, text);
    if (!id) return fail(id.error());
    *into = *id;
  }
  return s;
}

Result<std::vector<float>> logits_of(const onnx::Session& session, std::span<const std::string> output_names,
                                     std::span<const onnx::SharedValue> outputs, std::size_t positions) {
  for (std::size_t i = 0; i < output_names.size(); ++i) {
    if (output_names[i] == kLogits) return last_logits(*session.runtime, outputs[i].get(), positions);
  }
  return fail(Error::value("whisper: the decoder gave no logits"));
}

// The run's outputs to ask for: the logits and every "present" value.
std::vector<std::string> wanted_outputs(const onnx::Session& session) {
  std::vector<std::string> names = onnx::names_with_prefix(session.output_names, kPresent);
  for (const std::string& name : session.output_names) {
    if (name == kLogits) names.insert(names.begin(), name);
  }
  return names;
}

void keep_present(std::span<const std::string> names, std::span<const onnx::SharedValue> outputs,
                  PastMap& past) {
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i].starts_with(kPresent)) past[past_input_name(names[i])] = outputs[i];
  }
}

}  // namespace

Result<std::vector<float>> last_logits(const onnx::Runtime& runtime, const OrtValue* logits,
                                       std::size_t positions) {
  Result<onnx::FloatView> view = onnx::read_floats(runtime, logits);
  if (!view) return fail(view.error());
  if (view->shape.size() < 3) {
    return fail(
        Error::value(fmt::format("whisper: logits have {} dimensions, 3 expected", view->shape.size())));
  }
  const auto vocabulary = static_cast<std::size_t>(std::max<std::int64_t>(view->shape[2], 0));
  const std::size_t expected = positions * vocabulary;
  if (view->values.size() < expected) {
    return fail(Error::value(
        fmt::format("whisper: logits hold {} values, {} expected", view->values.size(), expected)));
  }
  const std::span<const float> last = view->values.subspan((positions - 1) * vocabulary, vocabulary);
  return std::vector<float>(last.begin(), last.end());
}

std::string past_input_name(std::string_view output_name) {
  static constexpr std::string_view kPast = "past_key_values";
  std::string name;
  std::size_t pos = 0;
  while (true) {
    const std::size_t at = output_name.find(kPresent, pos);
    if (at == std::string_view::npos) break;
    name.append(output_name.substr(pos, at - pos));
    name.append(kPast);
    pos = at + std::string_view(kPresent).size();
  }
  name.append(output_name.substr(pos));
  return name;
}

float no_speech_probability(std::span<const float> logits, TokenId id) {
  float m = std::numeric_limits<float>::lowest();
  for (float x : logits) {
    if (x > m) m = x;
  }
  float sum = 0.0f;
  for (float x : logits) sum += std::exp(x - m);
  if (id >= logits.size()) return 0.0f;
  return std::exp(logits[id] - m) / sum;
}

bool is_no_speech(std::span<const float> logits, TokenId no_speech_token) {
  return no_speech_probability(logits, no_speech_token) > kNoSpeechThreshold;
}

std::optional<Language> find_language(std::span<const Language> languages, std::string_view code) {
  for (const Language& l : languages) {
    if (l.code == code) return l;
  }
  return std::nullopt;
}

std::optional<Language> pick_language(std::span<const Language> languages, std::span<const float> logits) {
  std::optional<Language> best;
  float best_logit = 0.0f;
  for (const Language& l : languages) {
    const float v = l.token < logits.size() ? logits[l.token] : std::numeric_limits<float>::quiet_NaN();
    if (!best || total_order_key(v) >= total_order_key(best_logit)) {
      best = l;
      best_logit = v;
    }
  }
  return best;
}

std::optional<TokenId> next_token(std::span<const float> logits, std::size_t step, TokenId end_of_text) {
  const std::size_t limit =
      std::min<std::size_t>(logits.size(), step == 0 ? end_of_text : std::size_t{end_of_text} + 1);
  std::optional<TokenId> best;
  for (std::size_t id = 0; id < limit; ++id) {
    if (step == 0 && id == kLoneSpaceToken) continue;
    if (!best || total_order_key(logits[id]) >= total_order_key(logits[*best]))
      best = static_cast<TokenId>(id);
  }
  return best;
}

Result<DecoderStep> run_decoder(const onnx::SharedValue& encoder_output, const onnx::Session& decoder,
                                std::span<const TokenId> tokens) {
  const std::vector<std::int64_t> ids(tokens.begin(), tokens.end());
  const std::int64_t shape[] = {1, static_cast<std::int64_t>(ids.size())};
  Result<onnx::SharedValue> input_ids = onnx::int64_tensor(*decoder.runtime, shape, ids);
  if (!input_ids) return fail(input_ids.error());
  const onnx::NamedValue inputs[] = {{"input_ids", *input_ids}, {"encoder_hidden_states", encoder_output}};
  const std::vector<std::string> names = wanted_outputs(decoder);
  Result<std::vector<onnx::SharedValue>> outputs = onnx::run(decoder, inputs, names);
  if (!outputs) return fail(outputs.error());
  DecoderStep step;
  Result<std::vector<float>> logits = logits_of(decoder, names, *outputs, ids.size());
  if (!logits) return fail(logits.error());
  step.logits = std::move(*logits);
  keep_present(names, *outputs, step.past);
  return step;
}

Result<Transcript> whisper_decode(WhisperEngine& engine, std::span<const float> samples,
                                  const std::optional<std::string>& language) {
  Result<onnx::SharedValue> features;
  {
    // The matrix is freed once the tensor holds its copy, before the encoder runs.
    const std::vector<float> values = log_mel_features(samples);
    const std::int64_t shape[] = {1, static_cast<std::int64_t>(kMelBands),
                                  static_cast<std::int64_t>(kFrames)};
    features = onnx::float_tensor(*engine.encoder.session.runtime, shape, values);
  }
  if (!features) return fail(features.error());
  Result<onnx::SharedValue> encoder_output =
      with_session(engine.encoder, [&](const onnx::Session& encoder) -> Result<onnx::SharedValue> {
        bool has_output = false;
        for (const std::string& name : encoder.output_names)
          has_output = has_output || name == "last_hidden_state";
        if (!has_output) return fail(Error::runtime("whisper: no encoder output"));
        const onnx::NamedValue inputs[] = {{"input_features", *features}};
        const std::string outputs[] = {"last_hidden_state"};
        Result<std::vector<onnx::SharedValue>> ran = onnx::run(encoder, inputs, outputs);
        if (!ran) return fail(ran.error());
        return ran->front();
      });
  if (!encoder_output) return fail(encoder_output.error());

  Result<Specials> specials = look_up_specials(engine.special_tokens);
  if (!specials) return fail(specials.error());
  const Specials s = *specials;

  struct Prompted {
    std::optional<Language> language;  // none: no speech
    DecoderStep step;
  };
  Result<Prompted> prompted =
      with_session(engine.decoder, [&](const onnx::Session& decoder) -> Result<Prompted> {
        const TokenId detection_prompt[] = {s.start};
        Result<DecoderStep> detection = run_decoder(*encoder_output, decoder, detection_prompt);
        if (!detection) return fail(detection.error());
        if (is_no_speech(detection->logits, s.no_speech)) return Prompted{};
        std::optional<Language> chosen = language ? find_language(engine.languages, *language) : std::nullopt;
        if (!chosen) {
          if (engine.languages.empty()) return fail(Error::value("whisper: no languages"));
          for (const Language& l : engine.languages) {
            if (l.token >= detection->logits.size()) {
              return fail(
                  Error::value(fmt::format("whisper: language token {} is outside the logits", l.token)));
            }
          }
          chosen = pick_language(engine.languages, detection->logits);
        }
        const TokenId prompt[] = {s.start, chosen->token, s.transcribe, s.no_timestamps};
        Result<DecoderStep> first = run_decoder(*encoder_output, decoder, prompt);
        if (!first) return fail(first.error());
        return Prompted{chosen, std::move(*first)};
      });
  if (!prompted) return fail(prompted.error());
  if (!prompted->language) return Transcript{};

  Result<std::vector<TokenId>> tokens = with_session(
      engine.decoder_with_past, [&](const onnx::Session& session) -> Result<std::vector<TokenId>> {
        std::vector<TokenId> produced;
        std::vector<float> logits = std::move(prompted->step.logits);
        PastMap past = std::move(prompted->step.past);
        const std::vector<std::string> names = wanted_outputs(session);
        std::vector<onnx::NamedValue> inputs;
        for (std::size_t step = 0; produced.size() < kMaxTokens; ++step) {
          const std::optional<TokenId> token = next_token(logits, step, s.end_of_text);
          if (!token || *token == s.end_of_text) break;
          produced.push_back(*token);
          if (produced.size() >= kRepeatMinTokens && std::all_of(produced.end() - kRepeatRun, produced.end(),
                                                                 [&](TokenId t) { return t == *token; })) {
            break;
          }
          if (produced.size() == kMaxTokens) break;
          const std::int64_t id = *token;
          const std::int64_t shape[] = {1, 1};
          Result<onnx::SharedValue> input_ids =
              onnx::int64_tensor(*session.runtime, shape, std::span(&id, 1));
          if (!input_ids) return fail(input_ids.error());
          inputs.clear();
          inputs.push_back({"input_ids", *input_ids});
          for (const auto& [name, value] : past) inputs.push_back({name, value});
          Result<std::vector<onnx::SharedValue>> outputs = onnx::run(session, inputs, names);
          if (!outputs) return fail(outputs.error());
          Result<std::vector<float>> next = logits_of(session, names, *outputs, 1);
          if (!next) return fail(next.error());
          logits = std::move(*next);
          keep_present(names, *outputs, past);
        }
        return produced;
      });
  if (!tokens) return fail(tokens.error());
  return Transcript{decode_tokens(engine.token_bytes, *tokens), prompted->language->code};
}

namespace {

// Where the window that begins at `start` ends.
std::size_t window_end(std::span<const float> speech, std::size_t start) {
  if (speech.size() - start <= kWindowSamples) return speech.size();
  // A cut in the middle of a word loses it in both windows: cut at the quietest moment of the
  // window's last seconds instead.
  constexpr std::size_t kFrame = 320;         // 20 ms
  constexpr std::size_t kSearch = 2 * 16000;  // the last 2 s
  std::size_t best = start + kWindowSamples;
  float quietest = std::numeric_limits<float>::infinity();
  for (std::size_t at = start + kWindowSamples - kSearch; at + kFrame <= start + kWindowSamples;
       at += kFrame) {
    float energy = 0.0f;
    for (std::size_t i = at; i < at + kFrame; ++i) energy += speech[i] * speech[i];
    if (energy < quietest) {
      quietest = energy;
      best = at + kFrame / 2;
    }
  }
  return best;
}

}  // namespace

Result<Transcript> transcribe(const std::shared_ptr<WhisperEngine>& engine, std::span<const float> samples,
                              const std::optional<std::string>& language) {
  const std::optional<SpeechRange> kept = trim_silence(samples);
  if (!kept) return Transcript{};
  const std::span<const float> speech = samples.subspan(kept->start, kept->end - kept->start);
  // The model hears 30 s at a time: a longer recording is decoded window by window, in order.
  Transcript whole;
  for (std::size_t start = 0; start < speech.size();) {
    const std::size_t end = window_end(speech, start);
    const std::span<const float> window = speech.subspan(start, end - start);
    start = end;
    if (whole.language && !trim_silence(window)) continue;
    Result<Transcript> decoded = whisper_decode(*engine, window, language);
    if (!decoded) return decoded;
    if (!whole.language) whole.language = decoded->language;
    if (!has_alphanumeric(decoded->text)) continue;
    whole.text += (whole.text.empty() ? "" : " ") + decoded->text;
  }
  return whole;
}

}  // namespace talvoro::whisper
