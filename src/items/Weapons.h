#pragma once
// The weapons that leave the runner as objects of their own: the peel dropped as a trap, the knife thrown
// ahead, the shuriken aimed at the nearest rival in front, the boomerang that flies out and comes back.
// Every device runs its own copy of each; a hit is decided on the device of the runner that is hit.
#include <functional>

#include "frame/GameBehaviour.h"
#include "frame/Rand.h"
#include "platform/engine/Math.h"
#include "platform/engine/World.h"
#include "frame/ItemType.h"
#include "platform/Log.h"

// The weapon of type T on a new object made from its template; null (the object gone, the fault logged) when
// the template makes no such weapon.
template <class T>
T* SpawnWeapon(const char* path) {
  engine::Object* obj = engine::World::Instantiate(path);
  T* w = obj ? obj->GetComponent<T>() : nullptr;
  if (!w && obj) engine::World::Destroy(obj);
  if (!w) Log::Error(std::string(path) + " has no weapon");
  return w;
}

class AtTarget;
class Runner;
namespace engine {
class Animator;
class SpriteRenderer;
}  // namespace engine

// What the four flying weapons share: the thrower and the owner their hits carry.
class WeaponBase : public GameBehaviour {
 public:
  engine::Handle<Runner> runner;
  engine::Vector3 transP;
  engine::Vector2 transV;
  float radius = 0;
  int ix = 0, iy = 0;  // last cell entered
  // The thrower's AtOwnerID, or 0 once it is gone.
  int Owner() const;

 protected:
  // Moves on by the velocity; true when that entered a new cell whose chip is a block. The cell it was
  // created in counts as entered: the first call tests it before moving.
  bool MoveIntoBlock();
  void Place();

 private:
  bool creationCellTested_ = false;
};

class WeaponPeel : public WeaponBase {
 public:
  static WeaponPeel* Create(float x, float y, int level, Runner* runner);
  WeaponPeel* Init(float x, float y, int level, Runner* runner);

  engine::SpriteRenderer* spRender = nullptr;
  engine::Animator* animator = nullptr;
  AtTarget* atTarget = nullptr;
  int level = 0;
  bool landing = false;
  Rand rand{1};
  float gravitySign = 1;
  float scale = 1;
  float speed = 0;
  float lifeTimeEnd = 0;
  int throwerOwner = 0;  // the thrower's side, kept for the slip test after it has gone

  void StateDrop();
  void StatePeel();
  void StateWalk();
  void StateJump();
  void StateSlip();
  void StatePopOut();
  void SetPeel();
  void SetWalk();
  void SetJump();
  void SetPopOut();

  void GameUpdate() override { RunState(); }
  void OnDestroy() override;

 private:
  bool DamageOrSlip();
  bool Landing();
  bool FloorEdge();
  bool Out();
  void Face();
  void SetAnimSpeed(float s, bool restart);
};

class WeaponKnife : public WeaponBase {
 public:
  static WeaponKnife* Create(float x, float y, engine::Vector2 v, float range, Runner* rnr);
  int period = 0;
  void GameUpdate() override;
};

class WeaponShuriken : public WeaponBase {
 public:
  static WeaponShuriken* Create(float x, float y, engine::Vector2 v, Runner* rnr);
  engine::SpriteRenderer* spRender = nullptr;
  int period = 0;
  void GameUpdate() override;
};

class WeaponBoomerang : public WeaponBase {
 public:
  static WeaponBoomerang* Create(float x, float y, float vx, float range, int turnFrame, float gravitySign,
                                 Runner* rnr);
  engine::SpriteRenderer* spRender = nullptr;
  float startVx = 0;
  float range = 0;
  int turnFrame = 0;
  float gravitySign = 1;
  int period = 0;
  void GameUpdate() override;
};

// The runner's weapon messages: the senders (owner only) and the handlers every device runs.
namespace Weapons {
void NetSendPeel(Runner& r);
void NetSendKnife(Runner& r);
void NetSendShuriken(Runner& r);
void NetSendBoomerang(Runner& r);
void NetProcPeel(Runner& r, int px, int py, int lv);
void NetProcKnife(Runner& r, int px, int py, int sLR, int lv);
void NetProcShuriken(Runner& r, int px, int py, int angle16, int lv);
void NetProcBoomerang(Runner& r, int px, int py, int sLRG, int lv);
// Presses the attack pad with a weapon held: sends that weapon's message (the area weapons' are in
// AreaWeapons.h).
void Fire(Runner& r, ItemType t);
// The shuriken's target: the rival in front with the smallest x² + (4y)², or null.
Runner* ShurikenTarget(const Runner& thrower);
}  // namespace Weapons
