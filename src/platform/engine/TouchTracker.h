#pragma once
// Turns finger events (down, move, up, cancel) into the per-frame touch list with phases that Input holds.
// A finger that comes down and lifts within one frame is reported as began in that frame and ended in the
// next, so a quick tap is never lost. The mouse can act as one more finger.
#include <vector>

#include "platform/Input.h"

namespace engine {

class TouchTracker {
 public:
  // Window pixels, y up from the bottom.
  void Down(int id, Vector2 position);
  void Move(int id, Vector2 position);
  void Up(int id, Vector2 position);
  void Cancel(int id);
  void CancelAll();

  // This frame's fingers, then ages them: began becomes stationary, ended and cancelled are dropped.
  std::vector<Input::Touch> Frame();
  bool empty() const { return fingers_.empty(); }

 private:
  struct Finger {
    int id;
    Vector2 position, framePosition;  // now, and at the start of the frame
    bool began = false, moved = false, ended = false, canceled = false;
    bool endNext = false;  // lifted in the frame it came down
  };
  Finger* Get(int id);
  std::vector<Finger> fingers_;
};

}  // namespace engine
