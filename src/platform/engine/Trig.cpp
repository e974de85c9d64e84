#include "platform/engine/Trig.h"

#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>

// The same bits everywhere only if every double operation below is rounded once, to double.
#if defined(__FAST_MATH__)
#error "the game's arithmetic must not be built with -ffast-math"
#endif
static_assert(FLT_EVAL_METHOD == 0, "float and double expressions must be evaluated in their own precision");
static_assert(std::numeric_limits<double>::is_iec559 && std::numeric_limits<float>::is_iec559);

namespace engine::trig {
namespace {

constexpr double kTwoOverPi = 0x1.45f306dc9c883p-1;
// pi/2 = kPio2a + kPio2b + kPio2c; the first two carry 33 bits each, so n * them is exact for |n| < 2^20.
constexpr double kPio2a = 0x1.921fb544p+0;
constexpr double kPio2b = 0x1.0b4611a6p-34;
constexpr double kPio2c = 0x1.3198a2e037073p-69;
constexpr double kPiHi = 0x1.921fb54442d18p+1, kPiLo = 0x1.1a62633145c07p-53;
constexpr double kPio2Hi = 0x1.921fb54442d18p+0, kPio2Lo = 0x1.1a62633145c07p-54;
constexpr double kTwoPi = 0x1.921fb54442d18p+2;
// Beyond this the quadrant count would no longer keep n * kPio2a exact.
constexpr double kDirectLimit = 0x1p19;

// The polynomial c[0] + c[1] z + c[2] z^2 + ... by Horner's rule, highest term first.
template <size_t N>
double Horner(double z, const double (&c)[N]) {
  double p = c[N - 1];
  for (size_t i = N - 1; i-- > 0;) p = p * z + c[i];
  return p;
}

// sin(r) and cos(r) for |r| <= pi/4 (plus a hair): Taylor terms to r^17 and r^18, whose first dropped terms
// are below 1e-19 of the result.
constexpr double kSinTerms[] = {-1.0 / 6.0,         1.0 / 120.0,           -1.0 / 5040.0,
                                1.0 / 362880.0,     -1.0 / 39916800.0,     1.0 / 6227020800.0,
                                -1.0 / 1307674368000.0, 1.0 / 355687428096000.0};
constexpr double kCosTerms[] = {1.0 / 24.0,          -1.0 / 720.0,             1.0 / 40320.0,
                                -1.0 / 3628800.0,    1.0 / 479001600.0,        -1.0 / 87178291200.0,
                                1.0 / 20922789888000.0, -1.0 / 6402373705728000.0};

double SinKernel(double r) {
  const double z = r * r;
  return r + (r * z) * Horner(z, kSinTerms);
}

double CosKernel(double r) {
  const double z = r * r;
  return (1.0 - 0.5 * z) + (z * z) * Horner(z, kCosTerms);
}

// x = n * pi/2 + r with |r| <= pi/4 (plus a hair); returns r and n mod 4. x is a float's value or an exact
// remainder below 2 pi, so x - n * kPio2a is exact; the two later steps round once each.
double Reduce(double x, int* quadrant) {
  const double t = x * kTwoOverPi;
  const int64_t n = int64_t(t < 0 ? t - 0.5 : t + 0.5);
  const double fn = double(n);
  const double r = ((x - fn * kPio2a) - fn * kPio2b) - fn * kPio2c;
  *quadrant = int(n & 3);
  return r;
}

double Argument(float radian) {
  const double x = radian;
  if (std::fabs(x) <= kDirectLimit) return x;
  return std::fmod(x, kTwoPi);  // fmod is exact: its result is representable and every library returns it
}

// atan(k / 8) as a sum of two doubles, k = 0..8.
constexpr double kAtanHi[] = {0.0,
                              0x1.fd5ba9aac2f6ep-4,
                              0x1.f5b75f92c80ddp-3,
                              0x1.6f61941e4def1p-2,
                              0x1.dac670561bb4fp-2,
                              0x1.1e00babdefeb4p-1,
                              0x1.4978fa3269ee1p-1,
                              0x1.700a7c5784634p-1,
                              0x1.921fb54442d18p-1};
constexpr double kAtanLo[] = {0.0,
                              -0x1.cd37686760c17p-59,
                              0x1.8ab6e3cf7afbdp-57,
                              -0x1.c63aae6f6e918p-56,
                              0x1.a2b7f222f65e2p-56,
                              -0x1.928df287a668fp-58,
                              0x1.2419a87f2a458p-56,
                              -0x1.8c34d25aadef6p-56,
                              0x1.1a62633145c07p-55};

// atan(u) for |u| <= 1/16: Taylor terms to u^15 (the first dropped one is below 1e-22 of the result).
constexpr double kAtanTerms[] = {-1.0 / 3.0, 1.0 / 5.0, -1.0 / 7.0, 1.0 / 9.0, -1.0 / 11.0, 1.0 / 13.0, -1.0 / 15.0};

double AtanKernel(double u) {
  const double z = u * u;
  return u + (u * z) * Horner(z, kAtanTerms);
}

// atan(t) for 0 <= t <= 1: from the nearest k / 8, atan(t) = atan(k/8) + atan((t - k/8) / (1 + t k/8)).
// t - k/8 is exact (the two are within a factor of two).
double Atan01(double t) {
  const int k = int(t * 8.0 + 0.5);
  if (k == 0) return AtanKernel(t);
  const double c = k * 0.125;
  const double u = (t - c) / (1.0 + t * c);
  return kAtanHi[k] + (AtanKernel(u) + kAtanLo[k]);
}

}  // namespace

float Sin(float radian) {
  if (!std::isfinite(radian)) return std::numeric_limits<float>::quiet_NaN();
  if (radian == 0) return radian;  // keeps the sign of zero
  int q = 0;
  const double r = Reduce(Argument(radian), &q);
  switch (q) {
    case 0: return float(SinKernel(r));
    case 1: return float(CosKernel(r));
    case 2: return float(-SinKernel(r));
    default: return float(-CosKernel(r));
  }
}

float Cos(float radian) {
  if (!std::isfinite(radian)) return std::numeric_limits<float>::quiet_NaN();
  if (radian == 0) return 1.0f;
  int q = 0;
  const double r = Reduce(Argument(radian), &q);
  switch (q) {
    case 0: return float(CosKernel(r));
    case 1: return float(-SinKernel(r));
    case 2: return float(-CosKernel(r));
    default: return float(SinKernel(r));
  }
}

float Atan2(float y, float x) {
  if (std::isnan(x) || std::isnan(y)) return std::numeric_limits<float>::quiet_NaN();
  const bool negY = std::signbit(y), negX = std::signbit(x);
  const double ax = std::fabs(double(x)), ay = std::fabs(double(y));
  double a;
  if (ay == 0) {
    a = negX ? kPiHi : 0.0;  // atan2(+-0, -0 or negative) is +-pi, atan2(+-0, +0 or positive) is +-0
  } else if (ax == 0) {
    a = kPio2Hi;
  } else if (std::isinf(ax) || std::isinf(ay)) {
    if (std::isinf(ax) && std::isinf(ay)) a = kPio2Hi * 0.5;
    else a = std::isinf(ax) ? 0.0 : kPio2Hi;
    if (negX) a = kPiHi - a;
  } else {
    // The smaller over the larger keeps the ratio in 0..1; the quotient rounds once.
    a = ay <= ax ? Atan01(ay / ax) : kPio2Hi - (Atan01(ax / ay) - kPio2Lo);
    if (negX) a = kPiHi - (a - kPiLo);
  }
  const float f = float(a);
  return negY ? -f : f;
}

}  // namespace engine::trig
