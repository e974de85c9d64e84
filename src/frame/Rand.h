#pragma once
// The game's own random generator: a 32-bit linear congruential generator whose whole state is one
// integer, so devices that start from the same seed draw the same numbers.
#include <cstdint>

class Rand {
 public:
  static constexpr int32_t seedDefault = 91424613;

  explicit Rand(int32_t seed_) : seed(seed_) {}

  int32_t seed;

  // The shared instance (seeded with seedDefault at start; the match flows overwrite its seed).
  static Rand sThis;

  // Instance forms.
  int i() { return int(Next() >> 16); }
  int i(int min, int max);
  float fu() { return float(Next() >> 16) * kUnit; }
  float fs() { return fu() * 2.0f - 1.0f; }

  // Static forms on the shared instance.
  static int I() { return sThis.i(); }
  static int I(int min, int max) { return sThis.i(min, max); }
  static float FU() { return sThis.fu(); }
  static float FS() { return sThis.fs(); }
  static int Bool() { return I() & 1; }

  // Puts the shared instance back to its start-up seed (scene start and tests).
  static void ResetShared() { sThis.seed = seedDefault; }

 private:
  // The float with bits 0x37800080: 65535 of these are exactly 1.0.
  static constexpr float kUnit = 1.5259022e-5f;

  // Advances the state and returns it as unsigned.
  uint32_t Next() {
    seed = int32_t(uint32_t(seed) * 1893u + 1395u);
    return uint32_t(seed);
  }
  int32_t calc() { return int32_t(Next()); }
};
