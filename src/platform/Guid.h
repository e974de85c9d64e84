#pragma once
// Globally unique identifiers.
#include <string>

namespace Guid {

// A random (version 4) GUID as 32 lowercase hexadecimal digits without hyphens, from the system's secure
// random source. Throws std::runtime_error when the system gives no random bytes.
std::string NewHex();

}  // namespace Guid
