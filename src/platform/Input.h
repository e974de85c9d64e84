#pragma once
// Input as the game reads it: fingers with phases, and keys. The platform (SDL or a headless script)
// writes this state once per frame in the poll phase; game code only reads it.
#include <vector>

#include "platform/engine/Math.h"

namespace Input {

// PadA and PadB are a game controller's jump and attack buttons (A; B or X); its A is also Return, its
// start button Escape (back), its d-pad and left stick the arrows.
enum class Key { Left, Right, Up, Down, RightShift, Space, Return, Escape, PadA, PadB, Count };

enum class TouchPhase { Began, Moved, Stationary, Ended, Canceled };

struct Touch {
  int fingerId = 0;
  engine::Vector2 position;  // window pixels, origin at the bottom left, y up
  engine::Vector2 deltaPosition;
  TouchPhase phase = TouchPhase::Began;
};

// --- read by the game ---
bool GetKey(Key key);      // held this frame
bool GetKeyDown(Key key);  // went down this frame
bool GetKeyUp(Key key);    // went up this frame
const std::vector<Touch>& touches();
int touchCount();
int screenWidth();
int screenHeight();
// Whether the player has a keyboard to play with (a desktop), so the game can show its keys. False on a
// touch-only device and in headless runs.
bool hasKeyboard();

// --- written by the platform ---
// Starts a frame: the previous frame's keys become "before", so GetKeyDown/Up compare against them.
void BeginFrame();
void SetKey(Key key, bool down);
void SetTouches(std::vector<Touch> touches);
void SetScreenSize(int width, int height);
void SetHasKeyboard(bool has);
void Reset();

}  // namespace Input
