#include <nlohmann/json.hpp>

#include "i18n/translation_table.h"

namespace talvoro::i18n {

TranslationTable parse_translation_table(std::string_view json) {
  // The parser assigns a repeated member over the earlier one, so the later value wins.
  const auto doc = nlohmann::json::parse(json, nullptr, /*allow_exceptions=*/false);
  if (!doc.is_object()) return {};
  TranslationTable table;
  table.reserve(doc.size());
  for (const auto& [name, value] : doc.items()) {
    if (value.is_string()) table.emplace(name, value.get<std::string>());
  }
  return table;
}

const TranslationTable& load_translation_table() {
  static const TranslationTable& table =
      *new TranslationTable(parse_translation_table(kTranslationTableJson));
  return table;
}

}  // namespace talvoro::i18n
