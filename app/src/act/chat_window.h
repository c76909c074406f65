#pragma once
// Putting text into an AI client's chat window and sending it, and giving its input field the
// focus: two one-shot jobs on the "uia" thread, answered on their callers' reply channels.

#include <string>
#include <vector>

#include <tl/expected.hpp>

#include "os/windows.h"
#include "uia/channel.h"
#include "uia/worker.h"

namespace talvoro::act {

// The send button names the voice delivery passes, in order.
extern const std::vector<std::string> kChatSendButtonNames;

struct ChatSendReply {
  std::string status;  // "" (nothing put in), "inserted" or "sent"
  std::string note;    // why it was not sent, when it was not
  bool operator==(const ChatSendReply&) const = default;
};
// The failure is the text of a failed SetValue.
using ChatSendAnswer = tl::expected<ChatSendReply, std::string>;

// The field with the focus, else the lowest on screen, else the widest of the window's edits at
// least 200 px wide that take a value; the text is put behind what it holds, and with
// `press_send` the first enabled send button that can be invoked is pressed and the field watched
// until it empties. Runs on the "uia" thread.
ChatSendAnswer chat_send(uia::UiaContext& context, os::WindowHandle window, const std::string& text,
                         const std::vector<std::string>& button_names, bool press_send);

// Gives the chat input field the focus (an edit of the window's process that has it already is
// left as it is): its name, "поле ввода" for a field without one, empty when there is none.
std::string chat_focus(uia::UiaContext& context, os::WindowHandle window);

uia::UiaJob chat_send_job(os::WindowHandle window, std::string text, std::vector<std::string> button_names,
                          bool press_send, uia::ReplySender<ChatSendAnswer> reply);
uia::UiaJob chat_focus_job(os::WindowHandle window, uia::ReplySender<std::string> reply);

}  // namespace talvoro::act
