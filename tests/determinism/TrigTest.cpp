// The game's trigonometry gives recorded bits: every 16-bit angle, the angles effects draw, whole degrees of the
// transforms and a sample of atan2 arguments hash to the values recorded when the routines were written. The
// same test runs in the g++ build and in the clang + libc++ build, so both give the same bits; where the
// machine has a long double wider than double, each result is also checked to be the float nearest the true
// value.
//
// A change that moves these hashes changes how every device plays: it must be deliberate, and the new hashes
// recorded here with the reason.
#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <limits>
#include <string>

#include "frame/ExMath.h"
#include "frame/Rand.h"

namespace {

constexpr bool kWideLongDouble = LDBL_MANT_DIG >= 64;

uint32_t Bits(float f) { return std::bit_cast<uint32_t>(f); }

// 64-bit FNV-1a over float bit patterns.
struct Fnv {
  uint64_t h = 0xcbf29ce484222325ull;
  void Add(uint32_t v) {
    for (int i = 0; i < 4; ++i) {
      h ^= (v >> (8 * i)) & 0xff;
      h *= 0x100000001b3ull;
    }
  }
};

// f is the float nearest the true value ref (ties either way).
bool Nearest(float f, long double ref) {
  const long double e = std::fabs(ref - f);
  return e <= std::fabs(ref - std::nextafter(f, INFINITY)) && e <= std::fabs(ref - std::nextafter(f, -INFINITY));
}

std::string Hex(uint64_t h) {
  char b[24];
  std::snprintf(b, sizeof b, "0x%016llxull", static_cast<unsigned long long>(h));
  return b;
}

// The arguments the game gives sine and cosine, each family over all its values.
struct Family {
  const char* what;
  int count;
  std::function<float(int)> argument;
  uint64_t sinHash, cosHash;
};

// The angles at which held items circle their runner (an apple, a berry, a candy, a red pill, a weapon).
constexpr float kOrbitAngles[] = {0.7853982f, 0.2617994f, 1.3089969f, 1.0471976f, -1.0471976f};

// The i-th angle of all the coin rings in turn: coin k of a ring of n is at k / n of a turn.
float CoinRingAngle(int i) {
  int n = 1;
  while (i >= n) i -= n++;
  return float(i) / float(n) * 6.2831855f;
}

TEST(Trig, SineAndCosineGiveTheRecordedBitsOnEveryArgumentTheGameUses) {
  const Family families[] = {
      {"every 16-bit angle", 65536, [](int i) { return ExMath::Radian(i - 32768); }, 0x349f8669e3771959ull,
       0x552d3ba86ea496c1ull},
      {"every effect angle (a signed unit draw times pi)", 65536,
       [](int i) { return (float(i) * 1.5259022e-5f * 2.0f - 1.0f) * 3.14159265f; }, 0x2bc7283fe73e00f2ull,
       0x47117859a32595fcull},
      {"the dropped-coin rings of 1 to 20 coins", 210, [](int i) { return CoinRingAngle(i); }, 0xb28ecc343eb42de8ull,
       0x17cd5ec56f2a8368ull},
      {"the jump box's pulse over one second", 60,
       [](int i) { return float(i % 60) / 60.0f * 2 * 3.14159265f; }, 0xbb0dd4f0f997b80aull,
       0x1f79cd18a6f42eabull},
      {"the held items' orbit angles", 5,
       [](int i) { return kOrbitAngles[i]; }, 0xf8e812feb7103f75ull, 0xf0a9d5c1df88f178ull},
      {"whole degrees of ten turns either way", 7201,
       [](int i) { return float(i - 3600) * (3.14159265358979f / 180.0f); }, 0xdf4b79f2560b4345ull,
       0xcd67f78916afc110ull},
  };
  const bool print = std::getenv("KESTROVA_TRIG_PRINT") != nullptr;
  for (const Family& f : families) {
    Fnv s, c;
    int notNearest = 0;
    for (int i = 0; i < f.count; ++i) {
      const float x = f.argument(i);
      const float sv = ExMath::Sin(x), cv = ExMath::Cos(x);
      s.Add(Bits(sv));
      c.Add(Bits(cv));
      if (kWideLongDouble && (!Nearest(sv, std::sin(static_cast<long double>(x))) ||
                              !Nearest(cv, std::cos(static_cast<long double>(x)))))
        ++notNearest;
    }
    if (print) std::printf("%s: sin %s cos %s\n", f.what, Hex(s.h).c_str(), Hex(c.h).c_str());
    EXPECT_EQ(Hex(s.h), Hex(f.sinHash)) << f.what << ": sine";
    EXPECT_EQ(Hex(c.h), Hex(f.cosHash)) << f.what << ": cosine";
    EXPECT_EQ(notNearest, 0) << f.what << ": results that are not the float nearest the true value";
  }
}

TEST(Trig, SixteenBitAnglesAtRecordedPoints) {
  struct Case {
    int angle16;
    uint32_t sin, cos;
  } cases[] = {
      {0, 0x00000000, 0x3f800000},      {1, 0x38c9116d, 0x3f800000},      {8192, 0x3f350610, 0x3f3503d7},
      // Radian(16384) lies a little past pi/2 (the radian factor is not exactly 2 pi / 65536).
      {16384, 0x3f800000, 0xb8492eef},  {-16384, 0xbf800000, 0xb8492eef}, {32767, 0xb3bbbd2e, 0xbf800000},
      {-32768, 0x38c92eef, 0xbf800000}, {12345, 0x3f6d0c6a, 0x3ec15432},  {-5461, 0xbefffe30, 0x3f5db45d},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Bits(ExMath::Sin16(c.angle16)), c.sin) << c.angle16;
    EXPECT_EQ(Bits(ExMath::Cos16(c.angle16)), c.cos) << c.angle16;
    EXPECT_EQ(ExMath::Direction16(c.angle16), (engine::Vector2{ExMath::Cos16(c.angle16), ExMath::Sin16(c.angle16)}));
  }
}

// Pairs drawn from a private generator: aims across the screen, long and short, and tiny and huge values.
float SampleCoordinate(Rand& r, int kind) {
  switch (kind) {
    case 0: return float(r.i(-512, 512));                   // whole units, as runner positions often are
    case 1: return r.fs() * 400.0f;                          // anywhere on and around the screen
    case 2: return r.fs() * 1e-3f;                           // a hair away
    default: return r.fs() * 1e6f * float(r.i(1, 1000));    // far off
  }
}

TEST(Trig, Atan2GivesTheRecordedBitsOnASample) {
  Rand r(20261224);
  Fnv angles, angles16;
  int notNearest = 0;
  for (int i = 0; i < 200000; ++i) {
    const float y = SampleCoordinate(r, i & 3), x = SampleCoordinate(r, (i >> 2) & 3);
    const float a = ExMath::Atan2(y, x);
    angles.Add(Bits(a));
    angles16.Add(uint32_t(uint16_t(ExMath::Atan2To16(y, x))));
    if (kWideLongDouble && !Nearest(a, std::atan2(static_cast<long double>(y), static_cast<long double>(x))))
      ++notNearest;
  }
  if (std::getenv("KESTROVA_TRIG_PRINT"))
    std::printf("atan2 sample: %s, 16-bit %s\n", Hex(angles.h).c_str(), Hex(angles16.h).c_str());
  EXPECT_EQ(Hex(angles.h), Hex(0x31e264c96d876e06ull));
  EXPECT_EQ(Hex(angles16.h), Hex(0x6cb59b01c4967983ull));
  EXPECT_EQ(notNearest, 0);
}

TEST(Trig, Atan2AtRecordedPointsAndEdges) {
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    float y, x;
    uint32_t angle;
    int angle16;
  } cases[] = {
      {1, 1, 0x3f490fdb, 8191},          {0, -1, 0x40490fdb, 32767},     {-0.0f, -1, 0xc0490fdb, -32767},
      {0, 0, 0x00000000, 0},             {-0.0f, 0, 0x80000000, 0},      {0, -0.0f, 0x40490fdb, 32767},
      {5, 0, 0x3fc90fdb, 16383},         {-5, -0.0f, 0xbfc90fdb, -16383}, {1, inf, 0x00000000, 0},
      {1, -inf, 0x40490fdb, 32767},      {inf, inf, 0x3f490fdb, 8191},   {-inf, -inf, 0xc016cbe4, -24575},
      {-inf, 3, 0xbfc90fdb, -16383},     {30, -200, 0x403f8871, 31214},  {-93.5f, 17.25f, 0xbfb1b5a5, -14480},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Bits(ExMath::Atan2(c.y, c.x)), c.angle) << c.y << ", " << c.x;
    EXPECT_EQ(ExMath::Atan2To16(c.y, c.x), c.angle16) << c.y << ", " << c.x;
  }
  EXPECT_TRUE(std::isnan(ExMath::Atan2(std::nanf(""), 1)));
  EXPECT_TRUE(std::isnan(ExMath::Atan2(1, std::nanf(""))));
}

TEST(Trig, ZerosInfinitiesAndHugeArguments) {
  EXPECT_EQ(Bits(ExMath::Sin(-0.0f)), 0x80000000u);
  EXPECT_EQ(ExMath::Cos(-0.0f), 1.0f);
  for (float bad : {std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(), std::nanf("")}) {
    EXPECT_TRUE(std::isnan(ExMath::Sin(bad)));
    EXPECT_TRUE(std::isnan(ExMath::Cos(bad)));
  }
  // Beyond +-2^19 the argument is reduced by an exact remainder: bounded, and the same bits every time.
  struct Case {
    float x;
    uint32_t sin, cos;
  } cases[] = {{1e6f, 0xbeb33259, 0x3f6fcefd}, {-3.4e38f, 0xbecb1f7d, 0x3f6afdf7}, {524288.0f, 0x3e2ba40f, 0x3f7c60cc}};
  for (const Case& c : cases) {
    EXPECT_EQ(Bits(ExMath::Sin(c.x)), c.sin) << c.x;
    EXPECT_EQ(Bits(ExMath::Cos(c.x)), c.cos) << c.x;
  }
}

}  // namespace
