/*
 * Pipes are the source of these enemies. PipeFlower is a plant that rises and sinks in a 360-frame
 * cycle and can be hurt only while it is out; a press or a shot sends it to StateFall.
 * PipeGenerator sits at a pipe's mouth and emits a limited number of enemies at a fixed interval,
 * the ship kind only after the runner comes near. PipeGenInvador and PipeGenShip are two of the
 * things it emits, and both rise straight up until they leave at y 168.
 */
#include "enemies/PipeFlower.h"

#include <cmath>

#include "AssetNames.h"
#include "enemies/WalkEnemies.h"
#include "frame/CameraUtil.h"
#include "frame/ExMath.h"
#include "frame/Game.h"
#include "platform/Log.h"
#include "platform/engine/Time.h"
#include "runner/AttackManager.h"
#include "runner/Runner.h"
#include "runner/RunnerFrame.h"

namespace World = engine::World;
using Chip = Map::Chip;
using engine::Vector2;
using engine::Vector3;

namespace {
template <class T>
T* SpawnEnemy(const char* name) {
  engine::Object* o = World::Instantiate(std::string("Prefab/Enemy/") + name);
  T* t = o ? o->GetComponent<T>() : nullptr;
  // An object without the wanted component would be left in the world with no owner, so it is
  // removed.
  if (!t && o) World::Destroy(o);
  return t;
}

// -0.5 or +0.5 away from (sign -1) or towards (sign +1) the runner's side.
float SideOfRunner(float x, float towards) {
  // With no runner the answer is the same as for a runner on the left.
  const bool right = Runner::This && Runner::This->transP.x > x;
  return (right ? 0.5f : -0.5f) * towards;
}
}  // namespace

// --- the plant ---

PipeFlower* PipeFlower::Create(float x, float y, bool paclion) {
  PipeFlower* f = SpawnEnemy<PipeFlower>("PipeFlower");
  if (f) f->Init(x, y, paclion);
  return f;
}

void PipeFlower::Init(float x, float y, bool pac) {
  baseP = {x + 8, y + 16, transform()->position().z};  // between the pipe's halves, a chip above
  transP = baseP - Vector3{0, 32, 0};                  // hidden inside the pipe
  transform()->SetPosition(transP);
  // A missing head leaves flowerObject as it was, and TransitStatePress checks it before use.
  if (engine::Transform* head = transform()->Find("flower")) flowerObject = head->gameObject();
  paclion = pac;
  // From the match key, so the same pipe makes the same choice on every device.
  randKey = int32_t(uint32_t(Game::oneGameKey) + uint32_t(ExMath::TruncToInt(baseP.x + baseP.y / 16)));
  if (AttackManager* am = AttackManager::Create())
    atTarget = am->AppendAtTarget(transP.xy(), radius, 1, AtTarget::ownerEnemy);
  SetState(&PipeFlower::StateCycle);
}

void PipeFlower::OnDestroy() { RemoveTarget(); }

// Can be called twice: a pressed plant drops its target at once, and OnDestroy then finds it null.
// The manager is checked because it may be gone before the plant.
void PipeFlower::RemoveTarget() {
  if (atTarget && AttackManager::This) AttackManager::This->RemoveAtTarget(atTarget);
  atTarget = nullptr;
}

// One cycle is 360 frames: the plant rises 32 units in the first 60, stays out, sinks from s = 179
// to 239 and waits inside for the rest. At s = 0 it is about 31.5 units down, at s = 59 fully out.
void PipeFlower::StateCycle() {
  const int s = step++;
  if (step <= 60) transP.y = baseP.y - (float(59 - s) / 60) * 32;
  if (paclion && step == 75) {
    // Unsigned arithmetic makes the overflow wrap, so the sequence is well defined. The lowest
    // three bits run through all eight values and four of them let the lion out, so it comes by
    // the fifth draw at the latest: from 1 they go 6, 7, 4, 5 and then 2, which releases it.
    randKey = int32_t(uint32_t(randKey) * 5u + 1u);
    if ((randKey & 4) == 0) {
      // The lion leaps out away from the runner.
      PacLion::Create(transP.x, transP.y, {SideOfRunner(transP.x, -1), 3.5f});
      RunnerFrame::PlaySe(transP, 8, 0.5f, 1);
      World::Destroy(gameObject());
      return;
    }
  }
  if (s >= 179 && s <= 239) transP.y = baseP.y - (float(s - 179) / 60) * 32;
  if (step >= 360) step = 0;
  transform()->SetPosition(transP);
  if (transP.y <= baseP.y - 31) {
    // Hits taken while hidden are wiped out each frame, and the contact test is skipped as well.
    if (atTarget) atTarget->hitPoint = 1;  // it cannot be hurt inside the pipe
  } else {
    CheckHitRunner();
    // A plant pressed just now is falling and has given up its target, so there is nothing left to
    // test.
    if (IsState(&PipeFlower::StateCycle)) ProcessDamage();
  }
}

void PipeFlower::CheckHitRunner() {
  Runner* me = Runner::This;
  if (!me) return;
  const Vector2 d = me->transP.xy() - transP.xy();
  const float reach = me->radius() + 6;
  if (d.sqrMagnitude() <= reach * reach) {
    // A runner level with the plant or lower does not stomp, but a slight height is enough: 8
    // units to the side need only 0.5 units up. Otherwise the plant dies only if the runner really
    // took the damage.
    if (d.y >= std::fabs(d.x) * 0.0625f) TransitStatePress(true, d);
    else if (me->SetDamage()) TransitStatePress(false, d);
  } else if ((d + Vector2{0, 16}).sqrMagnitude() <= reach * reach) {
    me->SetDamage();  // the stem only hurts
  }
}

void PipeFlower::ProcessDamage() {
  if (!atTarget) return;
  atTarget->position = transP.xy();
  if (atTarget->hitPoint <= 0) TransitStatePress(false, {0, 0});
}

void PipeFlower::TransitStatePress(bool byRunner, Vector2 toPlayerV) {
  if (byRunner && Runner::This) Runner::This->SetPop();
  Game::score += 50;
  RunnerFrame::PlaySe(transP, 4, 0.9f, 1);
  SetState(&PipeFlower::StateFall);
  transP.z = -1;
  const float m = toPlayerV.magnitude();
  // Pushed one unit per frame away from the runner; a shot passes a zero vector and the plant
  // simply drops.
  transV = m > 0 ? toPlayerV * (-1 / m) : Vector2{};
  if (engine::Object* head = flowerObject.get()) World::Destroy(head);
  flowerObject = nullptr;
  RemoveTarget();
}

void PipeFlower::StateFall() {
  transV.y += Game::GravityDelta(transV.y, 0.5f, 1);
  transP.x += transV.x;
  transP.y += transV.y;
  transform()->SetPosition(transP);
  const Vector3 e = transform()->localEulerAngles();
  transform()->SetLocalEulerAngles({e.x, e.y, e.z + engine::Time::deltaTime() * 360});
  if (transP.y < -8) World::Destroy(gameObject());
}

// --- generators ---

PipeGenerator* PipeGenerator::Create(float x, float y, Chip chip) {
  PipeGenerator* g = SpawnEnemy<PipeGenerator>("PipeGenerator");
  if (g) g->Init(x, y, chip);
  return g;
}

// The chip decides the interval, the number of enemies and the first state: 8 enemies every 45 or
// 60 frames, or 3 ships 10 frames apart. Any other chip is logged and gets no state and a count of
// 0.
void PipeGenerator::Init(float x, float y, Chip chip) {
  transP = {x + 8, y - 16, transform()->position().z};  // the pipe's mouth, a chip below
  transform()->SetPosition(transP);
  type = chip;
  switch (chip) {
    case Chip::PipePaclions: genFrame = 45; genCount = 8; SetState(&PipeGenerator::StateCycle); break;
    case Chip::PipeInvadors: genFrame = 60; genCount = 8; SetState(&PipeGenerator::StateCycle); break;
    case Chip::PipeShips: genFrame = 10; genCount = 3; SetState(&PipeGenerator::StateWatch); break;
    default:
      Log::Error("NOT PIPE GENERATOR TYPE " + Map::ChipName(chip));
      genCount = 0;
      break;
  }
}

void PipeGenerator::StateWatch() {
  if (Runner* me = Runner::This) {
    // Only the horizontal distance is compared, so the runner's height does not matter.
    const float dx = me->transP.x - transP.x, reach = me->radius() + 18;
    if (dx * dx <= reach * reach) {
      SetState(&PipeGenerator::StateCycle);
      step = genFrame;  // the first ship comes on the next frame
      return;
    }
  }
  // One the runner passed by high above never wakes; it goes once the camera has left it behind.
  CheckScreenOut();
}

void PipeGenerator::CheckScreenOut() {
  // Signed on purpose: a generator still ahead of the camera gives a negative difference and
  // stays, whatever the distance.
  if (CameraUtil::mainP.x - transP.x > 256) World::Destroy(gameObject());
}

void PipeGenerator::Emit() {
  switch (type) {
    case Chip::PipePaclions:
      // Leaps towards the runner's side, the opposite of the lion that leaves the plant.
      PacLion::Create(transP.x, transP.y, {SideOfRunner(transP.x, 1), 3});
      RunnerFrame::PlaySe(transP, 8, 0.5f, 1);
      break;
    case Chip::PipeInvadors:
      PipeGenInvador::Create(transP.x, transP.y);
      RunnerFrame::PlaySe(transP, 18, 0.9f, 1);
      break;
    case Chip::PipeShips:
      PipeGenShip::Create(transP.x, transP.y);
      RunnerFrame::PlaySe(transP, 19, 0.9f, 1);
      break;
    default: break;
  }
}

void PipeGenerator::StateCycle() {
  // The first enemy comes after a full interval unless step was set beforehand. For 45 frames and
  // 8 enemies that means frames 45, 90 and on to 360. An empty generator stays until the camera
  // has passed it.
  if (++step >= genFrame) {
    step = 0;
    if (genCount >= 1) {
      --genCount;
      Emit();
    }
  }
  CheckScreenOut();
}

PipeGenInvador* PipeGenInvador::Create(float x, float y) {
  PipeGenInvador* e = Spawn<PipeGenInvador>("PipeGenInvador");
  if (!e) return nullptr;
  e->Init(x, y);
  // Must follow Init, which selects StateHover; otherwise it would swing at the pipe's mouth
  // instead of rising.
  e->SetState(&PipeGenInvador::StateRise);
  return e;
}

void PipeGenInvador::StateRise() {
  transP.y += 1;
  Place();
  ProcessHitPlayer();
  ProcessDamage();
  // One that was hit this frame is in StateFall and gets removed there.
  if (IsState(&PipeGenInvador::StateRise) && transP.y >= 168) World::Destroy(gameObject());
}

PipeGenShip* PipeGenShip::Create(float x, float y) {
  PipeGenShip* s = SpawnEnemy<PipeGenShip>("PipeGenShip");
  if (!s) return nullptr;
  s->transP = {x, y, s->transform()->position().z};
  s->transform()->SetPosition(s->transP);
  s->SetState(&PipeGenShip::StateRise);
  return s;
}

// It registers no weapon target and has no stomp test: touching it from any side hurts the runner,
// and the ship flies on.
void PipeGenShip::StateRise() {
  transP.y += 3;
  transform()->SetPosition(transP);
  if (Runner* me = Runner::This) {
    const float reach = me->radius() + 7;
    if ((me->transP.xy() - transP.xy()).sqrMagnitude() < reach * reach) me->SetDamage();
  }
  if (transP.y >= 168) World::Destroy(gameObject());
}

namespace Enemies {

// The HasTemplate tests let the two hand-built templates be registered once even if this runs
// again.
void RegisterPipeTemplates() {
  namespace sprite = asset_names::sprite;
  namespace anim = asset_names::anim;
  if (!World::HasTemplate("Prefab/Enemy/PipeFlower"))
    World::RegisterTemplate("Prefab/Enemy/PipeFlower", [] {
      // Head and stem are children, so a killed plant falls as a bare stem; both are drawn behind the pipe,
      // which hides them while they are in.
      engine::Object* o = engine::World::Create("PipeFlower");
      engine::Object* stem = SpriteTemplateObject("stem", sprite::PipeFlowerStem, {}, 1, -1);
      stem->transform.SetParent(&o->transform, false);
      stem->transform.SetLocalPosition({0, -11, 0});
      engine::Object* head = SpriteTemplateObject("flower", sprite::PipeFlower0, anim::PipeFlowerBite, 1, -1);
      head->transform.SetParent(&o->transform, false);
      o->AddComponent<PipeFlower>();
      return o;
    });
  RegisterEmptyTemplate<PipeGenerator>("Prefab/Enemy/PipeGenerator", "PipeGenerator");
  // What a generator emits rises from behind the pipe.
  RegisterSpriteTemplate<PipeGenInvador>("Prefab/Enemy/PipeGenInvador", "PipeGenInvador", sprite::Invador0,
                                         anim::InvadorFloat, 1, -1);
  // Rising ships point up.
  if (!World::HasTemplate("Prefab/Enemy/PipeGenShip"))
    World::RegisterTemplate("Prefab/Enemy/PipeGenShip", [] {
      engine::Object* o = SpriteTemplateObject("PipeGenShip", sprite::Ship0, anim::ShipFly, 1, -1);
      // The ship picture points left, at 180 degrees; turning it by -90 brings that to 90,
      // straight up.
      o->transform.SetLocalEulerAngles({0, 0, -90});
      o->AddComponent<PipeGenShip>();
      return o;
    });
}

}  // namespace Enemies
