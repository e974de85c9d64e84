#pragma once
// The eighteen runner types. Kept apart from Runner so the session state can name them.
#include <cstdint>

enum class RunnerType : int32_t {
  Guyle = 0,
  Wizard,
  Rau,
  Felix,
  Pinch,
  Pop,
  Giant,
  Samrai,
  Beat,
  Lupin2,
  Mirabel,
  Penguin,
  Zibbo,
  Santa,
  ParoB,
  Duct,
  Skmiq,
  Brawzo,
  Total,  // the count, not a runner
};
