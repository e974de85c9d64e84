#include "frame/FloatMode.h"

// The test compiles this file a second time with contraction on, under another name, to show the probe fails.
#ifndef KESTROVA_FLOAT_MODE
#define KESTROVA_FLOAT_MODE FloatMode
#endif

// On x86 the probe may use the fused instruction even where the rest of the build targets processors without
// it (any build with -march=native or -mfma, or a phone's ARM, can fuse everywhere); it runs only where the
// processor has it.
#if defined(__x86_64__) || defined(__i386__)
#define KESTROVA_PROBE_TARGET __attribute__((target("fma"), noinline))
#else
#define KESTROVA_PROBE_TARGET __attribute__((noinline))
#endif

namespace KESTROVA_FLOAT_MODE {
namespace {

// Compiled like every rule: if the build contracts, these become one fused multiply-add each.
KESTROVA_PROBE_TARGET float MultiplyAdd(float a, float b, float c) { return a * b + c; }
KESTROVA_PROBE_TARGET double MultiplyAdd(double a, double b, double c) { return a * b + c; }

// Arguments the compiler cannot see through, so nothing is folded at compile time.
volatile float fa = 1.0f + 0x1p-12f, fc = -(1.0f + 0x1p-11f);
volatile double da = 1.0 + 0x1p-27, dc = -(1.0 + 0x1p-26);

}  // namespace

bool FusedMultiplyAddAvailable() {
#if defined(__x86_64__) || defined(__i386__)
  return __builtin_cpu_supports("fma");
#else
  return true;
#endif
}

bool ContractionOff() {
  if (!FusedMultiplyAddAvailable()) return true;
  // (1 + 2^-12)^2 = 1 + 2^-11 + 2^-24: rounded alone, the last term is a tie that goes to even and the sum is
  // 0; fused, it survives. The double case likewise at 2^-27.
  return MultiplyAdd(fa, fa, fc) == 0.0f && MultiplyAdd(da, da, dc) == 0.0;
}

}  // namespace KESTROVA_FLOAT_MODE
