/*
 * Pins down the edge cases of the math helpers: reversed bounds, NaN, signed zero, truncation,
 * angle wrapping, zero-length vectors and Hermite curves. The helpers keep no state between calls
 * here, so each test just compares results with values worked out by hand.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "frame/ExMath.h"

using engine::Vector2;
using engine::Vector3;

namespace {

// With reversed bounds the lower one is tested first: 3 is below 5 and gives 5, while 7 passes
// that test, exceeds 1 and gives 1.
TEST(ExMath, ClampTable) {
  struct Case {
    int a, min, max, want;
  } cases[] = {{3, 0, 5, 3}, {-1, 0, 5, 0}, {9, 0, 5, 5}, {0, 0, 5, 0}, {5, 0, 5, 5}, {3, 5, 1, 5}, {7, 5, 1, 1}};
  for (auto& c : cases) EXPECT_EQ(ExMath::Clamp(c.a, c.min, c.max), c.want) << c.a << " " << c.min << " " << c.max;
  EXPECT_EQ(ExMath::Clamp(2.5f, 0.0f, 1.0f), 1.0f);
  EXPECT_EQ(ExMath::ClampMax(7, 5), 5);
  EXPECT_EQ(ExMath::ClampMax(3, 5), 3);
  EXPECT_EQ(ExMath::ClampMin(3, 5), 5);
  EXPECT_EQ(ExMath::ClampMin(7, 5), 7);
}

// Ordinary comparisons with NaN are false and would let it through a clamp. Here it counts as too
// small, so a lower bound replaces it, but an upper bound alone leaves it NaN.
TEST(ExMath, NaNComparesBelowEveryNumber) {
  float nan = std::numeric_limits<float>::quiet_NaN();
  EXPECT_EQ(ExMath::Clamp(nan, -1.0f, 1.0f), -1.0f);
  EXPECT_TRUE(std::isnan(ExMath::ClampMax(nan, 1.0f)));
  EXPECT_EQ(ExMath::ClampMin(nan, -1.0f), -1.0f);
}

// Sign never returns 0, so it can be used as a factor without wiping out a value.
TEST(ExMath, SignOfZeroIsPositive) {
  EXPECT_EQ(ExMath::Sign(0.0f), 1.0f);
  EXPECT_EQ(ExMath::Sign(-0.0f), 1.0f);
  EXPECT_EQ(ExMath::Sign(-0.5f), -1.0f);
  EXPECT_EQ(ExMath::Sqr(-3.0f), 9.0f);
  EXPECT_EQ(ExMath::Abs(-2.5f), 2.5f);
}

TEST(ExMath, MillisecondsTruncate) {
  EXPECT_EQ(ExMath::sec2ms(1.2345f), 1234);
  // -1.9 ms is cut towards zero to -1; rounding down would give -2.
  EXPECT_EQ(ExMath::sec2ms(-0.0019f), -1);
  EXPECT_FLOAT_EQ(ExMath::ms2sec(1500), 1.5f);
}

TEST(ExMath, Angle16) {
  EXPECT_EQ(ExMath::Angle16(3.1415927f), 32767);  // 32767.5 truncates, does not wrap
  EXPECT_EQ(ExMath::Angle16(-3.1415927f), -32767);
  EXPECT_EQ(ExMath::Angle16(0.0f), 0);
  // Past pi the low 16 bits wrap to negative angles.
  EXPECT_EQ(ExMath::Angle16(4.0f), int16_t(uint16_t(int(4.0f * 10430.219f))));
  // 4.0 scales to 41720, which is above 32767 and reads as 41720 - 65536 = -23816 in 16 bits.
  EXPECT_LT(ExMath::Angle16(4.0f), 0);
  EXPECT_FLOAT_EQ(ExMath::Radian(16384), 16384 * 9.5876727e-5f);
  // A difference of almost a whole turn folds to a small negative angle.
  EXPECT_NEAR(ExMath::DeltaRadian(2 * 3.1415927f - 0.1f), -0.1f, 0.001f);
}

// The result is one over the length, 1 / 5 for (3, 4). A zero vector gives 0 instead of infinity,
// so multiplying by it leaves the vector zero.
TEST(ExMath, NormalizerOfZeroIsZero) {
  EXPECT_EQ(ExMath::Normalizer(Vector2{0, 0}), 0.0f);
  EXPECT_EQ(ExMath::Normalizer(Vector3{0, 0, 0}), 0.0f);
  EXPECT_FLOAT_EQ(ExMath::Normalizer(Vector2{3, 4}), 0.2f);
  EXPECT_FLOAT_EQ(ExMath::Normalizer(Vector3{0, 0, 2}), 0.5f);
}

TEST(ExMath, HermiteEndsAndTangents) {
  Vector3 p0{0, 0, 0}, p1{10, 0, 0}, v0{0, 30, 0}, v1{0, -30, 0};
  EXPECT_EQ(ExMath::Hermite(p0, p1, v0, v1, 0.0f), p0);
  EXPECT_EQ(ExMath::Hermite(p0, p1, v0, v1, 1.0f), p1);
  Vector3 mid = ExMath::Hermite(p0, p1, v0, v1, 0.5f);
  EXPECT_FLOAT_EQ(mid.x, 5.0f);
  // Halfway, the tangents weigh 0.125 and -0.125; the second one points down, so both terms add up
  // to 7.5.
  EXPECT_FLOAT_EQ(mid.y, 30 * 0.125f + 30 * 0.125f);
  Vector2 m2 = ExMath::Hermite(Vector2{0, 0}, Vector2{10, 0}, Vector2{0, 30}, Vector2{0, -30}, 0.5f);
  EXPECT_FLOAT_EQ(m2.y, mid.y);
}

TEST(ExMath, HermiteLengthIsSixChords) {
  // A straight curve with matching tangents is its own chord length.
  EXPECT_NEAR(ExMath::HermiteLength({0, 0, 0}, {12, 0, 0}, {12, 0, 0}, {12, 0, 0}), 12.0f, 1e-4f);
  // A bowed curve is longer than its chord but no longer than the control polygon.
  float bowed = ExMath::HermiteLength({0, 0, 0}, {10, 0, 0}, {0, 30, 0}, {0, -30, 0});
  // The tangents put the control points 10 units above the ends, so the polygon is 10 + 10 + 10 =
  // 30 long, and chords along the curve cannot exceed that.
  EXPECT_GT(bowed, 10.0f);
  EXPECT_LT(bowed, 10.0f + 2 * 30.0f / 3.0f);
}

}  // namespace
