#include "frame/Rand.h"

Rand Rand::sThis(Rand::seedDefault);

int Rand::i(int min, int max) {
  int64_t span = int64_t(max) - int64_t(min) + 1;
  uint32_t u = Next();
  // An empty range (max below min) would divide by zero: it yields min.
  if (span <= 0) return min;
  return int(int64_t(min) + int64_t(u >> 8) % span);
}
