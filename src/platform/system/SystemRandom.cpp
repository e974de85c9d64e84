/*
 * Fills buffers and 32-bit numbers from the kernel's getrandom, throwing when it fails.
 */
#include "platform/SystemRandom.h"

#include <sys/random.h>

#include <cerrno>
#include <stdexcept>

namespace SystemRandom {

void Fill(void* bytes, size_t size) {
  auto* out = static_cast<unsigned char*>(bytes);
  size_t got = 0;
  while (got < size) {
    // A call may return fewer bytes than asked, so each pass requests only the rest.
    ssize_t n = getrandom(out + got, size - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error("the system gives no random bytes");
    }
    got += size_t(n);
  }
}

uint32_t UInt32() {
  uint32_t v = 0;
  Fill(&v, sizeof v);
  return v;
}

}  // namespace SystemRandom
