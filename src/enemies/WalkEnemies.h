#pragma once
// The walking kinds: plain walkers, helmets, dashers, the spat lion and the six runner clones.
#include "enemies/EnemyWalkBase.h"

class Pac : public EnemyWalkBase {
 public:
  static Pac* Create(float x, float y, float scale);
};

class Slyme : public EnemyWalkBase {
 public:
  static Slyme* Create(float x, float y, float scale);
};

// Stomped or shot, a helmet flies off spinning instead of being squashed.
class Helmet : public EnemyWalkBase {
 public:
  static Helmet* Create(float x, float y, float scale);
  void TransitStatePress(bool byRunner, engine::Vector2 toPlayerV) override;
  void StateKicked();
};

class Mask : public Helmet {
 public:
  static Mask* Create(float x, float y, float scale);
};

class PacDash : public EnemyWalkBase {
 public:
  static constexpr float dashRange = 112;
  static constexpr float dashMulti = 6;
  static PacDash* Create(float x, float y);
  void StateWatch();
};

class SlymeMetal : public EnemyWalkBase {
 public:
  static constexpr float dashRange = 48;
  static constexpr float dashMulti = 8;
  static SlymeMetal* Create(float x, float y);
  void StateWatch();
  void StateDash();
};

class PacLion : public EnemyWalkBase {
 public:
  static PacLion* Create(float x, float y, engine::Vector2 v);
};

// Clones look like runners: their sprites face right, so they mirror the base rule.
class CloneBase : public EnemyWalkBase {
 protected:
  void CloneMove(bool running);
};

class CloneJumper : public CloneBase {
 public:
  static constexpr float jumpRange = 64;
  float jumpPower = 3.75f, liftPower = 0.1875f;
  static CloneJumper* Create(float x, float y);
  void StateRun();
  void StateJump();
};

class CloneNapoleon : public CloneBase {
 public:
  static constexpr float jumpRange = 64;
  float jumpPower = 3.75f, liftPower = 0.1875f;
  static CloneNapoleon* Create(float x, float y);
  void StateRun();
  void StateJump();
};

class CloneDuctP : public CloneBase {
 public:
  static constexpr float jumpRange = 112;
  float jumpPower = 4.45f, liftPower = 0.1875f;
  static CloneDuctP* Create(float x, float y);
  void StateRun();
  void StateJump();
};

class CloneGuyL : public CloneBase {
 public:
  static constexpr float jumpRange = 64;
  float angleZ = 0, jumpYTarget = 0;
  static CloneGuyL* Create(float x, float y);
  void StateRun();
  void StateKick();
};

class CloneTee : public CloneBase {
 public:
  static CloneTee* Create(float x, float y);
  void StateAccelRun();
};

class CloneCaptain : public CloneBase {
 public:
  static constexpr float range = 128;
  static CloneCaptain* Create(float x, float y);
  void StateRun();
  void StateDash();
};

namespace Enemies {
// "Prefab/Enemy/<class>" and "Prefab/Trap/<class>" for every enemy and trap (unless already registered).
void RegisterTemplates();
}  // namespace Enemies
