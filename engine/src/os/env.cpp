#include "os/env.h"

namespace talvoro::os {

ScopedEnvVar::ScopedEnvVar(std::string name, std::optional<std::string> value)
    : name_(std::move(name)), previous_(env_var(name_)) {
  set_env_var(name_, value);
}

ScopedEnvVar::~ScopedEnvVar() {
  set_env_var(name_, previous_);
}

}  // namespace talvoro::os
