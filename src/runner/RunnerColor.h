#pragma once
// One colour per player, for gauges and outlines.
#include <array>
#include <cstdint>

#include "platform/engine/Math.h"

namespace RunnerColor {

struct Rgba8 {
  uint8_t r, g, b, a;
};
extern const std::array<Rgba8, 8> colors;

// colors[playerID mod 8] as a float colour; player ids start at 1, so the first player is red.
engine::Color GetUniqueColor(int playerID);

}  // namespace RunnerColor
