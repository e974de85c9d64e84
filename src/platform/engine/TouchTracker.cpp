/*
 * Finger events only edit flags on one entry per id, and Frame turns those flags into a phase once
 * per frame, then clears the per-frame ones. Entries leave the list inside Frame alone, after
 * their last phase has been reported. Events must therefore arrive before the Frame call that is
 * to show them.
 */
#include "platform/engine/TouchTracker.h"

#include <algorithm>

namespace engine {

TouchTracker::Finger* TouchTracker::Get(int id) {
  for (auto& f : fingers_)
    if (f.id == id) return &f;
  return nullptr;
}

void TouchTracker::Down(int id, Vector2 position) {
  if (Get(id)) {
    // A second down without an up (a lost event): the touch goes on.
    Move(id, position);
    return;
  }
  fingers_.push_back({id, position, position, true});
}

void TouchTracker::Move(int id, Vector2 position) {
  if (Finger* f = Get(id); f && !f->ended && !f->canceled) {
    if (position.x != f->position.x || position.y != f->position.y) f->moved = true;
    f->position = position;
  }
}

void TouchTracker::Up(int id, Vector2 position) {
  Finger* f = Get(id);
  if (!f || f->ended || f->canceled) return;
  if (position.x != f->position.x || position.y != f->position.y) f->moved = true;
  f->position = position;
  // Frame tests began before ended and erases ended entries, so setting ended here would drop the
  // finger without an Ended phase.
  if (f->began)
    f->endNext = true;
  else
    f->ended = true;
}

void TouchTracker::Cancel(int id) {
  if (Finger* f = Get(id)) f->canceled = true;
}

void TouchTracker::CancelAll() {
  for (auto& f : fingers_) f.canceled = true;
}

std::vector<Input::Touch> TouchTracker::Frame() {
  std::vector<Input::Touch> out;
  for (auto& f : fingers_) {
    Input::Touch t;
    t.fingerId = f.id;
    t.position = f.position;
    t.deltaPosition = f.began ? Vector2{} : f.position - f.framePosition;
    // The order ranks the flags: a finger that moved and lifted in one frame reports Ended, with
    // the movement still in deltaPosition.
    if (f.canceled)
      t.phase = Input::TouchPhase::Canceled;
    else if (f.began)
      t.phase = Input::TouchPhase::Began;
    else if (f.ended)
      t.phase = Input::TouchPhase::Ended;
    else if (f.moved)
      t.phase = Input::TouchPhase::Moved;
    else
      t.phase = Input::TouchPhase::Stationary;
    out.push_back(t);
  }
  fingers_.erase(std::remove_if(fingers_.begin(), fingers_.end(), [](const Finger& f) { return f.ended || f.canceled; }),
                 fingers_.end());
  // Promotion comes after the erase, so a quick tap's entry survives until the next call.
  for (auto& f : fingers_) {
    if (f.endNext) {
      f.ended = true;
      f.endNext = false;
    }
    f.began = false;
    f.moved = false;
    f.framePosition = f.position;
  }
  return out;
}

}  // namespace engine
