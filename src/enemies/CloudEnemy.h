#pragma once
// Clouds that knock out the runner who touches them (one drops on runners below, one strikes lightning),
// and the bolt they strike. Clouds have no attack target: weapons pass through them.
#include "enemies/EnemyWalkBase.h"

class CloudEnemy : public EnemyWalkBase {
 public:
  float baseScale = 1;
  static CloudEnemy* Create(float x, float y);
  void InitCloud(float x, float y);
  // Knocks out a touching runner and wakes up; true when it did.
  bool ProceDetectPlayer();
  void StateSleep();
  void StateAwake();
  // Clouds run while the game is paused too; only the awake blinking goes on then.
  void Update() override { RunState(); }

 protected:
  void WakeUp();
};

class CloudDrop : public CloudEnemy {
 public:
  static CloudDrop* Create(float x, float y);
  void StateSleepDrop();
  void StateDrop();
};

class CloudThunder : public CloudEnemy {
 public:
  static CloudThunder* Create(float x, float y);
  void StateSleepThunder();
};

// A bolt from under a cloud to the bottom of the map; it hurts the runner at most once.
class Thunder : public GameBehaviour {
 public:
  engine::Vector3 transP;
  bool hit = false;
  float oy = 0, vy = 0;
  static Thunder* Create(float x, float y);
  void Init(float x, float y);
  void GameUpdate() override;
};

// One flickering piece of a bolt.
class ThunderChip : public GameBehaviour {
 public:
  static constexpr int frames = 50;
  engine::Vector3 scale{1, 1, 1};
  static ThunderChip* Create(float x, float y);
  void GameUpdate() override;
};

namespace Enemies {
void RegisterCloudTemplates();
}  // namespace Enemies
