#pragma once
// The texts of the Connection page that hold the access key: its masked preview, and the prompt a
// user sends to any AI client so that it connects itself (or says how).

#include <string>
#include <string_view>

namespace talvoro::clients {

// The key the Connection page stands for: the render modes' demo key, never the server's, while
// the render demo is on; the access key otherwise.
std::string shown_key();

// "Bearer " + the key's first 4 characters + "…" + its last 4.
std::string masked_key_preview();

// The connect prompt in the interface language, with the endpoint, the key and this program's path.
std::string connect_prompt_text();

// The prompt as the Connection page draws it: the masked preview in place of the key, so that a
// shared screen or a screenshot never shows the key.
std::string masked_connect_prompt_text();

// The same in a given language ("ru" or "en").
std::string connect_prompt_text_in(std::string_view language);

// The prompt's template as stored, before translation and filling.
std::string_view connect_prompt_template();

}  // namespace talvoro::clients
