#pragma once
// The eighteen runner types. Kept apart from Runner so the session state can name them.
#include <cstdint>
#include <iterator>
#include <string_view>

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

// The type's name as templates, save keys and logs spell it; empty for a value outside the eighteen.
inline std::string_view RunnerTypeName(RunnerType type) {
  static constexpr std::string_view kNames[] = {
      "Guyle",  "Wizard",  "Rau",     "Felix", "Pinch", "Pop",   "Giant", "Samrai", "Beat",
      "Lupin2", "Mirabel", "Penguin", "Zibbo", "Santa", "ParoB", "Duct",  "Skmiq",  "Brawzo",
  };
  static_assert(std::size(kNames) == size_t(RunnerType::Total));
  auto i = size_t(type);
  return i < std::size(kNames) ? kNames[i] : std::string_view();
}
