#pragma once
// The giant chaser: enters from the left edge, closes in on the runner's back, eats every block but metal
// cubes in its way and finally dashes. It cannot be stomped; 32 weapon hits kill it.
#include "enemies/EnemyWalkBase.h"
#include "stage/Map.h"

class MegaPacChaser : public EnemyWalkBase {
 public:
  static MegaPacChaser* Create(float x, float y);
  static bool IsBreakable(Map::Chip chip) { return chip != Map::Chip::CubeMetal; }
  void InitChaser(float x, float y);
  void StateChase1();
  void StateChase2();
  void StateDash();

 private:
  void Footstep(int period);
  void CommonProcess();
  // The runner's back (its x less our radius and 16), or the left screen edge with no runner.
  float RunnerBack() const;
};
