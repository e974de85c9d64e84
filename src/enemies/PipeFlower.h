#pragma once
// What lives in pipes: the plant that rises and sinks on a fixed cycle (its lion kind may spit out a walking
// lion instead), and the generators that emit a limited number of lions, rising hoverers or rising ships.
#include "enemies/Invador.h"
#include "stage/Map.h"

class PipeFlower : public GameBehaviour {
 public:
  engine::Handle<engine::Object> flowerObject;  // the head
  engine::Vector3 baseP;  // fully risen
  engine::Vector3 transP;
  engine::Vector2 transV;
  float radius = 8;
  AtTarget* atTarget = nullptr;
  bool paclion = false;
  int32_t randKey = 0;

  static PipeFlower* Create(float x, float y, bool paclion);
  void Init(float x, float y, bool pac);
  void StateCycle();
  void StateFall();
  void TransitStatePress(bool byRunner, engine::Vector2 toPlayerV);
  void GameUpdate() override { RunState(); }
  void OnDestroy() override;

 private:
  void CheckHitRunner();
  void ProcessDamage();
  void RemoveTarget();
};

class PipeGenerator : public GameBehaviour {
 public:
  engine::Vector3 transP;
  Map::Chip type = Map::Chip::None;
  int genFrame = 0;
  int genCount = 0;

  static PipeGenerator* Create(float x, float y, Map::Chip chip);
  void Init(float x, float y, Map::Chip chip);
  void StateWatch();
  void StateCycle();
  void GameUpdate() override { RunState(); }

 private:
  void Emit();
  void CheckScreenOut();
};

class PipeGenInvador : public Invador {
 public:
  static PipeGenInvador* Create(float x, float y);
  void StateRise();
};

// Rises out of a pipe; it cannot be stomped or shot.
class PipeGenShip : public GameBehaviour {
 public:
  engine::Vector3 transP;
  static PipeGenShip* Create(float x, float y);
  void StateRise();
  void GameUpdate() override { RunState(); }
};

namespace Enemies {
void RegisterPipeTemplates();
}  // namespace Enemies
