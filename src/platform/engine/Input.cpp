/*
 * Holds the input state in one global that setters fill and the game reads through getters. Key
 * presses and releases are found by comparing two snapshots, so BeginFrame has to run before the
 * frame's SetKey calls: after them it would copy the new keys over the old ones and hide every
 * change.
 */
#include "platform/Input.h"

#include <array>

namespace Input {
namespace {

struct State {
  std::array<bool, size_t(Key::Count)> now{}, before{};
  std::vector<Touch> touches;
  int width = 1280, height = 800;
  bool keyboard = false;
};
State gState;

}  // namespace

bool GetKey(Key key) { return gState.now[size_t(key)]; }
bool GetKeyDown(Key key) { return gState.now[size_t(key)] && !gState.before[size_t(key)]; }
bool GetKeyUp(Key key) { return !gState.now[size_t(key)] && gState.before[size_t(key)]; }
const std::vector<Touch>& touches() { return gState.touches; }
int touchCount() { return int(gState.touches.size()); }
int screenWidth() { return gState.width; }
int screenHeight() { return gState.height; }
bool hasKeyboard() { return gState.keyboard; }

void BeginFrame() { gState.before = gState.now; }
void SetKey(Key key, bool down) { gState.now[size_t(key)] = down; }
// Replaces the whole list; BeginFrame does not clear it, so touches last until the next call.
void SetTouches(std::vector<Touch> touches) { gState.touches = std::move(touches); }
void SetScreenSize(int width, int height) {
  gState.width = width;
  gState.height = height;
}
void SetHasKeyboard(bool has) { gState.keyboard = has; }
void Reset() { gState = State{}; }

}  // namespace Input
