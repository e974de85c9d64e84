#pragma once
// The tests' wiring of a whole play: the runner play's stand-ins, then the chip objects and items as the
// game wires them.
#include "chips/ChipObjects.h"
#include "support/RunnerWiring.h"

namespace testing_support {

inline void WirePlay() {
  WireRunnerPlay();
  StageDevices::WireHooks();
}

}  // namespace testing_support
