/*
 * Maps a player id onto one of eight fixed 8-bit colours and returns it as floats from 0 to 1.
 */
#include "runner/RunnerColor.h"

namespace RunnerColor {

const std::array<Rgba8, 8> colors = {{
    {0, 0, 0, 255},
    {255, 0, 0, 255},
    {0, 32, 255, 255},
    {255, 255, 0, 255},
    {0, 255, 0, 255},
    {255, 96, 255, 255},
    {0, 255, 192, 255},
    {192, 0, 255, 255},
}};

engine::Color GetUniqueColor(int playerID) {
  // A negative id still picks a real entry.
  int i = playerID % 8;
  // -1 % 8 is -1 in C++, which becomes 7.
  if (i < 0) i += 8;
  const Rgba8& c = colors[size_t(i)];
  return {float(c.r) / 255.0f, float(c.g) / 255.0f, float(c.b) / 255.0f, float(c.a) / 255.0f};
}

}  // namespace RunnerColor
