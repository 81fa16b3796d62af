#pragma once

#include <cstdlib>
#include <string>

namespace StartUp {

// The value of an environment variable, empty when it is unset. Start-up
// reads its environment before Qt's own functions can be used.
inline std::string environment(const char *name)
{
    const char *value = std::getenv(name);
    return value ? value : "";
}

} // namespace StartUp
