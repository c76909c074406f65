#pragma once
// The texts of the Connection page that hold the access key: its masked preview, and the prompt a
// user sends to any AI client so that it connects itself (or says how).

#include <string>
#include <string_view>

namespace talvoro::clients {

// "Bearer " + the key's first 4 characters + "…" + its last 4.
std::string masked_key_preview();

// The connect prompt in the interface language, with the endpoint, the key and this program's path.
std::string connect_prompt_text();

// The same in a given language ("ru" or "en").
std::string connect_prompt_text_in(std::string_view language);

// The prompt's template as stored, before translation and filling.
std::string_view connect_prompt_template();

}  // namespace talvoro::clients
