#pragma once
// The built-in English texts of the interface, keyed by the Russian text the program writes.

#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace talvoro::i18n {

// A JSON object: one member per text, the Russian text as the name and the English text as the value.
extern const std::string_view kTranslationTableJson;

// Looked up by a string_view without building a key string.
struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};
using TranslationTable = std::unordered_map<std::string, std::string, TextHash, std::equal_to<>>;

// Parses a table in the form above; a later duplicate wins, and anything unparsable gives an empty
// table (every text then stays Russian).
TranslationTable parse_translation_table(std::string_view json);

// The built-in table, parsed on the first call; later calls share it without locking.
const TranslationTable& load_translation_table();

}  // namespace talvoro::i18n
