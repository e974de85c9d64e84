#pragma once
// The enemies that do not walk: hoverers, ghosts, shooters, saucers and ships, with the enemy bullet. They
// keep the walking base's contact (stomp or hurt), weapon damage and screen-out test and replace its move.
#include "enemies/EnemyWalkBase.h"

class Invador : public EnemyWalkBase {
 public:
  engine::Vector3 baseP;  // hover centre
  engine::Vector2 hoverV{0, 24};

  static Invador* Create(float x, float y);
  void Init(float x, float y);
  void StateHover();
  void StateFall();
  void TransitStatePress(bool byRunner, engine::Vector2 toPlayerV) override;

 protected:
  // How a kind reacts to its death: the sound, and whether it flashes and comes to the front.
  int pressSe = 14;
  bool pressFlash = true;
  bool pressFront = true;
  void Place();
  void AddTarget(int hp);
};

class Ghost : public Invador {
 public:
  static Ghost* Create(float x, float y);
  void InitGhost(float x, float y);
};

// Loops around the screen with the camera until it has taken 12 hits.
class GhostArima : public Ghost {
 public:
  engine::Vector3 localP;  // relative to the camera
  engine::Vector2 p0, p1, v0, v1;
  float t = 0, td = 0;
  static GhostArima* Create(float x, float y);
  void InitArima(float x, float y);
  void StateRound();
};

// Jumps up out of the bottom of the map and peaks at its chip; the feinting kind loops once at the top.
class GhostPuku : public Ghost {
 public:
  bool feint = false;
  engine::Vector2 p0, p1, v0, v1;
  float t = 0;
  static GhostPuku* Create(float x, float y, bool feint);
  void InitPuku(float x, float y, bool f);
  void StateJump();
  void StateFeint();
};

class InvadorBullet : public Invador {
 public:
  enum class BulletType : int32_t { Shot = 0, Ways = 1, Radiate = 2 };
  static constexpr int hp = 4;
  BulletType bullet = BulletType::Shot;
  int bulletFrame = 0;
  static InvadorBullet* Create(float x, float y, BulletType bullet);
  void InitShooter(float x, float y, BulletType bt);
  void StateWatch();
  void StateShot();
  void StateWays();
  void StateRadiate();

 private:
  // The runner's offset when it is far enough (more than 32 units) to be shot at.
  bool Aim(engine::Vector2& d) const;
  void EndFiring();
};

class InvadorUfo : public Invador {
 public:
  int bulletFrame = 0;
  static InvadorUfo* Create(float x, float y, bool bullet);
  void InitUfo(float x, float y, bool bullet);
  void StateUfo();
};

class Ship : public Invador {
 public:
  static Ship* Create(float x, float y, float vx);
  void InitShip(float x, float y, float vx);
  void StateCannonBall();

 protected:
  void ShipMove();
};

class ShipCurve : public Ship {
 public:
  float turnSign = 1;
  static ShipCurve* Create(float x, float y, float vx);
  void InitCurve(float x, float y, float vx);
  void StateCurve();
};

// One ship of a formation flying a fixed path relative to the camera; each brings the next one.
class GalagaArray : public Ship {
 public:
  int arrayIndex = 0;
  int arrayFrame = 0;
  engine::Vector3 localP;
  engine::Vector2 targetP;
  float speed = 3;
  float angle = 0;
  float angleDelta = 0.09817477f;
  bool close = false;
  int wait = 0;
  static GalagaArray* Create(int count);
  void InitArray(int index);
  // False when the ship is gone (the path's end).
  bool SetTarget(int tid);
  void StateHoming();

 private:
  void TurnTowards(float radian);
};

// The enemies' projectile: flies straight, hurts the runner it touches, bursts on walls.
class Bullet : public GameBehaviour {
 public:
  engine::Vector3 transP;
  engine::Vector2 transV;
  int ix = 0, iy = 0;
  static Bullet* Create(engine::Vector2 p, engine::Vector2 v);
  void Init(engine::Vector2 p, engine::Vector2 v);
  void StateMove();
  void StateDestroy();
  void GameUpdate() override { RunState(); }
};

namespace Enemies {
void RegisterFlyingTemplates();
}  // namespace Enemies
