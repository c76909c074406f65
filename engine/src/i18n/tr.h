#pragma once
// Interface texts: written in Russian in the program, shown through tr in the interface language.

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

namespace talvoro::i18n {

// One value for a placeholder: the name without braces or format description ("v1" for {v1:.0f}).
// The value is the text to insert, already formatted by the caller.
struct TrArg {
  std::string_view name;
  std::string_view value;
};

// The text in the interface language with its placeholders filled. An unknown text stays Russian.
std::string tr(std::string_view source, std::initializer_list<TrArg> args = {});
std::string tr(std::string_view source, std::span<const TrArg> args);

// tr for a given language ("ru" or "en") instead of the process's one.
std::string translate(std::string_view language, std::string_view source, std::span<const TrArg> args);

// tr of a text that reads otherwise in English where it stands: the table's row for the context,
// a byte 0x04 and the text (as gettext writes a context); without such a row, tr of the text.
std::string tr_in(std::string_view context, std::string_view source, std::initializer_list<TrArg> args = {});
std::string translate_in(std::string_view language, std::string_view context, std::string_view source,
                         std::span<const TrArg> args);

// The three Russian forms of a text around a count: for 1, 21, 101 … ("{v0} элемент"), for 2 to 4,
// 22 to 24 … ("{v0} элемента"), and for the rest, 11 to 14 among them ("{v0} элементов").
struct CountForms {
  std::string_view one;
  std::string_view few;
  std::string_view many;
};
enum class PluralForm : std::uint8_t { One, Few, Many };
PluralForm russian_plural_form(std::uint64_t count);

// The form the count takes, through tr: in Russian by the rule above, in English the first form's
// row for 1 and the last one's for any other count.
std::string tr_count(std::uint64_t count, const CountForms& forms, std::initializer_list<TrArg> args = {});
std::string translate_count(std::string_view language, std::uint64_t count, const CountForms& forms,
                            std::span<const TrArg> args);

// Fills {name} and {name:format} placeholders from `args`; {{ and }} become single braces. A
// placeholder nobody names stays as written. With no arguments the text is returned unchanged.
std::string fill_placeholders(std::string_view text, std::span<const TrArg> args);

}  // namespace talvoro::i18n
