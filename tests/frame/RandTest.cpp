/*
 * Pins the exact output of the random generator, since a changed draw would change whatever is
 * replayed from a seed. Tests that need a certain state start from SeedBefore, so that the first
 * draw lands on it, and those that use the shared instance reset it afterwards.
 */
#include <gtest/gtest.h>

#include "frame/Rand.h"

namespace {

// The seed whose next state is `target`: inverts seed * 1893 + 1395 (mod 2^32).
int32_t SeedBefore(uint32_t target) {
  uint32_t inv = 1893;  // Newton's iteration for the inverse of an odd number mod 2^32
  // An odd number is its own inverse mod 8, so 3 bits are right at the start and each pass doubles
  // them: 6, 12, 24, 48, past the 32 needed.
  for (int i = 0; i < 5; ++i) inv *= 2 - 1893 * inv;
  return int32_t((target - 1395u) * inv);
}

TEST(Rand, FirstDrawFromTheDefaultSeed) {
  Rand r(Rand::seedDefault);
  // 19349 is the new state 1268101964 divided by 65536, rounded down.
  EXPECT_EQ(r.i(), 19349);
  EXPECT_EQ(r.seed, 1268101964);
}

TEST(Rand, SharedInstanceStartsAtTheDefaultSeed) {
  Rand::ResetShared();
  EXPECT_EQ(Rand::sThis.seed, 91424613);
  EXPECT_EQ(Rand::I(), 19349);
  Rand::ResetShared();
}

TEST(Rand, StateWrapsAsSigned32Bits) {
  Rand r(-1);
  r.i();
  EXPECT_EQ(r.seed, int32_t(uint32_t(-1) * 1893u + 1395u));
  EXPECT_LT(r.seed, 0);
}

TEST(Rand, RangeOfOneStillAdvances) {
  Rand r(7);
  for (int k = 0; k < 10; ++k) {
    int32_t before = r.seed;
    EXPECT_EQ(r.i(5, 5), 5);
    // Holds for any seed: a state that maps to itself would need 1892 * seed, an even number, to
    // equal an odd one.
    EXPECT_NE(r.seed, before);
  }
}

TEST(Rand, RangeUsesBitsAboveTheLowByte) {
  struct Case {
    uint32_t state;
    int min, max, want;
  } cases[] = {
      {0x00000100u, 0, 1, 1},  // bit 8 set
      {0x000000ffu, 0, 1, 0},  // only low byte
      {0xffffffffu, 0, 9, int((0xffffffffu >> 8) % 10)},
      {0x12345678u, -3, 3, -3 + int((0x12345678u >> 8) % 7)},
  };
  for (auto& c : cases) {
    Rand r(SeedBefore(c.state));
    EXPECT_EQ(r.i(c.min, c.max), c.want) << std::hex << c.state;
  }
}

TEST(Rand, EmptyRangeGivesMinInsteadOfDividingByZero) {
  Rand r(3);
  EXPECT_EQ(r.i(4, 2), 4);
}

TEST(Rand, BoolIsBit16) {
  Rand::sThis.seed = SeedBefore(0x00010000u);
  EXPECT_EQ(Rand::Bool(), 1);
  Rand::sThis.seed = SeedBefore(0xfffeffffu);
  EXPECT_EQ(Rand::Bool(), 0);
  Rand::ResetShared();
}

// Both ends can be reached, so a caller that scales fu() to an index must allow for exactly 1.
TEST(Rand, UnitFloatEnds) {
  Rand lo(SeedBefore(0x0000ffffu));
  EXPECT_EQ(lo.fu(), 0.0f);
  Rand hi(SeedBefore(0xffff0000u));
  EXPECT_EQ(hi.fu(), 1.0f);
  Rand s(SeedBefore(0xffff0000u));
  EXPECT_EQ(s.fs(), 1.0f);
  Rand z(SeedBefore(0u));
  EXPECT_EQ(z.fs(), -1.0f);
}

TEST(Rand, SameSeedSameSequence) {
  Rand a(12345), b(12345);
  for (int k = 0; k < 1000; ++k) {
    ASSERT_EQ(a.i(), b.i());
    ASSERT_EQ(a.fu(), b.fu());
    ASSERT_EQ(a.i(-50, 50), b.i(-50, 50));
  }
}

}  // namespace
