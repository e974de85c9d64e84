#pragma once
// A pad driver that plays a stage by itself: it holds right and jumps, held for the full height, at walls,
// gaps, boxes overhead and whenever it makes no progress; it fires any weapon it holds and rides springs. Tests and `--autoplay` use it.
#include "runner/RunnerFrame.h"

class Runner;

class RunnerBot {
 public:
  // Takes over the own runner's pads (RunnerFrame::padDriver) until Detach or destruction.
  void Attach();
  void Detach();
  ~RunnerBot() { Detach(); }

  RunnerFrame::PadsHeld Decide(const Runner& r);

 private:
  // Whether a jump is due now: a solid chip ahead at body height, or no ground ahead.
  bool NeedsJump(const Runner& r) const;
  // Whether an item or weapon box hangs just above and ahead: jumping knocks it.
  bool BoxAbove(const Runner& r) const;
  bool EnemyAhead(const Runner& r) const;
  bool attached_ = false;
  bool jumpHeld_ = false;
  bool attackHeld_ = false;
  int attackWait_ = 0;
};
