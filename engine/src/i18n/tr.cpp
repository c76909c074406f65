/*
 * Looks a source text up in the English table when the language is "en" and then fills its
 * placeholders; for any other language the source itself is filled. Context lookups try a combined
 * key first and fall back to the plain text, and counted texts choose a form before the lookup.
 * The tr functions pass the process's language to the translate ones, which take it as an
 * argument.
 */
#include "i18n/tr.h"

#include "i18n/translation_table.h"
#include "i18n/ui_language.h"

namespace talvoro::i18n {

std::string fill_placeholders(std::string_view text, std::span<const TrArg> args) {
  if (args.empty()) return std::string(text);
  std::string out;
  out.reserve(text.size() + 16);
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t brace = text.find_first_of("{}", i);
    if (brace == std::string_view::npos) {
      out.append(text.substr(i));
      break;
    }
    out.append(text.substr(i, brace - i));
    const char c = text[brace];
    // {{v0}} gives {v0}: a doubled brace is consumed as a pair before a placeholder is looked for.
    if (brace + 1 < text.size() && text[brace + 1] == c) {
      out.push_back(c);
      i = brace + 2;
      continue;
    }
    // A lone closing brace, or an opening one with no end, is copied as it stands.
    const std::size_t close = c == '{' ? text.find('}', brace + 1) : std::string_view::npos;
    if (close == std::string_view::npos) {
      out.push_back(c);
      i = brace + 1;
      continue;
    }
    const std::string_view inner = text.substr(brace + 1, close - brace - 1);
    // From v1:.0f this keeps v1; with no colon, find gives npos and the whole inner text is the
    // name.
    const std::string_view name = inner.substr(0, inner.find(':'));
    const TrArg* match = nullptr;
    for (const auto& arg : args) {
      if (arg.name == name) {
        match = &arg;
        break;
      }
    }
    if (match) {
      out.append(match->value);
    } else {
      out.append(text.substr(brace, close - brace + 1));
    }
    // Continues after the placeholder in the source, so braces inside an inserted value are not
    // expanded.
    i = close + 1;
  }
  return out;
}

std::string translate(std::string_view language, std::string_view source, std::span<const TrArg> args) {
  std::string_view text = source;
  if (language == "en") {
    const auto& table = load_translation_table();
    if (auto it = table.find(source); it != table.end()) text = it->second;
  }
  return fill_placeholders(text, args);
}

std::string tr(std::string_view source, std::span<const TrArg> args) {
  return translate(ui_language(), source, args);
}

std::string tr(std::string_view source, std::initializer_list<TrArg> args) {
  // The explicit span picks the other overload; passing args on would call this one again.
  return tr(source, std::span<const TrArg>(args.begin(), args.size()));
}

std::string translate_in(std::string_view language, std::string_view context, std::string_view source,
                         std::span<const TrArg> args) {
  if (language == "en") {
    std::string key(context);
    key += '\x04';
    key += source;
    const auto& table = load_translation_table();
    if (auto it = table.find(key); it != table.end()) return fill_placeholders(it->second, args);
  }
  return translate(language, source, args);
}

std::string tr_in(std::string_view context, std::string_view source, std::initializer_list<TrArg> args) {
  return translate_in(ui_language(), context, source, std::span<const TrArg>(args.begin(), args.size()));
}

PluralForm russian_plural_form(std::uint64_t n) {
  const std::uint64_t tens = n % 100, ones = n % 10;
  // Must come before the tests on the last digit: 12 and 112 end in 2 but take Many, while 22
  // takes Few.
  if (tens >= 11 && tens <= 14) return PluralForm::Many;
  if (ones == 1) return PluralForm::One;
  if (ones >= 2 && ones <= 4) return PluralForm::Few;
  return PluralForm::Many;
}

std::string translate_count(std::string_view language, std::uint64_t count, const CountForms& forms,
                            std::span<const TrArg> args) {
  std::string_view source = forms.many;
  // The count only selects the form; to show it, the caller also passes it in args.
  if (language == "en") {
    if (count == 1) source = forms.one;
  } else {
    const PluralForm form = russian_plural_form(count);
    source = form == PluralForm::One ? forms.one : form == PluralForm::Few ? forms.few : forms.many;
  }
  return translate(language, source, args);
}

std::string tr_count(std::uint64_t count, const CountForms& forms, std::initializer_list<TrArg> args) {
  return translate_count(ui_language(), count, forms, std::span<const TrArg>(args.begin(), args.size()));
}

}  // namespace talvoro::i18n
