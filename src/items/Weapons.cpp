/*
 * Throws, moves and ends the peel, knife, shuriken and boomerang. Fire sends a message with the
 * thrower's position and weapon level, and the matching NetProc function builds the weapon and
 * spends the bullet. From then on the weapon runs from its own update: knife, shuriken and
 * boomerang look for hits through AttackManager, while the peel trips this device's runner itself
 * and registers a target so that it can be hit. The thrower is kept as a handle that may become
 * empty, so code that reads it needs a fallback.
 */
#include "items/Weapons.h"

#include <climits>
#include <cmath>

#include "effects/Effects.h"
#include "frame/ExMath.h"
#include "frame/Game.h"
#include "frame/SoundManager.h"
#include "items/AreaWeapons.h"
#include "items/Item.h"
#include "platform/Log.h"
#include "platform/engine/Animator.h"
#include "platform/engine/SpriteRenderer.h"
#include "platform/engine/Time.h"
#include "runner/AttackManager.h"
#include "runner/Runner.h"
#include "runner/RunnerFrame.h"
#include "stage/Map.h"

namespace World = engine::World;
using engine::Vector2;
using engine::Vector3;
using ExMath::Sign;

namespace {

using ExMath::kPi;


// Without an AttackManager nothing is hit and the weapon flies on.
bool Hit(Vector2 p, float r, int point, int owner) {
  AttackManager* am = AttackManager::This;
  return am && am->Attack(p, r, point, owner);
}

// Turning is scaled by deltaTime, unlike the movement in this code, which is a fixed distance per
// update.
void Spin(engine::Transform* t, float degreesPerSecond) {
  const Vector3 e = t->localEulerAngles();
  t->SetLocalEulerAngles({e.x, e.y, e.z + engine::Time::deltaTime() * degreesPerSecond});
}

void SetAlpha(engine::SpriteRenderer* sr, float a) {
  if (sr) sr->color.a = a;
}

void SetGrey(engine::SpriteRenderer* sr, bool grey) {
  if (sr) sr->color = grey ? engine::Color{0.5f, 0.5f, 0.5f, 1} : engine::Color::White();
}

}  // namespace

// --- shared ---

int WeaponBase::Owner() const {
  // An empty handle gives owner 0 instead of the thrower's id; the boomerang relies on this for
  // its way back.
  Runner* r = runner.get();
  return r ? r->AtOwnerID() : 0;
}

// Moves one step and tells whether the weapon is now in a block. Create must have set ix and iy to
// the starting cell. A block in that first cell returns true before any movement, and later a cell
// is looked up only when it differs from the last one.
bool WeaponBase::MoveIntoBlock() {
  Map* map = Map::I();
  // A runner pressed against a wall throws from inside the wall's cell; without this test the weapon
  // would only look at the cells after it and fly through a wall one chip thick.
  if (!creationCellTested_) {
    creationCellTested_ = true;
    if (map && Map::IsBlock(map->GetChip(ix, iy))) return true;
  }
  transP.x += transV.x;
  transP.y += transV.y;
  const Map::Index i = Map::IndexByPosition(transP.xy());
  if (i.ix == ix && i.iy == iy) return false;
  ix = i.ix;
  iy = i.iy;
  return map && Map::IsBlock(map->GetChip(ix, iy));
}

// transP is the working position; a state that changes it must call this for the object to follow.
void WeaponBase::Place() { transform()->SetPosition(transP); }

// --- peel ---

WeaponPeel* WeaponPeel::Create(float x, float y, int level, Runner* runner) {
  WeaponPeel* p = SpawnWeapon<WeaponPeel>("Prefab/Runner/WeaponPeel");
  return p ? p->Init(x, y, level, runner) : nullptr;
}

WeaponPeel* WeaponPeel::Init(float x, float y, int lv, Runner* r) {
  spRender = gameObject()->GetComponent<engine::SpriteRenderer>();
  animator = gameObject()->GetComponent<engine::Animator>();
  SetAnimSpeed(0, false);
  level = lv;
  runner = r;
  // Kept apart from the handle so that the peel still spares its thrower's side once the runner
  // object is gone.
  throwerOwner = r ? r->AtOwnerID() : 0;
  transP = {x, y, transform()->position().z};
  transV = {};
  landing = false;
  // The seed comes from oneGameKey alone, so peels made under the same key draw the same sequence.
  // Adding, dropping or reordering a draw changes all later walks and jumps.
  rand.seed = Game::oneGameKey * 5 + 1;
  gravitySign = r ? r->gravitySign : 1;
  scale = (r ? r->scale : 1) * transform()->localScale().x;
  radius = scale * 7;
  // Gives 0.33, 0.66 and 0.99 units per update for levels 0, 1 and 2.
  speed = float(level + 1) * 0.33f;
  lifeTimeEnd = Game::playSec() + 15;
  transform()->SetLocalScale({scale, scale * gravitySign, 1});
  Place();
  SetState(&WeaponPeel::StateDrop);
  RunnerFrame::PlaySe(transP, 29, 0.9f, 1);
  if (AttackManager* am = AttackManager::Create()) atTarget = am->AppendAtTarget(transP.xy(), radius, 1, AtTarget::ownerEnemy);
  return this;
}

// Otherwise the target would stay behind where the peel lay. The manager may already be gone, so
// it is tested first.
void WeaponPeel::OnDestroy() {
  if (atTarget && AttackManager::This) AttackManager::This->RemoveAtTarget(atTarget);
  atTarget = nullptr;
}

void WeaponPeel::SetAnimSpeed(float s, bool restart) {
  if (!animator) return;
  animator->speed = s;
  if (restart && !animator->state().empty()) animator->Play(animator->state());
}

// True means the state has just changed, so the calling state must return at once or it would
// overwrite the new one. The target is moved along first, and a peel that has been hit pops out
// before it can trip anyone.
bool WeaponPeel::DamageOrSlip() {
  if (atTarget) {
    atTarget->position = transP.xy();
    if (atTarget->hitPoint <= 0) {
      if (AttackManager::This) AttackManager::This->RemoveAtTarget(atTarget);
      atTarget = nullptr;
      SetPopOut();
      return true;
    }
  }
  // Tests this device's runner and no other.
  Runner* me = Runner::This;
  if (!me) return false;
  const int owner = runner ? runner->AtOwnerID() : throwerOwner;
  if (me->AtOwnerID() == owner) return false;
  const Vector2 d = me->transP.xy() - transP.xy();
  // The circles must overlap by 3 units: radii of 8 and 7 trip at a distance of 12, not 15.
  const float rr = me->radius() + radius - 3;
  if (d.sqrMagnitude() > rr * rr) return false;
  me->SetSlipRolling();
  SetState(&WeaponPeel::StateSlip);
  return true;
}

// Pushes the peel out of blocks and tells whether it came down on a floor. The second pass handles
// a corner, where leaving one block can still overlap another. Falling is read before the bounce
// changes the speed, and a push along gravity, as from a ceiling, does not count as landing.
bool WeaponPeel::Landing() {
  landing = false;
  Map* map = Map::I();
  if (!map) return false;
  for (int pass = 0; pass < 2; ++pass) {
    Vector2 adjustV, reflectV;
    const bool falling = transV.y * gravitySign < 0;
    if (map->CollisionSphere(transP.xy(), radius - 1, transV, adjustV, reflectV, 1) == Map::Chip::None) break;
    if (falling && reflectV.y * gravitySign > 0) landing = true;
    transP.x += adjustV.x;
    transP.y += adjustV.y;
    transV = transV + reflectV;
  }
  return landing;
}

// Returns true while there is still floor ahead, and false at the edge. With radius 7, a peel at
// (100, 50) moving right under normal gravity tests the point (104, 42).
bool WeaponPeel::FloorEdge() {
  const Map::Index i = Map::IndexByPosition({transP.x + Sign(transV.x) * 4, transP.y - (radius + 1) * gravitySign});
  ix = i.ix;
  iy = i.iy;
  Map* map = Map::I();
  return map && Map::IsBlock(map->GetChip(ix, iy));
}

// Destroys a peel that has sunk below the bottom of the map or outlived its time, blinking it for
// the last two seconds. After true the caller must not start another state.
bool WeaponPeel::Out() {
  bool out = transP.y <= -radius;
  if (!out) {
    const float now = Game::playSec();
    if (now >= lifeTimeEnd - 2) {
      SetAlpha(spRender, (ExMath::TruncToInt(now * 60) & 4) ? 1.0f : 0.2f);
      out = now >= lifeTimeEnd;
    }
  }
  if (out) World::Destroy(gameObject());
  return out;
}

void WeaponPeel::Face() {
  transform()->SetLocalScale({scale * Sign(transV.x), scale * gravitySign, 1});
}

void WeaponPeel::SetPeel() {
  SetState(&WeaponPeel::StatePeel);
  // The wait is 12 to 360 updates at level 2 and 30 to 480 at level 1. Level 0 gets INT_MAX, so
  // its lifetime ends before it would walk.
  step = level == 2 ? rand.i(12, 360) : level == 1 ? rand.i(30, 480) : INT_MAX;
  transV = {};
  SetAnimSpeed(0, true);
}

void WeaponPeel::SetWalk() {
  SetState(&WeaponPeel::StateWalk);
  step = rand.i(15, 60);
  // The bit is 0 or 2, so subtracting 1 gives a direction of -1 or 1.
  transV = {speed * float((rand.i() & 2) - 1), 0};
  Face();
  SetAnimSpeed(speed * 1.5f, false);
  RunnerFrame::PlaySe(transP, 29, 0.5f, 1);
}

void WeaponPeel::SetJump() {
  SetState(&WeaponPeel::StateJump);
  // The sideways speed is kept: a jump out of a walk carries on forward, while one from rest goes
  // straight up.
  transV.y = 3;
  SetAnimSpeed(0, true);
  RunnerFrame::PlaySe(transP, 25, 0.9f, 1);
}

void WeaponPeel::SetPopOut() {
  SetState(&WeaponPeel::StatePopOut);
  transV = {2, 2};
  SetAnimSpeed(0, false);
  if (SoundManager::I) SoundManager::I->SoundPlay(11, 0.9f);
}

void WeaponPeel::StateDrop() {
  if (DamageOrSlip()) return;
  transV.y += Game::GravityDelta(transV.y, 0.5f, gravitySign);
  transP.x += transV.x;
  transP.y += transV.y;
  const bool landed = Landing();
  // Placed after Landing, so the position shown is the one already pushed out of the floor.
  Place();
  if (Out()) return;
  if (landed) SetPeel();
}

void WeaponPeel::StatePeel() {
  if (DamageOrSlip()) return;
  --step;
  if (Out()) return;
  if (step <= 0) {
    // Two random bits are both zero once in four, so a level 2 peel jumps from rest a quarter of
    // the time.
    if (level == 2 && (rand.i() & 3) == 0)
      SetJump();
    else
      SetWalk();
  }
}

void WeaponPeel::StateWalk() {
  if (DamageOrSlip()) return;
  // A bounce off a wall changes transV.x; keeping just its sign turns the peel round at full
  // speed.
  transV.x = Sign(transV.x) * speed;
  // Gravity also acts on the ground: it presses the peel into the floor so that Landing keeps
  // reporting contact, after which the fall speed is cleared.
  transV.y += Game::GravityDelta(transV.y, 0.5f, gravitySign);
  transP.x += transV.x;
  transP.y += transV.y;
  if (Landing()) {
    transV.y = 0;
    // At an edge a level 2 peel jumps one time in three; otherwise the peel turns back.
    if (!FloorEdge()) {
      if (level == 2 && rand.i() % 3 == 0) {
        // The early return skips the Place below, so the corrected position is applied here.
        Place();
        SetJump();
        return;
      }
      transV.x = -Sign(transV.x) * speed;
    }
  }
  Place();
  Face();
  --step;
  if (Out()) return;
  if (step <= 0) {
    if (level == 2 && rand.i() % 3 == 0)
      SetJump();
    else
      SetPeel();
  }
}

void WeaponPeel::StateJump() {
  if (DamageOrSlip()) return;
  transV.y += Game::GravityDelta(transV.y, 0.35f, gravitySign);
  transP.x += transV.x;
  transP.y += transV.y;
  const bool landed = Landing();
  Place();
  Face();
  if (Out()) return;
  if (landed) SetWalk();
}

// Blinks for 120 updates and then goes. DamageOrSlip is not called, so the same peel cannot trip a
// runner again.
void WeaponPeel::StateSlip() {
  SetAlpha(spRender, (step & 4) ? 1.0f : 0.2f);
  ++step;
  if (step >= 120) World::Destroy(gameObject());
}

// There is no Landing here, so the peel falls through the floor until Out destroys it.
void WeaponPeel::StatePopOut() {
  transV.y += Game::GravityDelta(transV.y, 0.5f, 1);
  transP.x += transV.x;
  transP.y += transV.y;
  Place();
  Spin(transform(), 720);
  Out();
}

// --- knife ---

WeaponKnife* WeaponKnife::Create(float x, float y, Vector2 v, float range, Runner* rnr) {
  WeaponKnife* k = SpawnWeapon<WeaponKnife>("Prefab/Runner/WeaponKnife");
  if (!k) return nullptr;
  const float s = rnr ? rnr->scale : 1;
  k->runner = rnr;
  k->transP = {x, y, k->transform()->position().z};
  k->transV = v;
  k->transform()->SetLocalScale({s * (rnr ? rnr->scaleLR : 1), s * (rnr ? rnr->gravitySign : 1), 1});
  k->radius = s * 8;
  // Flight time in updates: a range of 512 at speed 6 gives 85. The velocity must not be zero.
  k->period = ExMath::TruncToInt(range / v.magnitude());
  const Map::Index i = Map::IndexByPosition(k->transP.xy());
  k->ix = i.ix;
  k->iy = i.iy;
  k->Place();
  RunnerFrame::PlaySe(k->transP, 28, 0.6f, 1);
  return k;
}

void WeaponKnife::GameUpdate() {
  // Hits are tested before moving, so a target at the throwing point is struck and a hit takes
  // priority over a wall.
  if (Hit(transP.xy(), radius, Item::damages[size_t(ItemType::WpKnife)], Owner())) {
    EffectFlash::Create(transP.x, transP.y, radius * 2 + 8);
    World::Destroy(gameObject());
    return;
  }
  const bool wall = MoveIntoBlock();
  Place();
  if (wall) {
    EffectFlash::Create(transP.x, transP.y, radius * 2);
    RunnerFrame::PlaySe(transP, 28, 0.3f, 1.2f);
    World::Destroy(gameObject());
    return;
  }
  if (--period <= 0) World::Destroy(gameObject());
}

// --- shuriken ---

WeaponShuriken* WeaponShuriken::Create(float x, float y, Vector2 v, Runner* rnr) {
  WeaponShuriken* k = SpawnWeapon<WeaponShuriken>("Prefab/Runner/WeaponShuriken");
  if (!k) return nullptr;
  const float s = rnr ? rnr->scale : 1;
  k->spRender = k->gameObject()->GetComponent<engine::SpriteRenderer>();
  k->runner = rnr;
  k->transP = {x, y, k->transform()->position().z};
  k->transV = v;
  const float u = k->transform()->localScale().x * s;
  k->transform()->SetLocalScale({u, u, u});
  k->radius = s * 4;
  // 256 units at speed 8 make 32 updates; a shuriken that meets no wall ends there.
  k->period = ExMath::TruncToInt(256 / v.magnitude());
  const Map::Index i = Map::IndexByPosition(k->transP.xy());
  k->ix = i.ix;
  k->iy = i.iy;
  k->Place();
  RunnerFrame::PlaySe(k->transP, 13, 0.9f, 1);
  return k;
}

void WeaponShuriken::GameUpdate() {
  if (Hit(transP.xy(), radius, Item::damages[size_t(ItemType::WpShuriken)], Owner())) {
    EffectFlash::Create(transP.x, transP.y, radius * 2 + 8);
    World::Destroy(gameObject());
    return;
  }
  // Step 0 is flight and 1 is stuck in a wall. The hit test above runs in both, so a stuck
  // shuriken still strikes whoever touches it.
  if (step == 0) {
    if (MoveIntoBlock()) {
      EffectFlash::Create(transP.x, transP.y, radius * 2);
      RunnerFrame::PlaySe(transP, 13, 0.7f, 1);
      step = 1;
      transV = transV * (2 * ExMath::Normalizer(transV));
      // Backs out along its path in short moves until it leaves the wall's cell, eight at most, so
      // that it sticks to the surface and not inside the block.
      const int bx = ix, by = iy;
      for (int n = 0; n < 8; ++n) {
        transP.x -= transV.x;
        transP.y -= transV.y;
        const Map::Index i = Map::IndexByPosition(transP.xy());
        if (i.ix != bx || i.iy != by) break;
      }
      transV = {};
      period = 300;
    } else {
      Spin(transform(), -1440);
    }
    Place();
  }
  // White on one update in 32 and grey on the rest.
  SetGrey(spRender, (period & 31) != 0);
  if (--period <= 0) World::Destroy(gameObject());
}

// --- boomerang ---

WeaponBoomerang* WeaponBoomerang::Create(float x, float y, float vx, float range, int turnFrame, float gravitySign,
                                         Runner* rnr) {
  WeaponBoomerang* b = SpawnWeapon<WeaponBoomerang>("Prefab/Runner/WeaponBoomerang");
  if (!b) return nullptr;
  const float s = rnr ? rnr->scale : 1;
  b->spRender = b->gameObject()->GetComponent<engine::SpriteRenderer>();
  b->runner = rnr;
  b->transP = {x, y, b->transform()->position().z};
  b->transV = {vx, 0};
  b->transform()->SetLocalScale({s * (rnr ? rnr->scaleLR : 1), s * (rnr ? rnr->gravitySign : 1), 1});
  b->radius = s * 8;
  b->startVx = vx;
  b->range = range;
  b->turnFrame = turnFrame;
  b->gravitySign = gravitySign;
  // Updates before the turn begins: 256 units at speed 8 give 32, and 204.8 at 6 give 34. The
  // speed must not be zero.
  b->period = ExMath::TruncToInt(range / std::fabs(vx));
  b->Place();
  return b;
}

// Flies out, turns and comes back, passing through walls since the map is not consulted. With
// speed 8, period 32 and a turn of 32, it turns from step 32, heads back from step 64 and is
// destroyed at step 160.
void WeaponBoomerang::GameUpdate() {
  if (Hit(transP.xy(), radius, Item::damages[size_t(ItemType::WpBoomerang)], Owner())) {
    EffectFlash::Create(transP.x, transP.y, radius * 2 + 8);
    World::Destroy(gameObject());
    return;
  }
  ++step;
  if (step >= period && step < period + turnFrame) {
    // Takes one and a half times the starting speed off over the turn: 8 falls by 0.375 per update
    // to -4, and the return then runs at -5.33. The vertical speed of 1 shifts the way back by one
    // unit per turning update.
    transV.x += startVx / (float(turnFrame) * (-2.0f / 3.0f));
    transV.y = gravitySign;
  } else if (step >= period + turnFrame) {
    transV = {startVx * (-2.0f / 3.0f), 0};
    runner = nullptr;  // on its way back it can hit its own thrower
    SetGrey(spRender, (step & 6) != 0);
    if (step >= 4 * period + turnFrame) {
      World::Destroy(gameObject());
      return;
    }
  }
  transP.x += transV.x;
  transP.y += transV.y;
  Place();
  Spin(transform(), -1080);
  if ((step & 15) == 1) RunnerFrame::PlaySe(transP, 32, 0.5f, 1);
}

// --- messages ---

namespace Weapons {

namespace {
int16_t To16(float f) { return Runner::To16(f); }
}  // namespace

void NetSendPeel(Runner& r) {
  r.Send({"NetProcPeel", {To16(r.transP.x), To16(r.transP.y), int16_t(r.ctx.WpLevel(ItemType::WpPeel))}});
}

void NetSendKnife(Runner& r) {
  // The knife starts at the runner's front edge instead of the centre.
  r.Send({"NetProcKnife", {To16(r.transP.x + r.radius() * r.scaleLR), To16(r.transP.y), To16(r.scaleLR),
                           int16_t(r.ctx.WpLevel(ItemType::WpKnife))}});
}

// Picks the best target strictly in front of the thrower, or null. Height counts four times as
// much as distance: a runner 100 ahead on the same level scores 10000 and beats one 50 ahead and
// 30 higher, who scores 16900.
Runner* ShurikenTarget(const Runner& thrower) {
  Runner* best = nullptr;
  float bestScore = 0;
  for (auto& [id, b] : Runner::dict) {
    if (!b || b->AtOwnerID() == thrower.AtOwnerID()) continue;
    const Vector2 d = b->transP.xy() - thrower.transP.xy();
    if (!(d.x * thrower.scaleLR > 0)) continue;
    const float score = d.x * d.x + (4 * d.y) * (4 * d.y);
    if (!best || score < bestScore) {
      best = b;
      bestScore = score;
    }
  }
  return best;
}

void NetSendShuriken(Runner& r) {
  // With no target it flies straight ahead: facing 1 gives angle 0, and facing -1 gives minus half
  // a turn.
  int16_t angle16 = ExMath::Angle16((r.scaleLR - 1) * (kPi / 2));
  if (Runner* t = ShurikenTarget(r)) {
    // Aims where the target will be in four updates, counting its sideways speed only.
    const Vector2 aim{t->transP.x + t->transV.x * 4, t->transP.y};
    angle16 = ExMath::Atan2To16(aim.y - r.transP.y, aim.x - r.transP.x);
  }
  r.Send({"NetProcShuriken", {To16(r.transP.x), To16(r.transP.y), angle16,
                              int16_t(r.ctx.WpLevel(ItemType::WpShuriken))}});
}

void NetSendBoomerang(Runner& r) {
  // Packs both signs into one number: facing adds 2 for right and gravity adds 4 for normal, so
  // the four cases are 0, 2, 4 and 6. NetProcBoomerang reads those two bits back.
  const int sLRG = ExMath::TruncToInt(r.scaleLR) + ExMath::TruncToInt(r.gravitySign) * 2 + 3;
  // The weapon level counts for the first throw after pickup; later throws go out as level 0.
  const int lv = Equip::WeaponFirstBullet(r, ItemType::WpBoomerang) ? r.ctx.WpLevel(ItemType::WpBoomerang) : 0;
  r.Send({"NetProcBoomerang", {To16(r.transP.x), To16(r.transP.y), int16_t(sLRG), int16_t(lv)}});
}

void NetProcPeel(Runner& r, int px, int py, int lv) {
  WeaponPeel::Create(RunnerFrame::RivalX(float(px)), float(py), lv, &r);
  Equip::WeaponSpendBullet(r, ItemType::WpPeel);
}

void NetProcKnife(Runner& r, int px, int py, int sLR, int lv) {
  static constexpr float kSpeed[] = {6, 7.5f, 9};
  static constexpr float kRange[] = {512, 768, 1024};
  // Guards the two tables. A level outside them makes no knife, but the bullet is still spent.
  if (lv >= 0 && lv <= 2)
    WeaponKnife::Create(RunnerFrame::RivalX(float(px)), float(py), {kSpeed[lv] * float(sLR), 0}, kRange[lv], &r);
  Equip::WeaponSpendBullet(r, ItemType::WpKnife);
}

void NetProcShuriken(Runner& r, int px, int py, int angle16, int lv) {
  static constexpr float kSpeed[] = {8, 9.5f, 11};
  if (lv >= 0 && lv <= 2) {
    WeaponShuriken::Create(RunnerFrame::RivalX(float(px)), float(py), ExMath::Direction16(angle16) * kSpeed[lv], &r);
  }
  Equip::WeaponSpendBullet(r, ItemType::WpShuriken);
}

void NetProcBoomerang(Runner& r, int px, int py, int sLRG, int lv) {
  const float dir = float((sLRG & 2) - 1);
  const float g = (sLRG & 4) ? 1.0f : -1.0f;
  const float x = RunnerFrame::RivalX(float(px)), y = float(py);
  if (lv == 0) {
    WeaponBoomerang::Create(x, y, 6 * dir, 204.8f, 32, g, &r);
  } else if (lv == 1 || lv == 2) {
    WeaponBoomerang::Create(x, y, 8 * dir, 256, 32, g, &r);
    // At level 2 a second boomerang starts backwards, with half the range and a turn twice as
    // long. Both cost one bullet together.
    if (lv == 2) WeaponBoomerang::Create(x, y, -6 * dir, 128, 64, g, &r);
  }
  Equip::WeaponSpendBullet(r, ItemType::WpBoomerang);
}

void Fire(Runner& r, ItemType t) {
  switch (t) {
    case ItemType::WpPeel: NetSendPeel(r); return;
    case ItemType::WpKnife: NetSendKnife(r); return;
    case ItemType::WpShuriken: NetSendShuriken(r); return;
    case ItemType::WpBoomerang: NetSendBoomerang(r); return;
    default: FireArea(r, t); return;
  }
}

}  // namespace Weapons
