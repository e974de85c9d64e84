#pragma once
// Map objects that act on runners without being enemies: spring boxes, warps, and the goal-pole gags (a
// pole that crashes and whose flag attacks, a pole on legs that runs away). They borrow the walking base's
// fields and frame but never register as attack targets, never hurt on contact and cannot be killed.
#include "enemies/EnemyWalkBase.h"
#include "frame/GameBehaviour.h"
#include "platform/engine/Math.h"
#include "platform/engine/World.h"

class Map;
class Runner;

class JumpBox : public EnemyWalkBase {
 public:
  static JumpBox* Create(float x, float y, bool reverse);
  void Init(float x, float y, bool rev);
  engine::Object* headPad = nullptr;
  engine::Object* basePad = nullptr;
  engine::Object* spring = nullptr;
  float scale = 1;
  float delta = 0;
  bool reverse = false;
  // A runner at p with r = its radius - 2 stands in the square neighbourhood of the box.
  bool CheckRide(engine::Vector2 p, float r) const;
  void StateStand();
  void StateBound();
  void ScaleDraw();
  void TransitStatePress(bool, engine::Vector2) override {}
};

class Warp : public GameBehaviour {
 public:
  static constexpr float hitRadius = 10;
  static Warp* Create(engine::Vector2 p, engine::Vector2 target, int typeAB);
  void Init(engine::Vector2 p, engine::Vector2 target, int typeAB);
  engine::Vector2 target;  // x = 0: no partner
  int typeAB = 0;
  float scale = 1;
  void StateStay();
  void GameUpdate() override { RunState(); }
};

class PoleFlagSpike : public GameBehaviour {
 public:
  engine::SpriteRenderer* spRender = nullptr;
  engine::Vector3 transP;
  engine::Vector2 transV;
  float r = 0;
  float rv = 0;
  void SetFall();
  void StateFall();
  void StateAttack();
  void GameUpdate() override { RunState(); }
};

class PoleFragment : public GameBehaviour {
 public:
  static PoleFragment* Create(float x, float y);
  engine::Vector3 transP;
  engine::Vector2 transV;
  float rv = 0;
  void GameUpdate() override;
};

class PoleCrash : public EnemyWalkBase {
 public:
  static PoleCrash* Create(float x, float y);
  engine::Object* pole = nullptr;
  engine::Object* poleHead = nullptr;
  PoleFlagSpike* poleFlagSpike = nullptr;
  void StateStand();
  void TransitStatePress(bool, engine::Vector2) override {}
};

class PoleRunaway : public EnemyWalkBase {
 public:
  static PoleRunaway* Create(Map* map, float x, float y, bool poleRoll);
  void Init(Map* m, float x, float y, bool poleRoll);
  engine::Object* cube = nullptr;
  engine::Object* legs = nullptr;
  engine::Object* poleNode = nullptr;
  Map* map = nullptr;
  int chipX = 0, chipY = 0;
  bool roll = false;
  float poleAngle = 0;
  void StateSleep();
  void StateRun();
  void StatePoleRoll();
  void TransitStatePress(bool, engine::Vector2) override {}

 private:
  void Erase();
  void SetPoleRotation();
};
