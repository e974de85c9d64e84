// The guard on the float mode: the rules' build rounds a * b + c twice. The same probe built with contraction
// on must report it, or the guard could never fail.
#include <gtest/gtest.h>

#include "frame/FloatMode.h"

namespace ContractedFloatMode {
bool ContractionOff();  // FloatMode.cpp built again with -ffp-contract=fast
}

namespace {

TEST(ContractionGuard, TheRulesAreBuiltWithoutFusedMultiplyAdds) {
  if (!FloatMode::FusedMultiplyAddAvailable()) GTEST_SKIP() << "this processor has no fused multiply-add";
  EXPECT_TRUE(FloatMode::ContractionOff())
      << "the rules were compiled with floating-point contraction on: build them with -ffp-contract=off "
         "(cmake/Kestrova.cmake), or devices will not play the same match";
}

TEST(ContractionGuard, TheProbeSeesABuildThatContracts) {
  if (!FloatMode::FusedMultiplyAddAvailable()) GTEST_SKIP() << "this processor has no fused multiply-add";
  EXPECT_FALSE(ContractedFloatMode::ContractionOff());
}

}  // namespace
