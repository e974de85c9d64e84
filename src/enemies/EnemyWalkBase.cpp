/*
 * Moves a circular enemy through the map and settles its contacts with the runner and with
 * weapons. Init puts it in StateMove, which runs once per update until a stomp, an accepted hit on
 * the runner or a spent attack target calls TransitStatePress. StatePress then blinks the
 * flattened sprite and destroys the object. The attack target belongs to the enemy and is handed
 * back through RemoveTarget on death or destruction.
 */
#include "enemies/EnemyWalkBase.h"

#include <cmath>

#include "frame/CameraUtil.h"
#include "frame/ExMath.h"
#include "frame/Game.h"
#include "platform/Log.h"
#include "platform/engine/Animator.h"
#include "platform/engine/SpriteRenderer.h"
#include "platform/engine/World.h"
#include "runner/AttackManager.h"
#include "runner/Runner.h"
#include "runner/RunnerFrame.h"
#include "stage/Map.h"
#include "stage/StageTemplates.h"

namespace World = engine::World;
using engine::Vector2;
using engine::Vector3;

engine::Object* EnemyWalkBase::SpawnObject(const std::string& name, float scale) {
  engine::Object* o = World::Instantiate("Prefab/Enemy/" + name);
  if (!o) return nullptr;
  const Vector3 s = o->transform.localScale();
  o->transform.SetLocalScale(s * scale);
  return o;
}

void EnemyWalkBase::TakeComponents() {
  animator = gameObject()->GetComponent<engine::Animator>();
  spRender = gameObject()->GetComponent<engine::SpriteRenderer>();
}

// Call once per enemy, since it multiplies radius by the scale. The centre is raised to keep the
// feet in place: at scale 2 a radius of 8 becomes 16 and y goes up by 8.
void EnemyWalkBase::Init(float x, float y) {
  const float s = std::fabs(transform()->localScale().x);
  const float r0 = radius;
  radius = s * r0;
  transP = {x, y + (s - 1) * r0, transform()->position().z};
  transform()->SetPosition(transP);
  transV = {-speedX, 0};
  if (AttackManager* am = AttackManager::Create())
    atTarget = am->AppendAtTarget(transP.xy(), radius, 1, AtTarget::ownerEnemy);
  SetState(&EnemyWalkBase::StateMove);
}

void EnemyWalkBase::OnDestroy() { RemoveTarget(); }

// Clearing the pointer makes repeated calls harmless; a press and the later OnDestroy both come
// through here. The manager may already be gone by then.
void EnemyWalkBase::RemoveTarget() {
  if (atTarget && AttackManager::This) AttackManager::This->RemoveAtTarget(atTarget);
  atTarget = nullptr;
}

// Contacts are tested after the map has corrected the position. A press in ProcessHitPlayer drops
// atTarget, so ProcessDamage returns early and the score is not added twice.
void EnemyWalkBase::StateMove() {
  ProcessMove();
  ProcessRestrict();
  ProcessHitPlayer();
  ProcessDamage();
  PlaceAndFace();
  CheckScreenOut();
}

void EnemyWalkBase::ProcessMove() {
  transV.y += Game::GravityDelta(transV.y, gravityCo, 1);
  // Only the sign of the horizontal speed carries over. A wall reflection of 0.5 on -0.25 leaves
  // 0.245, and this makes it 0.25 again.
  transV.x = transV.x < 0 ? -speedX : speedX;
  transP.x += transV.x;
  transP.y += transV.y;
}

void EnemyWalkBase::ProcessRestrict() {
  landing = false;
  Map* map = Map::I();
  if (!map) return;
  // The second pass handles a contact that remains after the first correction, such as a wall next
  // to the floor. An upward reflection in either pass counts as landing.
  for (int pass = 0; pass < 2; ++pass) {
    Vector2 adjustV, reflectV;
    if (map->CollisionSphere(transP.xy(), radius, transV, adjustV, reflectV, 1) == Map::Chip::None) break;
    transP.x += adjustV.x;
    transP.y += adjustV.y;
    transV.x += reflectV.x * 0.99f;
    transV.y += reflectV.y * 0.5f;
    landing |= reflectV.y * 0.5f > 0;
  }
}

void EnemyWalkBase::ProcessHitPlayer() {
  Runner* me = Runner::This;
  if (!me) return;
  const Vector2 d = me->transP.xy() - transP.xy();
  const float reach = me->radius() + radius - 3;
  if (d.sqrMagnitude() > reach * reach) return;
  // Being slightly higher is enough for a stomp: 16 units to the side needs 1 unit of height.
  // Otherwise the enemy is pressed only if the runner takes the damage, and walks on if not.
  if (d.y >= std::fabs(d.x) * pressYXco)
    TransitStatePress(true, d);
  else if (me->SetDamage())
    TransitStatePress(false, d);
}

void EnemyWalkBase::ProcessDamage() {
  if (!atTarget) return;
  // The target follows the enemy here, after movement, so weapons meet it at its present place.
  atTarget->position = transP.xy();
  if (atTarget->hitPoint <= 0) {
    TransitStatePress(false, {0, 0});
    RemoveTarget();
  }
}

void EnemyWalkBase::PlaceAndFace() {
  transform()->SetPosition(transP);
  Vector3 s = transform()->localScale();
  s.x = transV.x < 0 ? std::fabs(s.x) : -std::fabs(s.x);  // the sprites face left
  transform()->SetLocalScale(s);
}

bool EnemyWalkBase::CheckScreenOut() {
  const float cx = CameraUtil::mainP.x - transP.x;
  // 147456 is 384 squared, which covers both sides of the camera without an absolute value.
  if (transP.y < -radius || cx * cx > 147456.0f) {
    World::Destroy(gameObject());
    return true;
  }
  return false;
}

void EnemyWalkBase::TransitStatePress(bool byRunner, Vector2) {
  if (byRunner && Runner::This) Runner::This->SetPop();
  Game::score += 50;
  RunnerFrame::PlaySe(transP, 4, 0.9f, 1);
  SetState(&EnemyWalkBase::StatePress);
  RemoveTarget();
  // Lowering the centre keeps the flattened sprite on the ground: with radius 8 it drops 6, and
  // the quarter height leaves 2 below the centre.
  transP.y -= radius * 0.75f;
  transform()->SetPosition(transP);
  const Vector3 s = transform()->localScale();
  transform()->SetLocalScale({s.x * 1.25f, s.y * 0.25f, s.z});
}

void EnemyWalkBase::StatePress() {
  ++step;
  // Bit 1 of step gives two updates hidden, two shown.
  if (spRender) spRender->enabled = (step & 2) == 0;
  if (step >= 20) World::Destroy(gameObject());
}

bool EnemyWalkBase::RunnerAhead(float n) const {
  if (!Runner::This) return false;
  const float dx = Runner::This->transP.x - transP.x;
  // A runner at exactly the same x is not ahead in either direction.
  return transV.x < 0 ? (dx >= -n && dx < 0) : (dx > 0 && dx <= n);
}

void EnemyWalkBase::SetAnimSpeed(float s) {
  if (animator) animator->speed = s;
}

void EnemyWalkBase::SetAnimBool(const char* name, bool value) {
  if (animator) animator->SetBool(name, value);
}

void EnemyWalkBase::SetRotationZ(float degrees) {
  const Vector3 e = transform()->localEulerAngles();
  transform()->SetLocalEulerAngles({e.x, e.y, degrees});
}

engine::Object* Enemies::SpriteTemplateObject(const char* name, std::string_view spriteName, std::string_view clip,
                                              float scale, int order) {
  engine::Object* o = SpriteObject(name, spriteName, order);
  // An empty clip leaves a still sprite with no Animator, which the SetAnim functions tolerate.
  if (!clip.empty()) o->AddComponent<engine::Animator>()->Play(clip);
  if (scale != 1) o->transform.SetLocalScale({scale, scale, scale});
  return o;
}
