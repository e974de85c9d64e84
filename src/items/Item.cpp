/*
 * Carries an item from its creation, through its circling of the holder, to its removal, and holds
 * the operations on a runner's equipment lists. Create builds the object and Init files it in the
 * runner's equipItems, where the place in the list sets the circling distance and index 1 is the
 * item in use. An item whose time ends calls ForgetItem and then destroys its object, while the
 * Equip functions erase the entry first and call Remove afterwards.
 */
#include "items/Item.h"

#include <cmath>
#include <string>

#include "AssetNames.h"
#include "frame/ExMath.h"
#include "frame/Game.h"
#include "platform/Log.h"
#include "platform/engine/SpriteRenderer.h"
#include "platform/engine/TextLabel.h"
#include "runner/RunnerFrame.h"
#include "stage/Map.h"

namespace World = engine::World;
using engine::Vector2;
using engine::Vector3;

// Indexed by item type: the knife at 9 deals 60 and the boomerang at 13 deals 120. The peel at 8
// has 0 because it trips a runner instead of dealing damage.
const std::array<int, kItemTypeCount> Item::damages = {0, 0, 0, 0, 0, 0, 0, 0, 0, 60, 150, 15, 25, 120, 60, 0};
const std::array<const char*, kItemTypeCount> Item::itemName = {
    "ItemCoin",   "ItemApple",   "ItemBerry",  "ItemCandy",  "ItemRedPull",     "ItemBalloon",      "", "",
    "ItemWpPeel", "ItemWpKnife", "ItemWpBomb", "ItemWpKick", "ItemWpLaser", "ItemWpBoomerang", "ItemWpShuriken", ""};
// Repeated entries act as weights: an even draw gives a coin 3 times in 6, a berry 2 and a RedPull
// 1.
const std::array<ItemType, 6> Item::itemTable = {Type::Coin, Type::Coin, Type::Coin,
                                                 Type::Berry, Type::Berry, Type::RedPull};
const std::array<ItemType, 7> Item::weaponTable = {Type::WpPeel,  Type::WpKnife,     Type::WpBomb,    Type::WpKick,
                                                   Type::WpLaser, Type::WpBoomerang, Type::WpShuriken};

namespace {

struct OrbitSetup {
  int sound;
  float angle, radius, lco;
  int life;  // base frames before the holder's extension; 0: never runs out
};

// StateOption measures the angle from straight above the holder, positive behind and negative in
// front, so the apple trails at 45 degrees and a weapon hangs 60 degrees forward. The radius is
// added to the runner's own.
OrbitSetup SetupOf(ItemType t) {
  switch (t) {
    case ItemType::Apple: return {17, 0.7853982f, 20, 0.21f, 420};
    case ItemType::Berry: return {16, 0.2617994f, 6, 0.22f, 720};
    case ItemType::Candy: return {17, 1.3089969f, 20, 0.23f, 420};
    case ItemType::RedPull: return {34, 1.0471976f, 6, 0.24f, 360};
    case ItemType::Balloon: return {17, 0.2617994f, 5, 0.4f, 420};
    default: return {17, -1.0471976f, 12, 0.3f, 0};  // every weapon
  }
}

std::string F(float f) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%g", double(f));
  return buf;
}

// Create logs the type before checking it, so a number outside the table must get a name here too.
const char* TypeName(ItemType t) {
  static const char* names[] = {"Coin",    "Apple",   "Berry",  "Candy",  "RedPull", "Balloon",     "It6",        "It7",
                                "WpPeel",  "WpKnife", "WpBomb", "WpKick", "WpLaser", "WpBoomerang", "WpShuriken", "Wp15"};
  int i = int(t);
  return i >= 0 && i < kItemTypeCount ? names[i] : "Total";
}

}  // namespace

bool Item::Creatable(Type t) {
  const int i = int(t);
  return (i >= 0 && i <= 5) || (i >= 8 && i <= 14);
}

Item* Item::Create(float x, float y, Type type, Runner* r) {
  Log::Write("Item Create X=" + F(x) + ":Y=" + F(y) + ":type=" + TypeName(type));
  if (!Creatable(type) || !r) {
    Log::Error("Item Type " + std::string(TypeName(type)) + " has no template");
    return nullptr;
  }
  engine::Object* obj = World::Instantiate(std::string("Prefab/Item/") + itemName[size_t(type)]);
  Item* item = obj ? obj->GetComponent<Item>() : nullptr;
  // An object without an Item component is destroyed so that a failed creation leaves nothing in
  // the world.
  if (!item) {
    if (obj) World::Destroy(obj);
    return nullptr;
  }
  item->Init(x, y, type, r);
  return item;
}

void Item::Init(float x, float y, Type t, Runner* r) {
  spRender = gameObject()->GetComponent<engine::SpriteRenderer>();
  // Moves x to the copy of the position nearest the runner on the wrapping map. With width 1000, a
  // runner at 950 and x at 20, l is 450, fmod gives -430, adding the width gives 570, and x
  // becomes 1020.
  if (Map* map = Map::I(); map && map->totalX() > 0) {
    const float w = map->totalX();
    const float l = r->transP.x - w * 0.5f;
    float m = std::fmod(x - l, w);
    if (m < 0) m += w;
    x = l + m;
  }
  type = t;
  runner = r;
  baseP = {x, y};
  baseSx = transform()->localScale().x;
  transP = {x, y, transform()->position().z};
  transform()->SetPosition(transP);

  if (t == Type::Coin) {
    RunnerFrame::PlaySe(transP, 33, 0.5f, 1);
    if (r == Runner::This) {
      Game::coin += 4;
      Game::score += 50;
    }
    SetState(&Item::StateCoin);
  } else if (Creatable(t)) {
    const OrbitSetup s = SetupOf(t);
    const float c = 1 + r->ctx.itemExtendRate;
    // The extension scales the life: 420 frames at a rate of 0.5 become 630. A life of 0 becomes
    // neverFrame, which the countdown does not reach in play.
    SetupStateOption(s.sound, s.angle, s.radius, s.lco, s.life ? ExMath::TruncToInt(c * float(s.life)) : neverFrame);
    // Removing an older candy below goes through Remove, which leaves the shield alone, so this
    // call is not undone.
    if (t == Type::Candy) r->CreateShield();
  } else {
    Log::Error(std::string("Item Type ") + TypeName(t));
  }

  // Berries stack; another kind replaces the one already held, and a weapon also drives out
  // weapons of other kinds. This must come before AddItem, or the new item would be removed with
  // the old.
  if (t != Type::Berry) {
    if (r->ItemCount(t) > 0) Equip::RemoveEquip(*r, t);
    if (int(t) >= kFirstWeapon) {
      Equip::RemoveAllWeapon(*r);
      remain = r->ctx.WpBullet(t);
      firstBullet_ = true;
    }
  }
  r->AddItem(t, this);
  if (remain >= 2) itemLabel = ItemLabel::Create(transform(), remain);
}

void Item::SetupStateOption(int soundID, float a, float rad, float co, int lifeFrame) {
  RunnerFrame::PlaySe(transP, soundID, 0.9f, 1);
  angle = a;
  radius = rad;
  lco = co;
  SetState(&Item::StateOption);
  frame = lifeFrame;
}

void Item::GameUpdate() { RunState(); }

void Item::StateCoin() {
  ++step;
  transP.y = baseP.y + float(step);
  transform()->SetPosition(transP);
  if (step >= 60) RemoveSelf();
}

// The search starts at 1, where the first held item sits, which leaves 0 free to mean "not
// listed".
int Item::PlaceInList() const {
  Runner* r = runner.get();
  if (!r) return 0;
  const auto& list = r->equipItems[size_t(type)];
  for (size_t i = 1; i < list.size(); ++i)
    if (list[i] == static_cast<const RunnerEquipItem*>(this)) return int(i);
  return 0;
}

void Item::StateOption() {
  Runner* r = runner.get();
  if (!r) {
    RemoveSelf();
    return;
  }
  ++step;
  if (step <= 30) transP.y += 1;
  // Stacked berries sit 4 units apart: with a runner radius of 8 the first circles at 18 and the
  // second at 22.
  const float R = r->radius() + radius + 4.0f * float(PlaceInList());
  const Vector2 slot{r->transP.x - R * ExMath::Sin(angle) * r->scaleLR, r->transP.y + R * ExMath::Cos(angle) * r->gravitySign};
  const Vector2 d{slot.x - transP.x, slot.y - transP.y};
  const float t = ExMath::Clamp(float(step) / 60.0f, 0.0f, 1.0f);
  // The pull grows with the square of time over 60 steps: a berry closes 0.055 of the gap at step
  // 30 and 0.22 from step 60. A gap of more than 256 in x is closed at once.
  const float k = d.x * d.x > 256.0f * 256.0f ? 1.0f : t * t * lco;
  transP.x += d.x * k;
  transP.y += d.y * k;
  transform()->SetPosition(transP);
  const Vector3 s = transform()->localScale();
  transform()->SetLocalScale({baseSx * r->scaleLR, s.y, s.z});
  --frame;
  // Blinks through the last 120 frames, four steps shown and four hidden.
  if (frame <= 120 && spRender) spRender->color = {1, 1, 1, (step & 4) ? 1.0f : 0.0f};
  if (frame <= 0) {
    if (type == Type::Candy) r->DeleteShield();
    RemoveSelf();
  }
}

// Returns the bullets left and drops the label at zero, but leaves the item in place;
// WeaponSpendBullet removes it. A weapon that started with one bullet has no label, hence the
// checks.
int Item::SpendBullet() {
  --remain;
  firstBullet_ = false;
  if (remain > 0) {
    if (ItemLabel* label = itemLabel.get()) label->SetRemainNumber(remain);
  } else {
    if (ItemLabel* label = itemLabel.get()) World::Destroy(label->gameObject());
    itemLabel = nullptr;
  }
  return remain;
}

void Item::RemoveSelf() {
  if (Runner* r = runner.get()) r->ForgetItem(type, this);
  World::Destroy(gameObject());
}

// RemoveEquipOne has already erased the list entry. The shield is untouched, so RemoveAllItem and
// RemoveAllEquip delete it themselves.
void Item::Remove() { World::Destroy(gameObject()); }

void Item::OnDestroy() {
  // Taken out of the list with the object, whoever destroyed it.
  if (Runner* r = runner.get()) r->ForgetItem(type, this);
}

// --- the label ---

ItemLabel* ItemLabel::Create(engine::Transform* item, int remain, Vector3 ofs) {
  engine::Object* obj = World::Instantiate("Prefab/Item/ItemLabel");
  ItemLabel* label = obj ? obj->GetComponent<ItemLabel>() : nullptr;
  return label ? label->Init(item, remain, ofs) : nullptr;
}

ItemLabel* ItemLabel::Init(engine::Transform* it, int remain, Vector3 ofs) {
  item = it;
  labelRemain = gameObject()->GetComponent<engine::TextLabel>();
  scaleX = transform()->localScale().x;
  SetRemainNumber(remain);
  transform()->SetParent(item, false);
  transform()->SetLocalPosition(ofs);
  return this;
}

void ItemLabel::SetRemainNumber(int remain) {
  if (labelRemain) labelRemain->text = std::to_string(remain);
}

void ItemLabel::Update() {
  if (!item) return;
  const Vector3 s = transform()->localScale();
  // The item's mirroring is cancelled by a second one: an item scale of -1 gives the label -1, and
  // the product is positive.
  transform()->SetLocalScale({ExMath::Sign(item->localScale().x) * scaleX, s.y, s.z});
}

// --- equipment ---

namespace Equip {

int GetEquipCount(const Runner& r, ItemType t) { return r.ItemCount(t); }
bool GetEquipExist(const Runner& r, ItemType t) { return r.ItemCount(t) > 0; }

Item* InUse(const Runner& r, ItemType t) {
  if (r.ItemCount(t) <= 0) return nullptr;
  return dynamic_cast<Item*>(r.equipItems[size_t(t)][1]);
}

void RemoveEquipOne(Runner& r, ItemType t) {
  if (r.ItemCount(t) <= 0) return;
  auto& list = r.equipItems[size_t(t)];
  RunnerEquipItem* first = list[1];
  list.erase(list.begin() + 1);
  if (first) first->Remove();
}

// Ends because each RemoveEquipOne call erases one entry.
void RemoveEquip(Runner& r, ItemType t) {
  while (r.ItemCount(t) > 0) RemoveEquipOne(r, t);
}

void RemoveEquips(Runner& r, int top, int end) {
  for (int t = top; t < end; ++t) RemoveEquip(r, ItemType(t));
}

void RemoveAllItem(Runner& r) {
  RemoveEquips(r, 0, kFirstWeapon);
  r.DeleteShield();
}

void RemoveAllEquip(Runner& r) {
  RemoveEquips(r, 0, kItemTypeCount);
  r.DeleteShield();
}

void RemoveAllWeapon(Runner& r) { RemoveEquips(r, kFirstWeapon, kItemTypeCount); }

void WeaponSpendBullet(Runner& r, ItemType t) {
  Item* item = InUse(r, t);
  if (item && item->SpendBullet() <= 0) RemoveEquip(r, t);
}

// Must be asked before the bullet is spent, since SpendBullet clears the flag.
bool WeaponFirstBullet(const Runner& r, ItemType t) {
  Item* item = InUse(r, t);
  return item && item->firstBullet();
}

ItemType GetWeapon(const Runner& r) {
  for (int t = kFirstWeapon; t <= int(ItemType::WpShuriken); ++t)
    if (r.ItemCount(ItemType(t)) > 0) return ItemType(t);
  return ItemType::Total;
}

void NetSendItem(Runner& r, float x, float y, ItemType t) {
  // Without this test, each device's copy of the runner would send the item again.
  if (!r.IsMine()) return;
  r.Send({"NetProcItem", {Runner::To16(x), Runner::To16(y), int16_t(t)}});
}

}  // namespace Equip
