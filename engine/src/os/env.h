#pragma once
// Environment variables of the process, as UTF-8 text.

#include <optional>
#include <string>
#include <string_view>

namespace talvoro::os {

// The variable's value; none when it is not set or its value is not valid Unicode
// (GetEnvironmentVariableW on Windows). A variable set to the empty text gives "".
std::optional<std::string> env_var(std::string_view name);

// Sets the variable, or removes it for none (SetEnvironmentVariableW). False when the system refuses.
bool set_env_var(std::string_view name, const std::optional<std::string>& value);

// Sets or removes a variable for one scope and puts the old value back afterwards (tests).
class ScopedEnvVar {
 public:
  ScopedEnvVar(std::string name, std::optional<std::string> value);
  ~ScopedEnvVar();
  ScopedEnvVar(const ScopedEnvVar&) = delete;
  ScopedEnvVar& operator=(const ScopedEnvVar&) = delete;

 private:
  std::string name_;
  std::optional<std::string> previous_;
};

}  // namespace talvoro::os
