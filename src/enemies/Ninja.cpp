/*
 * An enemy that walks along whatever surface it touches, using axes taken from its own rotation.
 * Each frame NinjaMove presses it towards its floor, NinjaRestrict pushes it out of the map and
 * turns it to the surface, and then come contact, damage and the throw countdown. The landing flag
 * links the frames: what NinjaRestrict finds decides whether the next NinjaMove also walks
 * forward. The Shuriken it throws moves and hits independently of it.
 */
#include "enemies/Ninja.h"

#include <cmath>

#include "AssetNames.h"
#include "enemies/MegaPacChaser.h"
#include "frame/ExMath.h"
#include "frame/Game.h"
#include "platform/engine/SpriteRenderer.h"
#include "platform/engine/Time.h"
#include "runner/AttackManager.h"
#include "runner/Runner.h"
#include "runner/RunnerFrame.h"
#include "stage/Map.h"

namespace World = engine::World;
using engine::Vector2;
using engine::Vector3;

using ExMath::kPi;
constexpr float kDegrees = ExMath::kDegreesPerRadian;

Ninja* Ninja::Create(float x, float y, bool upsideDown, bool kun) {
  Ninja* e = Spawn<Ninja>(kun ? "NinjaKun" : "Ninja");
  if (e) e->InitNinja(x, y, upsideDown, kun);
  return e;
}

void Ninja::InitNinja(float x, float y, bool upsideDown, bool hard) {
  transP = {x, y, transform()->position().z};
  transform()->SetPosition(transP);
  if (AttackManager* am = AttackManager::Create())
    atTarget = am->AppendAtTarget(transP.xy(), radius, 1, AtTarget::ownerEnemy);
  if (upsideDown) {  // hangs from the ceiling, facing the same way
    transform()->SetLocalEulerAngles({0, 0, 180});
    transform()->SetLocalScale({-1, 1, 1});
  }
  // The hard kind throws every 240 frames instead of 600.
  if (hard) shotInterval = int(600 * 0.4f);
  shotFrame = shotInterval;
  transV = {};
  SetState(&Ninja::StateMoveNinja);
}

// At a rotation of 90 degrees this is (0, 1) and Up is (-1, 0): the ninja walks up a wall whose
// surface faces left.
Vector2 Ninja::Right() const { return ExMath::Direction(transform()->localEulerAngles().z / kDegrees); }

Vector2 Ninja::Up() const {
  const Vector2 r = Right();
  return {-r.y, r.x};
}

void Ninja::NinjaMove() {
  transV = Up() * -speedX;  // presses towards its own floor
  if (landing) transV = transV + Right() * speedX;
  transP.x += transV.x;
  transP.y += transV.y;
}

void Ninja::NinjaRestrict() {
  landing = false;
  Vector2 n{};
  Map* map = Map::I();
  if (!map) return;
  // The second pass catches another surface met after the first push, as in a corner; both normals
  // then go into n.
  for (int pass = 0; pass < 2; ++pass) {
    Vector2 adjustV, reflectV;
    if (map->CollisionSphere(transP.xy(), 8, transV, adjustV, reflectV, 1) == Map::Chip::None) continue;
    transP.x += adjustV.x;
    transP.y += adjustV.y;
    n = n + reflectV;
    landing = true;
  }
  if (!landing) return;
  // A third of the way towards the surface's normal each frame: it follows corners onto walls and ceilings.
  const float m = n.magnitude();
  const Vector2 nn = m > 0 ? n * (1 / m) : Vector2{};
  // Up counts double against the unit normal. On a floor against a wall facing left this gives
  // (-1, 2), an angle of about 116.6 degrees, so the ninja tilts by 26.6 degrees in the first
  // frame. If the normals cancel out, the rotation stays as it is.
  const Vector2 to = Up() * 2 + nn;
  const float upAngle = ExMath::AngleOf(to);
  const Vector3 e = transform()->localEulerAngles();
  transform()->SetLocalEulerAngles({e.x, e.y, upAngle * kDegrees - 90});
}

void Ninja::StateMoveNinja() {
  NinjaMove();
  NinjaRestrict();
  ProcessHitPlayer();
  // A press has already moved it to StateFallout; going on could score it twice or tint it again.
  if (!IsState(&Ninja::StateMoveNinja)) return;
  ProcessDamage();
  if (!IsState(&Ninja::StateMoveNinja)) return;
  transform()->SetPosition(transP);
  --shotFrame;
  if (spRender && shotFrame <= 40)  // flashes before a throw
    spRender->color = (shotFrame & 4) ? engine::Color{1, 0.25f, 0, 1} : engine::Color::White();
  if (shotFrame <= 0) {
    shotFrame = shotInterval;
    if (spRender) spRender->color = engine::Color::White();
    // The scale's sign makes both stances throw the same way. Upright at scale 1 gives (-1.5, 0);
    // hanging, Right is (-1, 0) and the scale -1, which again gives (-1.5, 0).
    Shuriken::Create(transP.xy(), Right() * (-1.5f * transform()->localScale().x), 1);
    RunnerFrame::PlaySe(transP, 13, 0.9f, 1);
  }
  CheckScreenOut();
}

void Ninja::TransitStatePress(bool byRunner, Vector2 toPlayerV) {
  if (byRunner && Runner::This) Runner::This->SetPop();
  Game::score += 50;
  RunnerFrame::PlaySe(transP, 10, 0.9f, 1);
  SetState(&Ninja::StateFallout);
  // A fixed kick away from the runner. A shot passes a zero vector, which sends it to the right.
  transV = {toPlayerV.x <= 0 ? 2.0f : -2.0f, 2};
  SetAnimSpeed(0);
  if (spRender) spRender->color = engine::Color::White();
  RemoveTarget();
}

void Ninja::StateFallout() {
  transV.y += Game::GravityDelta(transV.y, 0.5f, 1);
  transP.x += transV.x;
  transP.y += transV.y;
  transform()->SetPosition(transP);
  const Vector3 e = transform()->localEulerAngles();
  SetRotationZ(e.z + engine::Time::deltaTime() * 720);
  CheckScreenOut();
}

// --- shuriken ---

Shuriken* Shuriken::Create(Vector2 p, Vector2 v, float sec) {
  engine::Object* o = World::Instantiate("Prefab/Enemy/Shuriken");
  Shuriken* s = o ? o->GetComponent<Shuriken>() : nullptr;
  if (s) s->Init(p, v, sec);
  return s;
}

void Shuriken::Init(Vector2 p, Vector2 v, float sec) {
  transP = {p.x, p.y, transform()->position().z};
  transform()->SetPosition(transP);
  transV = v;
  // Seconds become frames at 60 per second: the ninja's 1 second at speed 1.5 covers 90 units.
  frame = int(sec * 60);
}

void Shuriken::GameUpdate() {
  transP.x += transV.x;
  transP.y += transV.y;
  transform()->SetPosition(transP);
  const Vector3 e = transform()->localEulerAngles();
  transform()->SetLocalEulerAngles({e.x, e.y, e.z + 24});
  if (Runner* me = Runner::This) {
    if ((me->transP.xy() - transP.xy()).sqrMagnitude() <= me->radius() * me->radius()) {
      me->SetDamage();
      return;
    }
  }
  if (frame-- <= 1) World::Destroy(gameObject());
}

namespace Enemies {

// Both ninja templates use the same class; the throwing rate comes from InitNinja, not from the
// template.
void RegisterChaserTemplates() {
  namespace sprite = asset_names::sprite;
  namespace anim = asset_names::anim;
  RegisterSpriteTemplate<MegaPacChaser>("Prefab/Enemy/MegaPacChaser", "MegaPacChaser", sprite::MegaPacChaser0,
                                        anim::MegaPacChaserChomp, 4, 9);
  RegisterSpriteTemplate<Ninja>("Prefab/Enemy/Ninja", "Ninja", sprite::Ninja0, anim::NinjaMove);
  RegisterSpriteTemplate<Ninja>("Prefab/Enemy/NinjaKun", "NinjaKun", sprite::NinjaKun0, anim::NinjaKunMove);
  RegisterSpriteTemplate<Shuriken>("Prefab/Enemy/Shuriken", "Shuriken", sprite::Shuriken, {}, 1, 12);
}

}  // namespace Enemies
