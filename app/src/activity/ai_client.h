#pragma once
// The AI chat window that a voice command goes to when it names no application.

#include <optional>

#include "os/windows.h"

namespace talvoro::activity {

// The agent's window while it works (or the window of the client that called last), else the AI
// chat in front, else the `voice_target` application, else the remembered chat windows, else the
// first AI chat window on screen. Reads the presence record, which exists only while the pill runs.
std::optional<os::WindowHandle> ai_client_in_front();

}  // namespace talvoro::activity
