// Fuzz target: any bytes through the protocol decoder. A packet that decodes must re-encode to a canonical
// form that decodes again to the same bytes; nothing may crash, hang or read out of bounds.
#include <cstdint>
#include <cstdlib>

#include "platform/net/Protocol.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  net::ReadLimits limits{256, 256};
  auto once = net::Reencode(data, size, limits);
  if (!once) return 0;
  auto twice = net::Reencode(once->data(), once->size(), limits);
  if (!twice || *twice != *once) std::abort();
  return 0;
}
