#pragma once
// serve_mcp: the server from bind to graceful end, and its thread body for the window application.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "main/http_server.h"
#include "main/runtime.h"

namespace talvoro::mcp {

// How long binding is tried again once the holder of the port was asked to give it up, and how
// often.
inline constexpr std::chrono::seconds kPortHandoverLimit{10};
inline constexpr std::chrono::milliseconds kPortHandoverPoll{100};
// How long the window application waits before it tries again a port it could not bind.
inline constexpr std::chrono::seconds kRebindPause{3};

// What a way of running adds around the server.
struct ServeOptions {
  // Asked once when the port is in use: true when its holder was asked to give it up, so that
  // binding is tried again for a while.
  std::function<bool()> ask_holder_to_leave;
  // Once the server listens, with what ends it gracefully, callable from any thread.
  std::function<void(std::function<void()> end)> serving;
};

// Binds, writes the start line, serves until Ctrl+C or `end`, then ends gracefully. What went
// wrong when the server could not start.
std::optional<BindFailure> serve_mcp(Runtime& runtime, std::uint16_t port, ServerSetup setup,
                                     ServeOptions options = {});

// Body of the thread "mcp" of the window application: takes the port over from a headless copy of
// this install that holds it, and keeps `server_state` up to date. A port it cannot bind is tried
// again every kRebindPause (a headless copy that appeared meanwhile is asked to leave again) for as
// long as `try_again`, asked after each failure, says so.
void mcp_thread_main(std::uint16_t port, const ServerSetup& setup, const std::function<bool()>& try_again);

}  // namespace talvoro::mcp
