#pragma once
// The system's secure random source, for what must differ between devices and launches (identifiers,
// seeds). Game rules never draw from it during a play: they use Rand.
#include <cstddef>
#include <cstdint>

namespace SystemRandom {

// Fills `size` bytes. Throws std::runtime_error when the system gives no random bytes.
void Fill(void* bytes, size_t size);
uint32_t UInt32();

}  // namespace SystemRandom
