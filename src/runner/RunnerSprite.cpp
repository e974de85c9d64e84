/*
 * Turns a runner type into the name of its sprite, and derives the sheet name and the jumping
 * picture from that name's "sheet_index" form.
 */
#include "runner/RunnerSprite.h"

#include <charconv>

#include "platform/Log.h"
#include "runner/RunnerContext.h"

namespace RunnerSprite {

namespace {
// Indexed by the RunnerType value, so both orders must change together: value 5 gives
// "Runners1_4".
constexpr std::string_view kSprites[kRunnerTypeCount] = {
    "Runners1_0",  "Runners1_8",  "Runners1_16", "Runners1_24", "Runners1_32", "Runners1_4",
    "Runners1_20", "Runners1_12", "Runners2_8",  "Runners2_24", "Runners2_4",  "Runners2_16",
    "Runners1_36", "Runners2_0",  "Runners2_20", "Runners2_32", "Runners2_12", "Runners1_28",
};
}  // namespace

std::string_view SpriteName(RunnerType type) {
  int i = int(type);
  return i >= 0 && i < kRunnerTypeCount ? kSprites[i] : std::string_view();
}

std::string SheetOf(std::string_view spriteName) {
  // A name without an underscore is returned whole.
  size_t us = spriteName.rfind('_');
  return std::string(us == std::string_view::npos ? spriteName : spriteName.substr(0, us));
}

std::string GetRunnerSpriteName(RunnerType type, bool jumpPose) {
  std::string_view name = SpriteName(type);
  if (name.empty()) {
    Log::Error("GetRunnerSprite: no sprite for type " + std::to_string(int(type)));
    return {};
  }
  if (!jumpPose) return std::string(name);
  size_t us = name.rfind('_');
  int index = 0;
  std::from_chars(name.data() + us + 1, name.data() + name.size(), index);
  // "Runners1_8" becomes "Runners1_11". The parsing relies on each table entry having an
  // underscore followed by digits.
  return std::string(name.substr(0, us)) + "_" + std::to_string(index + 3);
}

}  // namespace RunnerSprite
