/*
 * Carries the bomb, laser and kick from the fire request to the end of their objects. FireArea
 * picks a NetSend function, which packs the runner's state into a message; the handler registered
 * by InstallAreaMessages then creates the weapon objects and spends the bullet. From there each
 * weapon's GameUpdate moves it, deals damage through AttackManager and destroys the object.
 * RegisterAreaTemplates supplies the prefabs under the names that the Create functions ask for.
 */
#include "items/AreaWeapons.h"

#include <cmath>
#include <initializer_list>
#include <string>

#include "AssetNames.h"
#include "effects/Effects.h"
#include "frame/CameraUtil.h"
#include "frame/ExMath.h"
#include "frame/Game.h"
#include "frame/Rand.h"
#include "items/Item.h"
#include "platform/Log.h"
#include "platform/engine/Animator.h"
#include "platform/engine/SpriteRenderer.h"
#include "runner/AttackManager.h"
#include "runner/Runner.h"
#include "runner/RunnerFrame.h"
#include "stage/StageTemplates.h"

namespace World = engine::World;
using Chip = Map::Chip;
using engine::Vector2;
using engine::Vector3;

namespace {

using ExMath::kPi;


int Damage(ItemType t) { return Item::damages[size_t(t)]; }

// Reports no hit when there is no attack manager, so a bomb then keeps flying until it meets a
// block or leaves the range.
bool Hit(Vector2 p, float r, int point, int owner) {
  AttackManager* am = AttackManager::This;
  return am && am->Attack(p, r, point, owner);
}

}  // namespace

// --- bomb ---

WeaponBomb* WeaponBomb::Create(float x, float y, Vector2 v, bool big, Runner* runner) {
  WeaponBomb* b = SpawnWeapon<WeaponBomb>("Prefab/Runner/WeaponBomb");
  if (b) b->Init(x, y, v, big, runner);
  return b;
}

void WeaponBomb::Init(float x, float y, Vector2 v, bool big, Runner* r) {
  runner = r;
  gravitySign = r ? r->gravitySign : 1;
  transP = {x, y, transform()->position().z};
  transV = v;
  if (big) transform()->SetLocalScale({2, 2, 2});
  // The size is read back from the transform, and both the radius and IsBig follow from it: a
  // scale of 2 gives a radius of 12 and counts as big.
  scale = std::fabs(transform()->localScale().x);
  radius = scale * 6;
  // Remembers the starting cell, because GameUpdate tests for blocks only when the cell changes. A
  // bomb thrown from inside a solid cell therefore does not burst at once.
  const Map::Index i = Map::IndexByPosition(transP.xy());
  ix = i.ix;
  iy = i.iy;
  Place();
  RunnerFrame::PlaySe(transP, 24, 0.7f, 1);
}

bool WeaponBomb::IsBreakableInCenter(Chip chip) { return chip != Chip::Pipe && chip != Chip::FlipPipe; }

// Works on the numeric chip codes: 5 to 11 and 32 to 47, ends included, are spared along with
// Floor. Renumbering Map::Chip would change what a blast breaks.
bool WeaponBomb::IsBreakableAround(Chip chip) {
  const int v = int(chip);
  return !(v >= 32 && v <= 47) && !(v >= 5 && v <= 11) && chip != Chip::Floor;
}

// Moves first, then tests blocks, then runners. Each path that calls Explosion returns at once,
// since Explosion destroys the object and a second call would deal the blast twice.
void WeaponBomb::GameUpdate() {
  transV.y += Game::GravityDelta(transV.y, 0.5f, gravitySign);
  transP.x += transV.x;
  transP.y += transV.y;
  const Map::Index i = Map::IndexByPosition(transP.xy());
  if (i.ix != ix || i.iy != iy) {
    ix = i.ix;
    iy = i.iy;
    Map* map = Map::I();
    if (map && map->Collision(transP.xy()) != Chip::None) {
      Explosion();
      return;
    }
  }
  Place();
  // The touch itself deals 10 points within the bomb's own radius; the blast in Explosion adds its
  // damage over 56 units.
  if (Hit(transP.xy(), radius, 10, Owner())) {
    Explosion();
    return;
  }
  // A bomb that falls below the stage or gets more than 512 units sideways from the camera is
  // removed without a blast.
  if (transP.y < -radius || std::fabs(transP.x - CameraUtil::mainP.x) > 512) World::Destroy(gameObject());
}

void WeaponBomb::Explosion() {
  Hit(transP.xy(), 56, Damage(ItemType::WpBomb), Owner());
  if (Map* map = Map::I()) {
    // Uses the stored cell, not the exact position, so the broken blocks line up with the 16-unit
    // grid: cell 3 gives x 48.
    const Vector2 c{float(ix) * 16, float(iy) * 16};
    // The big bomb repeats the centre pass at points half a cell away on each side, which lets it
    // reach into neighbouring cells.
    if (IsBig()) {
      for (Vector2 d : {Vector2{0, -8}, Vector2{-8, 0}, Vector2{0, 0}, Vector2{8, 0}, Vector2{0, 8}})
        map->DestroyBlocks(c + d, 1, IsBreakableInCenter, 4);
    } else {
      map->DestroyBlocks(c, 1, IsBreakableInCenter, 4);
    }
    // The wider pass is centred one cell higher than the bomb and uses the stricter filter, so
    // chips spared here can still break in the centre pass.
    map->DestroyBlocks({float(ix) * 16, float(iy + 1) * 16}, 33, IsBreakableAround, 4);
  }
  EffectFlash::Create(transP.x, transP.y, 224);
  EffectBomb::Create(transP.x, transP.y, 84, 1, 4);
  Map::fragmentEffects(transP.xy(), std::nullopt, 6);
  if (IsBig()) {
    CameraUtil::ShakeL();
    RunnerFrame::PlaySe(transP, 31, 1, 1);
    // The big blast throws this device's runner up wherever it stands.
    if (Runner* me = Runner::This; me && me->landing) me->SetJump(true, 29);
  } else {
    CameraUtil::ShakeM();
    RunnerFrame::PlaySe(transP, 21, 0.8f, 1);
  }
  World::Destroy(gameObject());
}

// --- laser ---

namespace {
// The beam: two 2-unit end caps showing the texture's halves and a long middle that stretches its centre.
constexpr int kTriangles[] = {0, 1, 2, 3, 2, 1, 2, 3, 4, 5, 4, 3, 4, 5, 6, 7, 6, 5};
// Vertices go in pairs along the beam. Pairs two and three share u 0.5, so the middle part repeats
// one texture column however long it gets, and only the caps show the rest.
constexpr float kUvs[8][2] = {{0, 0}, {0, 1}, {0.5f, 0}, {0.5f, 1}, {0.5f, 0}, {0.5f, 1}, {1, 0}, {1, 1}};
}  // namespace

WeaponLaser* WeaponLaser::Create(Vector2 muzzle, float muzzleScale, float speed, float radian, Runner* runner,
                                  bool sound) {
  WeaponLaser* l = SpawnWeapon<WeaponLaser>("Prefab/Runner/WeaponLaser");
  if (l) l->Init(muzzle, muzzleScale, speed, radian, runner, sound);
  return l;
}

void WeaponLaser::Init(Vector2 muzzle, float muzzleScale, float sp, float rad, Runner* r, bool sound) {
  runner = r;
  speed = sp;
  radian = rad;
  transP = {muzzle.x, muzzle.y, transform()->position().z};
  Place();
  // The object is turned, so the mesh can be laid out along local x alone; dir holds the same
  // direction for the hit test, which works in world units.
  transform()->SetLocalEulerAngles({0, 0, radian * ExMath::kDegreesPerRadian});
  dir = {ExMath::Cos(radian), ExMath::Sin(radian)};
  // With a muzzle scale of 1 and a speed of 28 the beam starts with its tail at 10 and its head at
  // 38.
  tail = std::fabs(muzzleScale) * 10;  // outside the runner's body
  head = target = tail + speed;
  radius = 10;
  if (engine::Transform* fx = transform()->Find("effect")) {
    effect = fx->gameObject();
    fx->SetLocalPosition({tail, 0, 0});
    fx->SetLocalEulerAngles({0, 0, 45});
  }
  mesh = gameObject()->GetComponent<engine::DynamicMesh>();
  if (mesh) {
    mesh->triangles.assign(std::begin(kTriangles), std::end(kTriangles));
    mesh->vertices.assign(8, {});
    for (int i = 0; i < 8; ++i) mesh->vertices[size_t(i)].uv = {kUvs[i][0], kUvs[i][1]};
    SetVertices(tail, head);
  }
  if (sound) RunnerFrame::PlaySe(transP, 18, 0.9f, 1);
}

// Even vertices lie at y 2 and odd ones at -2. A tail of 10 and a head of 38 give the x values 8,
// 10, 38 and 40. Does nothing unless the mesh has its eight vertices.
void WeaponLaser::SetVertices(float t, float h) {
  if (!mesh || mesh->vertices.size() != 8) return;
  const float xs[4] = {t - 2, t, h, h + 2};
  for (int i = 0; i < 8; ++i) mesh->vertices[size_t(i)].position = {xs[i / 2], (i & 1) ? -2.0f : 2.0f, 0};
}

void WeaponLaser::GameUpdate() {
  ++step;
  // The head closes a quarter of its gap to the target and the tail a 24th of its gap to the head,
  // so the beam stretches before the tail catches up. From tail 10, head 38 and speed 28, the
  // first update gives target 66, head 45 and a tail of about 11.5.
  target += speed;
  head += (target - head) * 0.25f;
  tail += (head - tail) / 24;
  // Only these copies are limited for drawing and hits. The raw head must run on past length,
  // because the tail merely approaches the head and would otherwise not reach the length that ends
  // the beam.
  const float h = ExMath::Clamp(head, 1.0f, length), t = ExMath::Clamp(tail, 0.0f, length);
  const Vector2 headP = transP.xy() + dir * h, tailP = transP.xy() + dir * t;
  if (tail >= length) {
    World::Destroy(gameObject());
    return;
  }
  // Hits are dealt on odd steps only, so changing this condition changes the beam's total damage.
  if (step & 1) {
    AttackManager* am = AttackManager::This;
    if (am && am->AttackCapsule(tailP, headP - tailP, radius, Damage(ItemType::WpLaser), Owner()))
      RunnerFrame::PlaySe(transP, 22, 0.6f, 1);
  }
  if (engine::Object* fx = effect.get()) {
    if (step >= 10) {
      World::Destroy(fx);
      effect = nullptr;
    } else {
      // Shrinks over nine frames and flickers, as odd steps are doubled: step 1 gives 54 and step
      // 2 gives 24.
      const float s = float(10 - step) * float((step & 1) + 1) * 3;
      fx->transform.SetLocalScale({s, s, s});
      fx->transform.SetPosition({tailP.x, tailP.y, transP.z});
    }
  }
  SetVertices(t, h);
}

// --- kick ---

WeaponKick* WeaponKick::Create(int, Runner* runner) {
  WeaponKick* k = SpawnWeapon<WeaponKick>("Prefab/Runner/WeaponKick");
  if (k) k->Init(runner);
  return k;
}

void WeaponKick::Init(Runner* r) {
  runner = r;
  // Three seconds at 60 frames. It is set before the null check, but an aura without a runner is
  // removed by its first GameUpdate anyway.
  frame = 180;
  if (!r) return;
  const Vector3 rp = r->transform()->position();
  // The x scale carries its sign, so the aura sits 4 units times the scale to the side the runner
  // faces. It is then attached to the runner and travels with it.
  transform()->SetPosition({rp.x + r->transform()->localScale().x * 4, rp.y, transform()->position().z});
  transform()->SetParent(r->transform(), true);
  RunnerFrame::PlaySe(rp, 19, 0.9f, 1);
}

// Counts down from 180: even frames try a hit, which makes 90 chances, and multiples of 6 start a
// sonic effect, 30 in all. The aura ends itself when its runner is gone.
void WeaponKick::GameUpdate() {
  Runner* r = runner.get();
  if (!r) {
    World::Destroy(gameObject());
    return;
  }
  // The reach grows with the runner: a scale of 1 gives 24 units, a scale of 2 gives 40.
  const float c = std::fabs(r->transform()->localScale().x) * 16 + 8;
  const Vector3 p = transform()->position();
  if ((frame & 1) == 0 && Hit(p.xy(), c, Damage(ItemType::WpKick), r->AtOwnerID()))
    EffectFlash::Create(p.x, p.y, 2 * c);
  if (frame % 6 == 0) {
    // The sign follows scaleLR so the picture is mirrored with the runner; Rand::FS() varies the
    // size by an eighth of its value.
    const float size = -(1 + Rand::FS() * 0.125f) * (c + 16) * r->scaleLR;
    if (EffectSonic* fx = EffectSonic::Create(p.x, p.y, size, 4)) {
      engine::Transform* t = fx->transform();
      t->SetPosition({p.x, p.y, r->transform()->position().z - 1});
      t->SetParent(r->transform(), true);
    }
  }
  if (--frame <= 0) World::Destroy(gameObject());
}

// --- messages ---

namespace Weapons {

namespace {
int16_t To16(float f) { return Runner::To16(f); }
// The weapon's level counts only if WeaponFirstBullet accepts the weapon; otherwise the shot goes
// out as level 0.
int Level(const Runner& r, ItemType t) { return Equip::WeaponFirstBullet(r, t) ? r.ctx.WpLevel(t) : 0; }
}  // namespace

// Velocities are sent times 256 to keep fractions in 16-bit integers: 1.5 travels as 384.
// NetProcFireBomb multiplies by 0.00390625, which is 1/256, so both factors must change together.
void NetSendFireBomb(Runner& r) {
  r.Send({"NetProcFireBomb",
          {To16(r.transP.x + r.radius() * r.scaleLR), To16(r.transP.y + r.radius() * r.gravitySign),
           To16(r.transV.x * 256), To16(r.transV.y * 256), To16(r.scaleLR), int16_t(Level(r, ItemType::WpBomb))}});
}

namespace {
// One line per handled weapon message, as the runner's own handlers write theirs: which runner, whether it
// is this device's, and the values it came with.
void LogMessage(const char* name, const Runner& r, std::initializer_list<int> args) {
  std::string line = std::string(name) + " owner=" + std::to_string(r.PID()) + " mine=" + (r.IsMine() ? "1" : "0");
  for (int a : args) line += " " + std::to_string(a);
  Log::Write(line);
}
}  // namespace

void NetProcFireBomb(Runner& r, int px, int py, int vx, int vy, int sLR, int lv) {
  LogMessage("NetProcFireBomb", r, {px, py, vx, vy, sLR, lv});
  struct Throw {
    float a, b;
    bool mayBeBig;
  };
  static constexpr Throw kThrows[] = {{3.5f, 3.5f, true}, {5, 5, false}, {7, 6, false}};
  const Vector2 p{RunnerFrame::RivalX(float(px)), float(py)};
  const Vector2 u{float(vx) * 0.00390625f, float(vy) * 0.00390625f};
  const float g = r.gravitySign;
  const bool big = r.IsBig();
  // Level n throws the first n + 1 entries, and only the first can be big. The runner adds half
  // its x speed and a quarter of its y speed: facing right at x speed 2, the first bomb gets 3.5 +
  // 1 = 4.5. Another level throws nothing but still spends the bullet.
  if (lv >= 0 && lv <= 2)
    for (int i = 0; i <= lv; ++i) {
      const Throw& t = kThrows[i];
      WeaponBomb::Create(p.x, p.y, {float(sLR) * t.a + u.x * 0.5f, g * t.b + u.y * 0.25f}, t.mayBeBig && big, &r);
    }
  Equip::WeaponSpendBullet(r, ItemType::WpBomb);
}

void NetSendLaser(Runner& r) {
  r.Send({"NetProcLaser", {To16(r.transP.x), To16(r.transP.y), int16_t(r.scaleLR >= 0 ? 1 : 0),
                           int16_t(Level(r, ItemType::WpLaser))}});
}

void NetProcLaser(Runner& r, int px, int py, int right, int lv) {
  LogMessage("NetProcLaser", r, {px, py, right, lv});
  // Every device's beams start exactly at the sent point. The runner's drawing is not moved there: it is
  // placed from the runner's own position every frame, so a copy would only jump for the frame and back.
  const Vector2 muzzle{RunnerFrame::RivalX(float(px)), float(py)};
  const float muzzleScale = r.transform()->localScale().x;
  // A beam to the left adds half a turn to each angle; the fans are symmetric, so the same tables
  // serve both sides.
  const float base = right ? 0 : kPi;
  // Angles in radians: level 1 spreads its side beams by about 25.7 degrees, level 2 by 22.5 and
  // 45. The 0 has to stay first, since only index 0 plays the sound.
  static constexpr float kLv1[] = {0, -0.44879895f, 0.44879895f};
  static constexpr float kLv2[] = {0, -kPi / 4, -kPi / 8, kPi / 8, kPi / 4};
  const float* angles = nullptr;
  int n = 0;
  if (lv == 0) {
    static constexpr float kLv0[] = {0};
    angles = kLv0;
    n = 1;
  } else if (lv == 1) {
    angles = kLv1;
    n = 3;
  } else if (lv == 2) {
    angles = kLv2;
    n = 5;
  }
  // The centre beam comes first and is the only one heard.
  for (int i = 0; i < n; ++i) WeaponLaser::Create(muzzle, muzzleScale, 28, base + angles[i], &r, i == 0);
  Equip::WeaponSpendBullet(r, ItemType::WpLaser);
}

void NetSendKick(Runner& r) { r.Send({"NetProcKick", {}}); }

// The handle gives null once the aura has run out by itself, so calling this without a live aura
// just clears it.
void DeleteWeaponKick(Runner& r) {
  if (engine::Object* k = r.weaponKick.get()) World::Destroy(k);
  r.weaponKick = nullptr;
}

// Deleting first keeps a runner at one aura; a second kick restarts the 180 frames instead of
// doubling the hits.
void CreateWeaponKick(Runner& r) {
  DeleteWeaponKick(r);
  if (WeaponKick* k = WeaponKick::Create(r.ctx.WpLevel(ItemType::WpKick), &r)) r.weaponKick = k->gameObject();
}

void NetProcKick(Runner& r) {
  LogMessage("NetProcKick", r, {});
  CreateWeaponKick(r);
  Equip::WeaponSpendBullet(r, ItemType::WpKick);
  r.SetSomer();
}

void FireArea(Runner& r, ItemType t) {
  switch (t) {
    case ItemType::WpBomb: NetSendFireBomb(r); return;
    case ItemType::WpLaser: NetSendLaser(r); return;
    case ItemType::WpKick: NetSendKick(r); return;
    default: Log::Error("Weapon " + std::to_string(int(t)) + " cannot be fired"); return;
  }
}

// The number beside each name is the count of values its handler reads; it must match both the
// indices here and the list the NetSend function builds.
void InstallAreaMessages() {
  Runner::AddMessage("NetProcFireBomb", 6, [](Runner& r, const auto& a) {
    NetProcFireBomb(r, a[0], a[1], a[2], a[3], a[4], a[5]);
  });
  Runner::AddMessage("NetProcLaser", 4, [](Runner& r, const auto& a) { NetProcLaser(r, a[0], a[1], a[2], a[3]); });
  Runner::AddMessage("NetProcKick", 0, [](Runner& r, const auto&) { NetProcKick(r); });
}

// May be called again: a name that already has a template is left as it is.
void RegisterAreaTemplates() {
  namespace sprite = asset_names::sprite;
  namespace anim = asset_names::anim;
  if (!World::HasTemplate("Prefab/Runner/WeaponBomb"))
    World::RegisterTemplate("Prefab/Runner/WeaponBomb", [] {
      engine::Object* o = SpriteObject("WeaponBomb", sprite::WeaponBomb0, 30);
      o->AddComponent<engine::Animator>()->Play(anim::WeaponBombFuse);
      o->AddComponent<WeaponBomb>();
      return o;
    });
  if (!World::HasTemplate("Prefab/Runner/WeaponLaser"))
    World::RegisterTemplate("Prefab/Runner/WeaponLaser", [] {
      engine::Object* o = World::Create("WeaponLaser");
      auto* mesh = o->AddComponent<engine::DynamicMesh>();
      mesh->sprite = sprite::WeaponLaser;
      mesh->sortingOrder = 30;
      // The flash's scale counts in units of a thirty-second of its picture: its largest frame is under two
      // chips wide.
      engine::Object* fx = World::Create("effect");
      // GameUpdate scales the outer object while the picture keeps its own 1/32, so the first
      // frame's 54 shows as about 1.7.
      fx->transform.SetParent(&o->transform, false);
      engine::Object* flash = SpriteObject("flash", sprite::EffectFlash, 31);
      flash->transform.SetParent(&fx->transform, false);
      flash->transform.SetLocalScale({1.0f / 32, 1.0f / 32, 1});
      o->AddComponent<WeaponLaser>();
      return o;
    });
  if (!World::HasTemplate("Prefab/Runner/WeaponKick"))
    World::RegisterTemplate("Prefab/Runner/WeaponKick", [] {
      engine::Object* o = World::Create("WeaponKick");
      o->AddComponent<WeaponKick>();
      return o;
    });
}

}  // namespace Weapons
