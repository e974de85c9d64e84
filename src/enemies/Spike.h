#pragma once
// Spikes fixed to the solid chip that carries them: the plain one, the one that pulls in and out on the
// shared clock, the two that spring out when the runner comes near, and a hanging row that falls. Each
// device runs its own against its own runner; weapons can hit them but never destroy them.
#include <vector>

#include "frame/GameBehaviour.h"
#include "platform/engine/Math.h"
#include "platform/engine/Object.h"
#include "platform/engine/World.h"
#include "stage/Map.h"

class AtTarget;

class Spike : public GameBehaviour {
 public:
  engine::Vector3 baseP;   // rest position when out
  engine::Vector3 transP;  // current position
  engine::Vector2 cycleV;  // unit vector towards the carrying chip
  float radius = 0;
  AtTarget* atTarget = nullptr;

  static Spike* Create(float x, float y, Map::Dir dir);
  void Init(float x, float y, Map::Dir dir);
  void StateStand();
  void GameUpdate() override { RunState(); }
  void OnDestroy() override;

 protected:
  void CheckHitRunner();
  bool CheckScreenOut();
  void Place();
  // Puts the spike at p and shows it there at once.
  void SpringOut();
};

class SpikeCycle : public Spike {
 public:
  static SpikeCycle* Create(float x, float y, Map::Dir dir);
  // How far in (0 out, 1 in) a cycling spike is at a play frame.
  static float InShare(int playFrame);
  void StateCycle();
};

class SpikeHide : public Spike {
 public:
  static SpikeHide* Create(float x, float y, Map::Dir dir, bool mega);
  void StateHide();
};

class SpikeMurio : public Spike {
 public:
  static SpikeMurio* Create(float x, float y, Map::Dir dir);
  void StateHide();
};

class SpikeFall : public Spike {
 public:
  Map* map = nullptr;
  engine::Vector2 watchP;
  int count = 0;
  int looks = 0;  // 1: the tinted kind
  float range = 0;
  engine::Color color = engine::Color::White();
  float vy = 0;
  std::vector<engine::Handle<engine::Object>> childs;

  static SpikeFall* Create(float x, float y, int count, bool looks, float range, Map* map);
  void Init(float x, float y, int cnt, bool lk, float rg, Map* mp);
  void StateWatch();
  void StateFalling();

 private:
  void CheckHitChildren();
};

namespace Enemies {
void RegisterSpikeTemplates();
}  // namespace Enemies
