#pragma once
// Runs the world with no window or device: each frame a script may set keys and fingers first.
#include <functional>
#include <string_view>

namespace headless {

// Called before each frame with the frame's number (0 for the first frame run by this call).
using Script = std::function<void(int frame)>;

// Runs up to `frames` frames (stopping early when the game quits); returns how many ran.
int RunFrames(int frames, const Script& script = {});
// Loads the scene at once, then runs frames.
int RunScene(std::string_view scene, int frames, const Script& script = {});

}  // namespace headless
