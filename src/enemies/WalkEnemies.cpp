/*
 * Creates the walking enemies and drives the behaviour they add to EnemyWalkBase. A Create method
 * spawns the named prefab, runs Init and, for kinds with their own behaviour, sets the first
 * state. Such a state usually tests the distance to the runner, adjusts speed or switches state,
 * and then hands over to StateMove, or to CloneMove for clones. Because the move comes last and
 * may itself end the state, the jump and kick states check that they are still current before they
 * act on a landing. Many states count their frames in step and rely on it being 0 on entry.
 */
#include "enemies/WalkEnemies.h"

#include <algorithm>
#include <cmath>

#include "AssetNames.h"
#include "effects/Effects.h"
#include "frame/Game.h"
#include "frame/Rand.h"
#include "platform/engine/Animator.h"
#include "platform/engine/SpriteRenderer.h"
#include "platform/engine/Time.h"
#include "platform/engine/World.h"
#include "runner/Runner.h"
#include "runner/RunnerFrame.h"
#include "enemies/CloudEnemy.h"
#include "enemies/Invador.h"
#include "enemies/Ninja.h"
#include "enemies/PipeFlower.h"
#include "enemies/Spike.h"
#include "stage/StageTemplates.h"

namespace World = engine::World;
using engine::Vector2;
using engine::Vector3;

namespace {

// Signed distance, positive when the runner is to the right. Without a runner it is so large that
// its square overflows to infinity, and every range test on it fails.
float DxToRunner(const EnemyWalkBase& e) { return Runner::This ? Runner::This->transP.x - e.transP.x : 1e30f; }

template <class T>
T* Make(const char* name, float x, float y, float scale = 1) {
  T* e = EnemyWalkBase::Spawn<T>(name, scale);
  if (e) e->Init(x, y);
  return e;
}

}  // namespace

// These four set no state of their own and carry on in the one Init leaves them in.
Pac* Pac::Create(float x, float y, float scale) { return Make<Pac>("Pac", x, y, scale); }
Slyme* Slyme::Create(float x, float y, float scale) { return Make<Slyme>("Slyme", x, y, scale); }
Helmet* Helmet::Create(float x, float y, float scale) { return Make<Helmet>("Helmet", x, y, scale); }
Mask* Mask::Create(float x, float y, float scale) { return Make<Mask>("Mask", x, y, scale); }

// Replaces the base reaction to a stomp or shot, for Mask as well. The helmet flies off against
// the sign of toPlayerV.x; 0 counts as negative and gives +2.
void Helmet::TransitStatePress(bool byRunner, Vector2 toPlayerV) {
  if (byRunner && Runner::This) Runner::This->SetPop();
  Game::score += 50;
  RunnerFrame::PlaySe(transP, 11, 0.9f, 1);
  SetState(&Helmet::StateKicked);
  RemoveTarget();
  transV = {toPlayerV.x <= 0 ? 2.0f : -2.0f, 2};
  SetAnimSpeed(0);
  SetAnimBool("freeze", true);
}

// Moves by transV alone and does not call StateMove. The spin is 720 degrees per second of engine
// time, while the position advances once per run.
void Helmet::StateKicked() {
  transV.y += Game::GravityDelta(transV.y, 0.5f, 1);
  transP.x += transV.x;
  transP.y += transV.y;
  transform()->SetPosition(transP);
  const Vector3 e = transform()->localEulerAngles();
  SetRotationZ(e.z + engine::Time::deltaTime() * 720);
  CheckScreenOut();
}

// --- dashers ---

PacDash* PacDash::Create(float x, float y) {
  PacDash* e = Make<PacDash>("PacDash", x, y);
  if (e) e->SetState(&PacDash::StateWatch);
  return e;
}

void PacDash::StateWatch() {
  if (RunnerAhead(dashRange)) {
    // Leaving StateWatch in the same step ensures that the factor of 6 is applied only once.
    speedX *= dashMulti;
    SetAnimSpeed(3);
    SetState(&EnemyWalkBase::StateMove);  // the dash lasts until it is gone
  }
  // Runs in the triggering frame too, so no frame of movement is lost.
  StateMove();
}

SlymeMetal* SlymeMetal::Create(float x, float y) {
  SlymeMetal* e = Make<SlymeMetal>("SlymeMetal", x, y);
  if (e) e->SetState(&SlymeMetal::StateWatch);
  return e;
}

void SlymeMetal::StateWatch() {
  if (RunnerAhead(dashRange)) {
    transV.x = -transV.x;
    speedX *= dashMulti;
    SetAnimSpeed(4);
    RunnerFrame::PlaySe(transP, 20, 0.9f, 1);
    SetState(&SlymeMetal::StateDash);
  }
  StateMove();
}

// A dash takes 60 runs: 30 at eight times the speed, then 30 at normal speed before the runner can
// set it off again.
void SlymeMetal::StateDash() {
  const int old = step++;
  if (old == 29) {
    // Exactly undoes dashMulti of 8; the two values must be changed together, or the speed drifts
    // with each dash.
    speedX *= 0.125f;
    SetAnimSpeed(1);
  }
  if (step >= 60) SetState(&SlymeMetal::StateWatch);
  StateMove();
}

PacLion* PacLion::Create(float x, float y, Vector2 v) {
  PacLion* e = Make<PacLion>("PacLion", x, y);
  if (!e) return nullptr;
  // Set after Init so that the caller's velocity is the one that stays.
  e->transV = v;
  e->transform()->SetLocalScale({1.125f, 1.125f, 1.125f});
  return e;
}

// --- clones ---

void CloneBase::CloneMove(bool running) {
  StateMove();
  Vector3 s = transform()->localScale();
  s.x = -s.x;
  transform()->SetLocalScale(s);
  SetAnimBool("landing", landing);
  if (running) SetAnimSpeed(3);
}

namespace {
// The clone's own state is still current after the base move (a stomp or hit ends it).
template <class T>
bool Still(const T& e, void (T::*state)()) {
  return e.IsState(state);
}
}  // namespace

CloneJumper* CloneJumper::Create(float x, float y) {
  CloneJumper* e = Make<CloneJumper>("CloneJumper", x, y);
  if (!e) return nullptr;
  e->gravityCo = 0.682f;
  e->SetState(&CloneJumper::StateRun);
  return e;
}

void CloneJumper::StateRun() {
  if (RunnerAhead(jumpRange)) {
    SetState(&CloneJumper::StateJump);
    // Set before CloneMove, so the clone takes off in this same frame.
    transV.y = jumpPower;
    RunnerFrame::PlaySe(transP, 25, 0.9f, 1);
  }
  CloneMove(true);
}

void CloneJumper::StateJump() {
  // Lift applies only while rising; it offsets part of gravity and stretches the jump.
  if (transV.y > 0) transV.y += liftPower;
  CloneMove(false);
  // The test for transV.y <= 0 keeps a landing flag left over from take-off from ending the jump
  // at once.
  if (Still(*this, &CloneJumper::StateJump) && transV.y <= 0 && landing) SetState(&CloneJumper::StateRun);
}

CloneNapoleon* CloneNapoleon::Create(float x, float y) {
  CloneNapoleon* e = Make<CloneNapoleon>("CloneNapoleon", x, y);
  if (!e) return nullptr;
  e->gravityCo = 0.682f;
  e->SetState(&CloneNapoleon::StateRun);
  return e;
}

// Three distances on either side of the runner lead up to the jump: 96, 64 and 48 units, compared
// as squares. The branches exclude each other, so even a clone that starts within 48 needs three
// frames to go through them.
void CloneNapoleon::StateRun() {
  const float dx = DxToRunner(*this);
  const float d2 = dx * dx;
  if (step == 0 && d2 <= 9216) {
    step = 1;
    transV.x = speedX;  // turns away
    RunnerFrame::PlaySe(transP, 12, 0.9f, 1);
  } else if (step == 1 && d2 <= 4096) {
    step = 2;
    transV.x = -speedX;  // and back
  } else if (step == 2 && d2 <= 2304) {
    SetState(&CloneNapoleon::StateJump);
    transV.y = jumpPower;
    RunnerFrame::PlaySe(transP, 25, 0.7f, 1);
  }
  CloneMove(true);
}

void CloneNapoleon::StateJump() {
  if (transV.y > 0) transV.y += liftPower;
  CloneMove(false);
  if (Still(*this, &CloneNapoleon::StateJump) && transV.y <= 0 && landing) {
    SetState(&CloneNapoleon::StateRun);
    // Step 3 matches no branch in StateRun. It must be written after SetState, so that the state
    // change cannot replace it.
    step = 3;  // it jumps only once
  }
}

CloneDuctP* CloneDuctP::Create(float x, float y) {
  CloneDuctP* e = Make<CloneDuctP>("CloneDuctP", x, y);
  if (!e) return nullptr;
  e->gravityCo = 0.835f;
  e->SetState(&CloneDuctP::StateRun);
  return e;
}

void CloneDuctP::StateRun() {
  if (RunnerAhead(jumpRange)) {
    SetState(&CloneDuctP::StateJump);
    transV.y = jumpPower;
    RunnerFrame::PlaySe(transP, 25, 0.9f, 1);
  }
  CloneMove(true);
}

// Step 0 is the first jump, waiting for the runner to come within 56 units (3136 is 56 squared).
// If it lands before that, it returns to running and may jump again.
void CloneDuctP::StateJump() {
  const float dx = DxToRunner(*this);
  if (step == 0) {
    if (dx * dx <= 3136) {
      step = 1;
      // Overwrites the current vertical speed, even when falling: 4.45 * 0.875 is about 3.89
      // upwards.
      transV.y = jumpPower * 0.875f;  // a second jump in the air
    }
  } else {
    const Vector3 e = transform()->localEulerAngles();
    // Six turns per second, in the direction of travel: moving left gives a positive,
    // counter-clockwise angle.
    SetRotationZ(e.z + engine::Time::deltaTime() * -2160 * (transV.x < 0 ? -1.0f : 1.0f));
    ++step;
    // The step is 1 after the second jump and 2 on the first spinning frame, so the sound plays
    // there and then every sixth frame.
    if (step % 6 == 2) RunnerFrame::PlaySe(transP, 18, 0.5f, 1);
  }
  if (transV.y > 0) transV.y += liftPower;
  CloneMove(false);
  if (Still(*this, &CloneDuctP::StateJump) && transV.y <= 0 && landing) {
    SetState(&CloneDuctP::StateRun);
    SetRotationZ(0);
  }
}

CloneGuyL* CloneGuyL::Create(float x, float y) {
  CloneGuyL* e = Make<CloneGuyL>("CloneGuyL", x, y);
  if (!e) return nullptr;
  e->gravityCo = 0.75f;
  e->SetState(&CloneGuyL::StateRun);
  return e;
}

void CloneGuyL::StateRun() {
  if (RunnerAhead(jumpRange)) {
    SetState(&CloneGuyL::StateKick);
    angleZ = 0;
    // The kick rises towards a height fixed here, 48 units above the starting point.
    jumpYTarget = transP.y + 48;
    RunnerFrame::PlaySe(transP, 19, 0.9f, 1);
  }
  CloneMove(true);
}

// For 40 frames the clone leans back and floats towards jumpYTarget; only the first 30 can hurt
// the runner. After that it falls and completes the turn.
void CloneGuyL::StateKick() {
  ++step;
  if (step <= 40) {
    // Covers an eighth of the remaining angle per frame: from 0 to -18.75, then to about -35.2.
    angleZ += (-150 - angleZ) * 0.125f;
    // Replaces the vertical speed with a quarter of the height left, so 48 units below the target
    // gives 12 and the rise slows as it nears.
    transV.y = (jumpYTarget - transP.y) * 0.25f;
    if (step <= 30) {
      const Vector2 k{transP.x - 8, transP.y};
      if (step % 4 == 0) EffectSonic::Create(k.x, k.y, 40, 2);
      if (Runner* me = Runner::This) {
        const float reach = me->radius() + 16;
        if ((me->transP.xy() - k).sqrMagnitude() <= reach * reach) me->SetDamage();
      }
    }
  } else {
    // Eases on to -360 rather than back to 0, so the turn continues the same way and ends upright.
    angleZ += (-360 - angleZ) * 0.0625f;
  }
  const bool late = step > 40;
  CloneMove(false);
  if (!Still(*this, &CloneGuyL::StateKick)) return;
  // Landing counts only after the floating phase, since the vertical speed may already reach 0 or
  // less near the target height.
  if (late && transV.y <= 0 && landing) {
    SetState(&CloneGuyL::StateRun);
    angleZ = 0;
  }
  SetRotationZ(angleZ);
}

CloneTee* CloneTee::Create(float x, float y) {
  CloneTee* e = EnemyWalkBase::Spawn<CloneTee>("CloneTee");
  if (!e) return nullptr;
  // Unlike in the other clones, these are set before Init, so they are already in place when it
  // runs.
  e->gravityCo = 1;
  e->speedX = 1.0f / 12.0f;
  e->Init(x, y);
  e->SetState(&CloneTee::StateAccelRun);
  return e;
}

void CloneTee::StateAccelRun() {
  // Grows by 1/12 per frame; the min stops it at exactly 3, about 35 frames after the start.
  speedX += std::min(3 - speedX, 1.0f / 12.0f);
  CloneMove(true);
}

CloneCaptain* CloneCaptain::Create(float x, float y) {
  CloneCaptain* e = Make<CloneCaptain>("CloneCaptain", x, y);
  if (e) e->SetState(&CloneCaptain::StateRun);
  return e;
}

void CloneCaptain::StateRun() {
  const float dx = DxToRunner(*this);
  if (dx * dx <= range * range) {
    SetState(&CloneCaptain::StateDash);
    RunnerFrame::PlaySe(transP, 8, 0.3f, 1);
    transV.y = 4;  // a hop
  }
  CloneMove(true);
}

// Six frames of hopping come first, then a level dash that this state never ends by itself.
void CloneCaptain::StateDash() {
  ++step;
  if (step == 6) RunnerFrame::PlaySe(transP, 19, 0.9f, 1);
  if (step >= 7) {
    const float ex = transP.x + Rand::FU() * 32;
    const float ey = transP.y + Rand::FS() * 16;
    const float size = Rand::FS() * 16 + 40;
    // Uses the velocity from before the next line: the hop's on the first dash frame, then {-6,
    // 0}, which gives a trail speed of {18, 0}.
    EffectDash::Create({ex, ey}, transV * -3.0f, size);
    // Set again each frame, which cancels any vertical speed gained since the last one and keeps
    // the dash level.
    transV = {-6, 0};
    // This step comes on top of the movement made in CloneMove.
    transP.x += transV.x;
    transP.y += transV.y;
    SetRotationZ(45);
  }
  CloneMove(true);
}

// --- templates ---

namespace Enemies {

namespace {
namespace sprite = asset_names::sprite;
namespace anim = asset_names::anim;

// The name is both the object's name and the end of its template path, so it must agree with the
// one its Create method passes on.
template <class T>
void RegisterEnemy(const char* name, std::string_view spriteName, std::string_view clip) {
  RegisterSpriteTemplate<T>(std::string("Prefab/Enemy/") + name, name, spriteName, clip);
}
}  // namespace

// Has to run before any Create method is used, as they all instantiate these templates. The calls
// at the end add the traps and the other enemy families.
void RegisterTemplates() {
  RegisterEnemy<Pac>("Pac", sprite::Pac0, anim::PacWalk);
  RegisterEnemy<Slyme>("Slyme", sprite::Slyme0, anim::SlymeWobble);
  RegisterEnemy<Helmet>("Helmet", sprite::Helmet0, anim::HelmetWalk);
  RegisterEnemy<Mask>("Mask", sprite::Mask0, anim::MaskWalk);
  RegisterEnemy<PacDash>("PacDash", sprite::PacDash0, anim::PacDashWalk);
  RegisterEnemy<SlymeMetal>("SlymeMetal", sprite::SlymeMetal0, anim::SlymeMetalWobble);
  RegisterEnemy<PacLion>("PacLion", sprite::PacLion0, anim::PacLionWalk);
  RegisterEnemy<CloneJumper>("CloneJumper", sprite::CloneJumper0, anim::CloneJumperRun);
  RegisterEnemy<CloneNapoleon>("CloneNapoleon", sprite::CloneNapoleon0, anim::CloneNapoleonRun);
  RegisterEnemy<CloneDuctP>("CloneDuctP", sprite::CloneDuctP0, anim::CloneDuctPRun);
  RegisterEnemy<CloneGuyL>("CloneGuyL", sprite::CloneGuyL0, anim::CloneGuyLRun);
  RegisterEnemy<CloneTee>("CloneTee", sprite::CloneTee0, anim::CloneTeeRun);
  RegisterEnemy<CloneCaptain>("CloneCaptain", sprite::CloneCaptain0, anim::CloneCaptainRun);
  RegisterSpikeTemplates();
  RegisterFlyingTemplates();
  RegisterCloudTemplates();
  RegisterPipeTemplates();
  RegisterChaserTemplates();
}

}  // namespace Enemies
