#pragma once
// Interface texts: written in Russian in the program, shown through tr in the interface language.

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

// Fills {name} and {name:format} placeholders from `args`; {{ and }} become single braces. A
// placeholder nobody names stays as written. With no arguments the text is returned unchanged.
std::string fill_placeholders(std::string_view text, std::span<const TrArg> args);

}  // namespace talvoro::i18n
