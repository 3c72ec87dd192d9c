#pragma once

#include <optional>

namespace velmora {

// A 1/0 override from the environment: true for "1", false for "0" (spaces around allowed), nothing when the
// variable is unset or holds anything else, so the usual source decides.
std::optional<bool> environmentFlag(const char* name);

} // namespace velmora
