/*
 * Drives a large enemy through three states: StateChase1 closes in on the runner, StateChase2
 * slowly drops back and StateDash runs on its own. Each sets the horizontal move and then calls
 * CommonProcess, which breaks blocks, applies gravity and handles walls, contact, damage and
 * removal. A wall that reverses transV.x sends either chase straight into the dash.
 */
#include "enemies/MegaPacChaser.h"

#include <algorithm>
#include <cmath>

#include "frame/CameraUtil.h"
#include "frame/Game.h"
#include "runner/AttackManager.h"
#include "runner/Runner.h"
#include "runner/RunnerFrame.h"

namespace World = engine::World;
using engine::Vector2;

MegaPacChaser* MegaPacChaser::Create(float x, float y) {
  MegaPacChaser* e = Spawn<MegaPacChaser>("MegaPacChaser");
  if (e) e->InitChaser(x, y);
  return e;
}

void MegaPacChaser::InitChaser(float x, float y) {
  Init(x, y);
  if (atTarget) atTarget->hitPoint = 32;
  transP.x = CameraUtil::mainP.x - 128 - radius;  // just outside the left edge; only the chip's y counts
  transform()->SetPosition(transP);
  transV = {speedX, 0};
  SetState(&MegaPacChaser::StateChase1);
  // Clears the blocks around the entry point, so the chaser does not start stuck inside them.
  if (Map* map = Map::I()) map->DestroyBlocks(transP.xy(), radius - 1, IsBreakable, 10);
  landing = true;
}

float MegaPacChaser::RunnerBack() const {
  if (!Runner::This) return CameraUtil::mainP.x - 128 - radius;
  return Runner::This->transP.x - radius - 16;
}

void MegaPacChaser::Footstep(int period) {
  if (step % period == 0) RunnerFrame::PlaySe(transP, 21, 0.9f, 1);
}

void MegaPacChaser::StateChase1() {
  Footstep(20);
  ++step;
  transV.x = speedX;
  transP.x += speedX;
  const float l = CameraUtil::mainP.x - 128 - radius;
  // The lower limit slides from the left edge to the runner's back: halfway at step 90, all the
  // way at 180. Taking the maximum means it only pulls the chaser forward.
  transP.x = std::max(transP.x, l + (RunnerBack() - l) * float(step) / 180);  // closes in within 180 frames
  CommonProcess();
  if (!IsState(&MegaPacChaser::StateChase1)) return;
  if (transV.x < 0) SetState(&MegaPacChaser::StateDash);  // a wall turned it round
  else if (step >= 180) SetState(&MegaPacChaser::StateChase2);
}

void MegaPacChaser::StateChase2() {
  Footstep(20);
  ++step;
  transV.x = speedX;
  transP.x += speedX;
  transP.x = std::max(transP.x, RunnerBack() - 16 * float(step) / 90);  // slowly drops back
  CommonProcess();
  if (!IsState(&MegaPacChaser::StateChase2)) return;
  if (transV.x < 0) {
    SetState(&MegaPacChaser::StateDash);
  } else if (step >= 96) {
    SetState(&MegaPacChaser::StateDash);
    speedX = 4;
  }
}

void MegaPacChaser::StateDash() {
  Footstep(12);
  ++step;
  // speedX is a size without direction; the sign left by the last wall decides which way the dash
  // goes.
  transV.x = transV.x < 0 ? -speedX : speedX;
  transP.x += transV.x;
  CommonProcess();
}

void MegaPacChaser::CommonProcess() {
  Map* map = Map::I();
  // Breaks blocks two steps ahead, before ProcessRestrict could treat them as walls.
  if (landing && map) map->DestroyBlocks({transP.x + 2 * transV.x, transP.y}, radius - 1, IsBreakable, 10);
  transV.y += Game::GravityDelta(transV.y, 1, 1);
  transP.y += transV.y;
  ProcessRestrict();
  if (Runner* me = Runner::This) {
    const float reach = me->radius() + radius - 3;
    if ((me->transP.xy() - transP.xy()).sqrMagnitude() <= reach * reach) me->SetDamage();  // it survives
  }
  ProcessDamage();
  PlaceAndFace();
  const float dx = CameraUtil::mainP.x - transP.x;
  if (transP.y < -radius || dx * dx > (radius + 132) * (radius + 132)) World::Destroy(gameObject());
}
