#pragma once
// A pad driver that plays a stage by itself: it holds right and jumps, held for the full height, at walls,
// gaps, boxes overhead and whenever it makes no progress; it fires any weapon it holds and rides springs.
// In a battle it goes for the nearest rival: it turns to one close by, fires at it, and jumps to land on it.
// Tests and `--autoplay` use it.
#include "runner/RunnerFrame.h"

class Runner;

class RunnerBot {
 public:
  // Takes over the own runner's pads (RunnerFrame::padDriver) until Detach or destruction.
  void Attach();
  void Detach();
  ~RunnerBot() { Detach(); }

  RunnerFrame::PadsHeld Decide(const Runner& r);
  // What reached the pads when a caller changed the decision (a slower bot): the next press is judged by it.
  void Applied(const RunnerFrame::PadsHeld& h) {
    jumpHeld_ = h.jump;
    attackHeld_ = h.attack;
  }

 private:
  // Whether a jump is due now: a solid chip ahead (dir +1 right, -1 left) at body height, or no ground ahead.
  bool NeedsJump(const Runner& r, int dir) const;
  // The nearest rival's offset (x on the loop nearest r), when one is within reach; team-mates are no rivals.
  bool NearestRival(const Runner& r, float& dx, float& dy) const;
  // Whether an item or weapon box hangs just above and ahead: jumping knocks it.
  bool BoxAbove(const Runner& r) const;
  bool EnemyAhead(const Runner& r) const;
  bool attached_ = false;
  bool jumpHeld_ = false;
  bool attackHeld_ = false;
  int attackWait_ = 0;
  int idleWait_ = 0;  // frames armed with no rival in aim: after five seconds it fires anyway
  static constexpr float kRivalReach = 96;
};
