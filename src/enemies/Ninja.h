#pragma once
// The ninja walks along floors, walls and ceilings (it turns to follow the surface it touches) and throws
// a shuriken at fixed intervals; the hard kind throws more often.
#include "enemies/EnemyWalkBase.h"

class Ninja : public EnemyWalkBase {
 public:
  int shotInterval = 600;
  int shotFrame = 0;

  static Ninja* Create(float x, float y, bool upsideDown, bool kun);
  void InitNinja(float x, float y, bool upsideDown, bool hard);
  void StateMoveNinja();
  void StateFallout();
  void TransitStatePress(bool byRunner, engine::Vector2 toPlayerV) override;
  // Its own axes after its rotation.
  engine::Vector2 Up() const;
  engine::Vector2 Right() const;

 private:
  void NinjaMove();
  void NinjaRestrict();
};

// The ninja's throwing star: flies straight for its life, which does not count down while it touches.
class Shuriken : public GameBehaviour {
 public:
  engine::Vector3 transP;
  engine::Vector2 transV;
  int frame = 0;
  static Shuriken* Create(engine::Vector2 p, engine::Vector2 v, float sec);
  void Init(engine::Vector2 p, engine::Vector2 v, float sec);
  void GameUpdate() override;
};

namespace Enemies {
void RegisterChaserTemplates();
}  // namespace Enemies
