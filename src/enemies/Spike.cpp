/*
 * Spawns the fixed and falling spikes and runs each as a small state machine. Init sets baseP, the
 * position when fully out, and the Create methods of the moving kinds then replace the standing
 * state. Hidden kinds start with transP pushed along cycleV into the carrier and jump back to
 * baseP when the runner is near, after which they share the plain spike's state. The falling row
 * has its own Init and moves child objects instead. Each state ends with CheckScreenOut, which
 * destroys the object once it is far away or below the stage.
 */
#include "enemies/Spike.h"

#include <cmath>

#include "AssetNames.h"
#include "effects/Effects.h"
#include "enemies/EnemyWalkBase.h"
#include "frame/CameraUtil.h"
#include "frame/Game.h"
#include "platform/Log.h"
#include "platform/engine/SpriteRenderer.h"
#include "runner/AttackManager.h"
#include "runner/Runner.h"
#include "runner/RunnerFrame.h"
#include "stage/StageTemplates.h"

namespace World = engine::World;
using engine::Vector2;
using engine::Vector3;

namespace {

// Returns null if the template yields no object or the object lacks component T. In the second
// case the object is destroyed, so no half-made trap stays in the world.
template <class T>
T* SpawnTrap(const std::string& name) {
  engine::Object* o = World::Instantiate("Prefab/Trap/" + name);
  T* t = o ? o->GetComponent<T>() : nullptr;
  if (!t && o) World::Destroy(o);
  return t;
}

// Points from the spike into its carrier, opposite to the way the spike points: a D spike hangs
// from a chip above it, hence {0, 1}.
Vector2 CycleV(Map::Dir dir) {
  switch (dir) {
    case Map::Dir::D: return {0, 1};
    case Map::Dir::R: return {-1, 0};
    case Map::Dir::L: return {1, 0};
    default: return {0, -1};
  }
}

Vector3 AsV3(Vector2 v) { return {v.x, v.y, 0}; }

}  // namespace

// --- the plain spike ---

Spike* Spike::Create(float x, float y, Map::Dir dir) {
  Spike* s = SpawnTrap<Spike>("Spike");
  if (s) s->Init(x, y, dir);
  return s;
}

// The radius comes from the template's scale, so scale 1 gives 8 and scale 3 gives 24. It is read
// from x because y may be negated below.
void Spike::Init(float x, float y, Map::Dir dir) {
  Vector3 s = transform()->localScale();
  radius = 8 * s.x;
  cycleV = CycleV(dir);
  // The pictures point up; the others are mirrored and turned from that.
  if (dir == Map::Dir::D || dir == Map::Dir::L) s.y = -s.y;
  transform()->SetLocalScale(s);
  // A -90 degree turn makes an upward picture point right. For L the picture was mirrored to point
  // down first, so the same turn makes it point left.
  if (dir == Map::Dir::R || dir == Map::Dir::L) transform()->SetLocalEulerAngles({0, 0, -90});
  // A bigger spike stands out from its carrier so that its base stays on the carrier's face.
  baseP = Vector3{x, y, transform()->position().z} - AsV3(cycleV * (radius - 8));
  transP = baseP;
  Place();
  if (AttackManager* am = AttackManager::Create())
    atTarget = am->AppendAtTarget(transP.xy(), radius, 1, AtTarget::ownerEnemy);
  SetState(&Spike::StateStand);
}

void Spike::OnDestroy() {
  // The manager may already be gone when the spike is destroyed, so This is tested before the
  // target is handed back.
  if (atTarget && AttackManager::This) AttackManager::This->RemoveAtTarget(atTarget);
  atTarget = nullptr;
}

void Spike::Place() { transform()->SetPosition(transP); }

void Spike::SpringOut() {
  // Played before the move, so the sound comes from the hidden position.
  RunnerFrame::PlaySe(transP, 14, 0.9f, 1);
  transP = baseP;
  Place();
}

// The hit circle is smaller than the picture and shifted towards the carrier. With radius 8 its
// centre lies 3 units in and its radius is 4.5, so it reaches only 1.5 units past transP on the
// pointed side.
void Spike::CheckHitRunner() {
  Runner* me = Runner::This;
  if (!me) return;
  const Vector2 h = transP.xy() + cycleV * (radius * 0.375f);
  const float reach = radius * 0.5625f + me->radius();
  if ((me->transP.xy() - h).sqrMagnitude() < reach * reach) me->SetDamage();
}

// Distance counts on both sides of the camera: more than 256 units left or right removes the
// spike. Returns true if it was destroyed, so a caller must not go on using it as a live spike.
bool Spike::CheckScreenOut() {
  const float dx = CameraUtil::mainP.x - transP.x;
  if (transP.y < -2 * radius || dx * dx > 256.0f * 256.0f) {
    World::Destroy(gameObject());
    return true;
  }
  return false;
}

void Spike::StateStand() {
  CheckHitRunner();
  CheckScreenOut();
}

// --- the cycling spike ---

SpikeCycle* SpikeCycle::Create(float x, float y, Map::Dir dir) {
  SpikeCycle* s = SpawnTrap<SpikeCycle>("SpikeCycle");
  if (!s) return nullptr;
  s->Init(x, y, dir);
  // Has to follow Init, which sets StateStand.
  s->SetState(&SpikeCycle::StateCycle);
  return s;
}

// One cycle is 120 frames: 10 sliding out, 50 out, 10 sliding in, 50 in. Frame 5 gives 0.5, which
// StateCycle turns into 6 of its 12 units.
float SpikeCycle::InShare(int playFrame) {
  // The second modulo keeps negative frames in range, since % keeps the sign in C++: -1 becomes
  // 119.
  const int a = ((playFrame % 120) + 120) % 120;
  if (a < 10) return 1 - 0.1f * float(a);
  if (a < 60) return 0;
  if (a < 70) return float(a - 60) * 0.1f;
  return 1;
}

void SpikeCycle::StateCycle() {
  // The shared clock, so every device shows it at the same place.
  transP = baseP + AsV3(cycleV * (InShare(Game::playFrame()) * 12));
  Place();
  CheckHitRunner();  // also while in: the carrier keeps the runner away then
  CheckScreenOut();
}

// --- the spikes that spring out ---

SpikeHide* SpikeHide::Create(float x, float y, Map::Dir dir, bool mega) {
  SpikeHide* s = SpawnTrap<SpikeHide>(mega ? "SpikeHideMega" : "SpikeHide");
  if (!s) return nullptr;
  s->Init(x, y, dir);
  // Scales with the size: 12 units in for radius 8, 36 for radius 24.
  s->transP = s->baseP + AsV3(s->cycleV * (s->radius * 1.5f));
  s->Place();
  s->SetState(&SpikeHide::StateHide);
  return s;
}

void SpikeHide::StateHide() {
  if (Runner* me = Runner::This) {
    // Undoes the shift made in Init, so the distance is measured from the x, y given to Create
    // whatever the spike's size.
    const Vector2 c = (baseP + AsV3(cycleV * (radius - 8))).xy();
    const float reach = me->radius() + 16;
    if ((me->transP.xy() - c).sqrMagnitude() < reach * reach) {
      // The hidden state makes no hit test; contact starts to hurt with StateStand.
      SetState(&Spike::StateStand);
      SpringOut();
    }
  }
  CheckScreenOut();
}

SpikeMurio* SpikeMurio::Create(float x, float y, Map::Dir dir) {
  SpikeMurio* s = SpawnTrap<SpikeMurio>("SpikeMurio");
  if (!s) return nullptr;
  s->Init(x, y, dir);
  s->transP = s->baseP + AsV3(s->cycleV * 16);
  s->Place();
  s->SetState(&SpikeMurio::StateHide);
  return s;
}

void SpikeMurio::StateHide() {
  if (Runner* me = Runner::This) {
    // Much tighter than SpikeHide: the runner must come within 4 units plus its own radius of the
    // out position.
    const float reach = me->radius() + 4;
    if ((me->transP.xy() - baseP.xy()).sqrMagnitude() < reach * reach) {
      SetState(&Spike::StateStand);
      SpringOut();
    }
  }
  CheckScreenOut();
}

// --- the falling row ---

SpikeFall* SpikeFall::Create(float x, float y, int count, bool looks, float range, Map* map) {
  SpikeFall* s = SpawnTrap<SpikeFall>("SpikeFall");
  if (s) s->Init(x, y, count, looks, range, map);
  return s;
}

// Does not call Spike::Init, so no attack target is registered and radius stays 0, which puts the
// lower limit in CheckScreenOut at y = 0. The map pointer is kept and read during the fall, so the
// map must outlive the row.
void SpikeFall::Init(float x, float y, int cnt, bool lk, float rg, Map* mp) {
  map = mp;
  count = cnt;
  looks = lk ? 1 : 0;
  range = rg;
  color = lk ? engine::Color{1, 1, 0.5f, 1} : engine::Color::White();
  vy = 0;
  // The middle of the row: three children at x, x + 16 and x + 32 give x + 16.
  baseP = {x + float(count - 1) * 8, y, transform()->position().z};
  watchP = lk ? Vector2{x, y} : baseP.xy();
  transP = baseP;
  Place();
  childs.clear();
  for (int i = 0; i < count; ++i) {
    engine::Object* c = World::Instantiate("Prefab/Trap/SpikeFallChild");
    if (c) {
      // As children of the row they follow it, so Place moves them all at once.
      c->transform.SetParent(transform(), false);
      c->transform.SetPosition({x + 16 * float(i), y, transP.z});
      if (auto* sr = c->GetComponent<engine::SpriteRenderer>()) sr->color = color;
    }
    childs.emplace_back(c);
  }
  SetState(&SpikeFall::StateWatch);
}

void SpikeFall::CheckHitChildren() {
  Runner* me = Runner::This;
  if (!me) return;
  const float reach = me->radius() + 4;
  for (auto& h : childs)
    if (engine::Object* c = h.get())
      if ((me->transP.xy() - c->transform.position().xy()).sqrMagnitude() < reach * reach) me->SetDamage();
}

void SpikeFall::StateWatch() {
  // One-sided test: with range 64 and watchP.x 200 the row drops as soon as the runner is past
  // 136, and also if it is already beyond the row.
  if (Runner* me = Runner::This; me && range > watchP.x - me->transP.x) {
    SetState(&SpikeFall::StateFalling);
    RunnerFrame::PlaySe(transP, 2, 0.5f, 1);
  }
  CheckHitChildren();
  CheckScreenOut();
}

// The row falls as one body, but each child breaks alone when its centre enters a filled chip; the
// others fall on. Without a map none of them break.
void SpikeFall::StateFalling() {
  vy += Game::GravityDelta(vy, looks ? 0.75f : 1.25f, 1);
  transP.y += vy;
  Place();
  for (auto& h : childs) {
    engine::Object* c = h.get();
    if (!c || !map) continue;
    const Vector2 p = c->transform.position().xy();
    if (map->Collision(p) == Map::Chip::None) continue;
    World::Destroy(c);
    // The slot is emptied rather than erased, which keeps the loop valid and lets CheckHitChildren
    // skip the broken child in this same frame.
    h = nullptr;
    Map::fragmentEffects(p, color, 4);
    Map::fragmentEffects(p, engine::Color{0.3f, 0.3f, 0.3f, 1}, 4);
    EffectFlash::Create(p.x, p.y, 48);
    RunnerFrame::PlaySe({p.x, p.y, transP.z}, 7, 0.9f, 1);
  }
  CheckHitChildren();
  CheckScreenOut();
}

// --- templates ---

namespace Enemies {

// The paths must match the names passed to SpawnTrap. The mega kind differs from SpikeHide only in
// its scale, from which Init derives radius and offset.
void RegisterSpikeTemplates() {
  namespace sprite = asset_names::sprite;
  // Drawn behind the blocks, so a spike that has pulled in is hidden by its carrier.
  constexpr int kOrder = -1;
  RegisterSpriteTemplate<Spike>("Prefab/Trap/Spike", "Spike", sprite::Spike, {}, 1, kOrder);
  RegisterSpriteTemplate<SpikeCycle>("Prefab/Trap/SpikeCycle", "SpikeCycle", sprite::SpikeCycle, {}, 1, kOrder);
  RegisterSpriteTemplate<SpikeHide>("Prefab/Trap/SpikeHide", "SpikeHide", sprite::SpikeHide, {}, 1, kOrder);
  RegisterSpriteTemplate<SpikeHide>("Prefab/Trap/SpikeHideMega", "SpikeHideMega", sprite::SpikeHide, {}, 3, kOrder);
  RegisterSpriteTemplate<SpikeMurio>("Prefab/Trap/SpikeMurio", "SpikeMurio", sprite::SpikeMurio, {}, 1, kOrder);
  RegisterEmptyTemplate<SpikeFall>("Prefab/Trap/SpikeFall", "SpikeFall");
  RegisterSpriteTemplate<void>("Prefab/Trap/SpikeFallChild", "SpikeFallChild", sprite::SpikeFallChild, {}, 1, kOrder);
}

}  // namespace Enemies
