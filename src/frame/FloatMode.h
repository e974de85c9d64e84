#pragma once
// The float mode every device must build the rules in, and a check of it at run time.
//
// Devices agree only if each float operation rounds exactly as written. Fast math and extended precision are
// refused when the rules compile (engine/Trig.cpp); contraction of a * b + c into one fused multiply-add is
// not visible to the preprocessor, so it is probed: a build that lost -ffp-contract=off (clang's default is
// to fuse, also for phone targets) fails FloatMode's test and says so in the log at start.
namespace FloatMode {

// True when this build rounds a * b + c twice, in float and in double, as the rules need.
bool ContractionOff();

// False where the processor has no fused multiply-add, so no build can fuse and the probe proves nothing.
bool FusedMultiplyAddAvailable();

}  // namespace FloatMode
