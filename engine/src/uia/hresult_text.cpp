#include "uia/hresult_text.h"

#include <fmt/format.h>

namespace talvoro::uia {

std::string hresult_text(const os::uia::ComStatus& status) {
  std::string message = status.message;
  while (!message.empty() && (message.back() == ' ' || message.back() == '\t' || message.back() == '\r' ||
                              message.back() == '\n' || message.back() == '\v' || message.back() == '\f'))
    message.pop_back();
  std::string code = fmt::format("0x{:08X}", static_cast<std::uint32_t>(status.hr));
  if (message.empty()) return "UIA: " + code;
  return fmt::format("UIA: {} ({})", message, code);
}

}  // namespace talvoro::uia
