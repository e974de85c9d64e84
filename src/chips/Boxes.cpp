/*
 * Runs the stage's active chips: boxes knocked for items, floors and cube rows that break up near
 * a runner, and the fragments they leave. Each Create gets its object from a template through
 * Spawn; where there is an Init, it runs before Create returns and records the rest position that
 * later motion and map lookups start from. The per-frame methods compare positions with
 * Runner::This. Once triggered, hop boxes, floors and cube rows change the map's chips along with
 * the visible objects, so collision and picture stay in step.
 */
#include "chips/Boxes.h"

#include <cmath>
#include <string>

#include "effects/Effects.h"
#include "frame/CameraUtil.h"
#include "frame/Game.h"
#include "frame/Rand.h"
#include "items/Coin.h"
#include "items/Item.h"
#include "platform/Log.h"
#include "platform/engine/Animator.h"
#include "platform/engine/SpriteRenderer.h"
#include "runner/Runner.h"
#include "runner/RunnerFrame.h"
#include "stage/MapEnv.h"

namespace World = engine::World;
using Chip = Map::Chip;
using engine::Color;
using engine::Object;
using engine::Vector2;
using engine::Vector3;

namespace {

// Gives null for an empty path, a failed instantiation or a template without component T. In the
// last case the new object is destroyed, so no stray one stays in the world.
template <class T>
T* Spawn(const std::string& path) {
  if (path.empty()) return nullptr;
  Object* o = World::Instantiate(path);
  T* t = o ? o->GetComponent<T>() : nullptr;
  if (!t && o) World::Destroy(o);
  return t;
}

// Null is an allowed result: BreakFloor and FallCube store it in childs anyway, which keeps the
// indices in step with the cells, and their loops skip empty entries.
Object* Tinted(const std::string& path, float x, float y, Color c, engine::Transform* parent) {
  Object* o = path.empty() ? nullptr : World::Instantiate(path, {x, y, 0});
  if (!o) return nullptr;
  if (auto* sr = o->GetComponent<engine::SpriteRenderer>()) sr->color = c;
  if (parent) o->transform.SetParent(parent);
  return o;
}

void Burst(Vector3 p, float flash) {
  EffectBlock::Burst(p.x, p.y);
  EffectFlash::Create(p.x, p.y, flash);
  RunnerFrame::PlaySe(p, 7, 0.9f, 1);
}

}  // namespace

// --- item and weapon boxes ---

ExBox* ExBox::Create(float x, float y, Chip chip) {
  MapEnv* env = MapEnv::This();
  ExBox* box = Spawn<ExBox>(env ? env->prefabExBox : std::string());
  if (!box) {
    Log::Error("ExBox.Create: no box template");
    return nullptr;
  }
  box->Init(x, y, chip);
  return box;
}

void ExBox::Init(float x, float y, Chip chip) {
  animator = gameObject()->GetComponent<engine::Animator>();
  baseP = {x, y};
  transP = {x, y, transform()->position().z};
  transform()->SetPosition(transP);
  const Map::Index i = Map::IndexByPosition(baseP);
  mapIX = i.ix;
  mapIY = i.iy;
  const int c = int(chip);
  // Chips 40 to 47 take the weapon look; GetItemTypeByIndex turns the same chips into item types 8
  // to 15.
  wpbox_ = chip == Chip::WpBox || (c >= 40 && c <= 47);
  ApplyLook();
}

void ExBox::ApplyLook() {
  if (!animator) return;
  animator->SetBool("wpbox", wpbox_);
  animator->SetBool("knock", knock_);
  const char* clip = wpbox_ ? (knock_ ? "WpBoxKnock" : "WpBoxIdle") : (knock_ ? "ExBoxKnock" : "ExBoxIdle");
  // Playing only on a change keeps a repeated call from restarting the clip.
  if (animator->state() != clip) animator->Play(clip);
}

void ExBox::GameUpdate() {
  RunState();
  AdjustP(0.25f);
  if (knockTimer > 0 && --knockTimer == 0) {
    knock_ = false;
    ApplyLook();
  }
}

// Closes the share co of the remaining gap in y: after a knock of 10 units, 0.25 leaves 7.5, then
// 5.625.
void ExBox::AdjustP(float co) {
  transP.y += (baseP.y - transP.y) * co;
  transform()->SetPosition(transP);
}

// Any runner makes the box bounce and sound, but the cooldown, the knocked look and the item
// belong to Runner::This alone. While its timer is not 0, its knock returns false before the box
// moves.
bool ExBox::Knock(Runner* r) {
  if (!r) return false;
  if (r == Runner::This) {
    if (knockTimer != 0) return false;
    knockTimer = Game::IsBattle() ? knockInterval : -1;
    knock_ = true;
    ApplyLook();
    KnockItem(mapIX, mapIY, r);
  }
  RunnerFrame::PlaySe(transP, 6, 0.9f, 1);
  transP.y += r->gravitySign * 10;
  return true;
}

ItemType ExBox::GetItemTypeByIndex(const Map& map, int ix, int iy, Runner* r) {
  const Chip c = map.GetChipLayout(ix, iy);
  const int v = int(c);
  // These chips name their item directly, without a draw: 35 gives item type 3.
  if (v >= 32 && v <= 47) return ItemType(v - 32);
  // The engine's source, not the shared one: the draw differs between devices and leaves the match's
  // sequence alone.
  const int64_t R = Items::engineRand.i(0, 16777215);
  const int64_t o = r ? r->PID() : 0;
  const int64_t k = R + 5 * (int64_t(iy) + ix + o + Game::oneGameKey) + 1;
  // A C++ remainder takes the sign of k, so the second step keeps the index in range for a
  // negative k: with n = 10, k = -3 gives -3, then 7. The table must not be empty.
  auto pick = [k](const auto& table) {
    const int64_t n = int64_t(table.size());
    return table[size_t(((k % n) + n) % n)];
  };
  // A null runner counts as place 0. Places 0 and 1 get Coin instead of RedPull, places from 3 up
  // get WpLaser instead of WpPeel, and place 2 keeps either draw.
  const int place = r ? r->place : 0;
  if (c == Chip::ExBox) {
    const ItemType t = pick(Item::itemTable);
    return place < 2 && t == ItemType::RedPull ? ItemType::Coin : t;
  }
  if (c == Chip::WpBox) {
    const ItemType t = pick(Item::weaponTable);
    return place >= 3 && t == ItemType::WpPeel ? ItemType::WpLaser : t;
  }
  Log::Error("pixel=" + Map::ChipName(c) + ":ix=" + std::to_string(ix) + "(" +
             std::to_string(map.GetLoopIX(ix)) + ":iy=" + std::to_string(iy));
  return ItemType::Total;
}

void ExBox::KnockItem(int ix, int iy, Runner* r) {
  Map* map = Map::I();
  if (!r || !r->IsLocalPlayer() || !map) return;
  // A hop box has no content of its own: its knock gives nothing.
  if (map->GetChipLayout(ix, iy) == Chip::ExBoxHop) return;
  const ItemType t = GetItemTypeByIndex(*map, ix, iy, r);
  if (!Item::Creatable(t)) return;
  // Cell (10, 4) sends its item from (160, 72).
  Equip::NetSendItem(*r, float(ix * 16), float(iy * 16 + 8), t);
}

ExBoxHop* ExBoxHop::Create(float x, float y) {
  ExBoxHop* box = Spawn<ExBoxHop>("Prefab/BG/Chip/ExBoxHop");
  if (!box) return nullptr;
  box->Init(x, y, Chip::ExBoxHop);
  box->SetState(&ExBoxHop::StateStay);
  return box;
}

void ExBoxHop::StateStay() {
  Runner* me = Runner::This;
  Map* map = Map::I();
  if (!me || !map) return;
  const Vector2 d = me->transP.xy() - transP.xy();
  const float reach = me->radius() + 20;
  // The runner must be below the box, not falling, and nearer than its radius plus 20.
  if (!(me->transV.y >= 0 && d.sqrMagnitude() < reach * reach && d.y < 0)) return;
  // StateHop never returns to StateStay, so the box hops once.
  SetState(&ExBoxHop::StateHop);
  const int row = int(baseP.y / 16);
  const int column = map->GetLoopIX(int(baseP.x / 16));
  // The clamp keeps the chip inside the map: with high() 15, rows 12 and 13 both go to 14.
  const int newRow = std::min(row + 2, map->high() - 1);
  map->MoveChip(column, row, column, newRow);
  // Only the rest position jumps. The chip is already in its new cell while transP still eases
  // towards it.
  baseP.y = float(16 * newRow);
}

// GameUpdate calls AdjustP again after the state, so a hopping box closes its gap faster: 32 units
// become 24, then 18, in one update.
void ExBoxHop::StateHop() { AdjustP(0.25f); }

ReverseBox* ReverseBox::Create(float x, float y) {
  ReverseBox* box = Spawn<ReverseBox>("Prefab/BG/Chip/ReverseBox");
  if (!box) return nullptr;
  if (engine::Transform* glow = box->transform()->Find("bloomEffect")) {
    box->bloomEffect = glow->gameObject();
    box->spRender = box->bloomEffect->GetComponent<engine::SpriteRenderer>();
  }
  box->transform()->SetPosition({x, y, box->transform()->position().z});
  return box;
}

void ReverseBox::GameUpdate() {
  // Alpha climbs from 0.5 to 1, then drops straight back: frame 31 gives 1, frame 32 gives 0.5.
  if (spRender) spRender->color.a = float(Game::playFrame() & 31) / 31.0f * 0.5f + 0.5f;
}

// --- breaking floor ---

BreakFloor* BreakFloor::Create(float x, float y, int xc, int yc, bool looks) {
  BreakFloor* f = Spawn<BreakFloor>("Prefab/BG/Chip/BreakFloor");
  if (f) f->Init(x, y, xc, yc, looks);
  return f;
}

void BreakFloor::Init(float x, float y, int xc, int yc, bool lk) {
  xcount = xc;
  ycount = yc;
  looks = lk ? 1 : 0;
  color = lk ? Color{0.95f, 0.75f, 0.75f, 1} : Color{0.97f, 0.97f, 0.97f, 1};
  // Five chips give 24; three or fewer give the minimum of 8.
  range = std::max(float(xcount) * 8 - 16, 8.0f);
  const float z = transform()->position().z;
  baseP = {x, y, z};
  // Here transP is not where the object stands but the trigger centre, midway along the floor:
  // five chips from x = 160 give 192.
  transP = {x + float(xcount - 1) * 8, y + 8, z};
  transform()->SetPosition(baseP);
  MapEnv* env = MapEnv::This();
  childs.clear();
  for (int i = 0; i < xcount; ++i)
    for (int j = 0; j < ycount; ++j) {
      const std::string& piece = env ? (j == 0 ? env->prefabFloor : env->prefabFloorB) : std::string();
      childs.push_back(Tinted(piece, x + 16 * float(i), y - 16 * float(j), color, transform()));
    }
}

void BreakFloor::GameUpdate() {
  Runner* me = Runner::This;
  Map* map = Map::I();
  if (!me || !map) return;
  const Vector2 d = transP.xy() - me->transP.xy();
  const float R = me->radius();
  // The height limit matters only for floors wider than four chips, whose range exceeds 16: it
  // keeps a runner high above from breaking them. There is no such limit for a runner below.
  if (d.sqrMagnitude() <= (R + range) * (R + range) && d.y >= -16 - R) {
    const Map::Index i = Map::IndexByPosition(baseP.xy());
    // baseP lies in the top left cell, so the rows count downwards: two rows from iy = 6 clear 5
    // and 6.
    map->DestroyBlocks(i.ix, i.ix + xcount - 1, i.iy - ycount + 1, i.iy, [](Chip) { return true; }, 10);
    EffectFlash::Create(transP.x, transP.y, float(xcount) * 16 + 64);
    RunnerFrame::PlaySe(transP, 7, 0.9f, 1);
    // The bursts read the pieces' positions, so they come before the floor is destroyed.
    for (auto& c : childs)
      if (Object* o = c.get()) EffectBlock::Burst(o->transform.position().x, o->transform.position().y);
    World::Destroy(gameObject());
    return;
  }
  if (baseP.x + 16 * float(xcount) - CameraUtil::mainP.x <= -128) World::Destroy(gameObject());
}

// --- falling cubes ---

FallCube* FallCube::Create(float x, float y, int count, bool looks, float range) {
  FallCube* f = Spawn<FallCube>("Prefab/BG/Chip/FallCube");
  if (f) f->Init(x, y, count, looks, range);
  return f;
}

void FallCube::Init(float x, float y, int cnt, bool lk, float rg) {
  count = cnt;
  looks = lk ? 1 : 0;
  range = rg;
  color = lk ? Color{0.9f, 0.7f, 0.7f, 1} : Color::White();
  vy = 0;
  baseP = {x + float(count - 1) * 8, y, transform()->position().z};
  // Three cubes from x = 160 are centred on 176; with looks set, the trigger is measured from the
  // first cube at 160 instead.
  watchP = looks ? Vector2{x, y} : baseP.xy();
  transP = baseP;
  transform()->SetPosition(transP);
  childs.clear();
  for (int i = 0; i < count; ++i) childs.push_back(Tinted("Prefab/BG/Chip/Cube", x + 16 * float(i), y, color, transform()));
  SetState(&FallCube::StateWatch);
}

void FallCube::StateWatch() {
  Runner* me = Runner::This;
  Map* map = Map::I();
  // The test is one-sided: with watchP.x = 176 and range 32, any runner beyond x = 144 starts the
  // fall, even one already past the cubes.
  if (me && map && range > watchP.x - me->transP.x) {
    SetState(&FallCube::StateFalling);
    RunnerFrame::PlaySe(transP, 2, 0.5f, 1);
    // Undoes the centring to find the leftmost cell. The row's chips must go, as StateFalling
    // tests the cubes against the map from these same cells.
    const Map::Index i = Map::IndexByPosition({baseP.x - float(count - 1) * 8, baseP.y});
    map->DestroyBlocks(i.ix, i.ix + count - 1, i.iy, i.iy, [](Chip) { return true; }, 10);
  }
  CheckScreenOut();
}

void FallCube::StateFalling() {
  vy += Game::GravityDelta(vy, looks ? 0.75f : 1.25f, 1);
  transP.y += vy;
  transform()->SetPosition(transP);
  if (Map* map = Map::I()) {
    // Cubes land one by one, so on uneven ground the rest fall on. A landed cube's handle is
    // cleared before CheckHitRunner, so it can no longer hit.
    for (auto& c : childs) {
      Object* o = c.get();
      if (!o) continue;
      const Vector3 p = o->transform.position();
      if (map->Collision(p.xy()) == Chip::None) continue;
      World::Destroy(o);
      c = nullptr;
      Burst(p, 48);
    }
  }
  CheckHitRunner();
  CheckScreenOut();
}

void FallCube::CheckHitRunner() {
  Runner* me = Runner::This;
  if (!me) return;
  for (auto& c : childs) {
    Object* o = c.get();
    if (!o) continue;
    const Vector2 d = me->transP.xy() - o->transform.position().xy();
    const float reach = me->radius() + 4;
    if (d.sqrMagnitude() >= reach * reach) continue;
    // A runner above the cube's centre pops; one level with it or below takes damage.
    if (d.y > 0)
      me->SetPop();
    else
      me->SetDamage();
  }
}

bool FallCube::CheckScreenOut() {
  const float dx = CameraUtil::mainP.x - transP.x;
  // 65536 is 256 squared. StateWatch checks this too, so a row more than 256 from the camera in x
  // is removed before it ever falls.
  if (transP.y < -16 || dx * dx > 65536) {
    World::Destroy(gameObject());
    return true;
  }
  return false;
}

// --- block fragments ---

EffectBlock* EffectBlock::Create(float x, float y) {
  const int look = Rand::I() % 3;
  std::string path;
  if (const MapEnv* env = MapEnv::This())
    path = look == 0 ? env->prefabEffectBlock0 : look == 1 ? env->prefabEffectBlock1 : env->prefabEffectBlock2;
  // Without a stage environment, or with an empty path in it, the first look stands in.
  EffectBlock* e = Spawn<EffectBlock>(path.empty() ? std::string("Prefab/BG/Chip/EffectBlock0") : path);
  if (e) e->Init(x, y);
  return e;
}

EffectBlock* EffectBlock::Create(float x, float y, Color color) {
  EffectBlock* e = Spawn<EffectBlock>("Prefab/BG/Chip/EffectBlock0");
  if (!e) return nullptr;
  if (auto* sr = e->gameObject()->GetComponent<engine::SpriteRenderer>()) sr->color = color;
  e->Init(x, y);
  return e;
}

void EffectBlock::Init(float x, float y) {
  transP = {x, y, transform()->position().z};
  transform()->SetPosition(transP);
  rv = Rand::FS() * 40;
  // Multiplies the template's own x scale and uses the result on all three axes.
  const float s = transform()->localScale().x * (Rand::FU() * 2.1f + 1.4f);
  transform()->SetLocalScale({s, s, s});
  const float vx = Rand::FS() * 6 + 2;
  const float vy = Rand::FS() * 6 + 2;
  v = {vx, vy};
}

void EffectBlock::GameUpdate() {
  // Gravity acts before the move: a start of v.y = 2 rises 1.6, 1.2, 0.8 and 0.4, then falls.
  v.y -= 0.4f;
  transP.x += v.x;
  transP.y += v.y;
  transform()->SetPosition(transP);
  const Vector3 e = transform()->localEulerAngles();
  transform()->SetLocalEulerAngles({e.x, e.y, e.z + rv});
  if (transP.y < -8) World::Destroy(gameObject());
}

void EffectBlock::Burst(float x, float y) {
  for (int i = 0; i < 6; ++i) Create(x, y);
}
