#pragma once
// The picture that stands for each runner type on the menu screens.
#include <string>
#include <string_view>

#include "frame/RunnerType.h"

namespace RunnerSprite {

// "Runners1_0" and the rest; empty for a value that is not a runner.
std::string_view SpriteName(RunnerType type);
// The type's sprite name, or with jumpPose the jumping picture of the same runner (index + 3).
std::string GetRunnerSpriteName(RunnerType type, bool jumpPose);
// The sheet part of a sprite name ("Runners1" of "Runners1_7"); its resource folder is "Texture/" + sheet.
std::string SheetOf(std::string_view spriteName);

}  // namespace RunnerSprite
