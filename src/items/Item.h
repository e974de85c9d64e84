#pragma once
// The reward of a box: created already belonging to the runner that knocked the box, it rises out of the
// box and circles its holder as equipment until its time runs out, its bullets are spent or it is lost.
#include <array>
#include <string>

#include "frame/GameBehaviour.h"
#include "platform/engine/Math.h"
#include "platform/engine/World.h"
#include "frame/ItemType.h"
#include "runner/Runner.h"

namespace engine {
class SpriteRenderer;
class TextLabel;
}  // namespace engine

class ItemLabel;

class Item : public GameBehaviour, public RunnerEquipItem {
 public:
  using Type = ItemType;
  static constexpr int lifeTime = 420;
  static constexpr int neverFrame = 2147483647;
  static const std::array<int, kItemTypeCount> damages;
  static const std::array<const char*, kItemTypeCount> itemName;
  static const std::array<Type, 6> itemTable;
  static const std::array<Type, 7> weaponTable;

  // Whether a kind has a template and so can be created (0..5 and 8..14).
  static bool Creatable(Type t);
  static Item* Create(float x, float y, Type type, Runner* r);
  void Init(float x, float y, Type t, Runner* r);
  void SetupStateOption(int soundID, float angle, float radius, float co, int lifeFrame);

  void GameUpdate() override;
  void StateCoin();
  void StateOption();

  int SpendBullet();
  bool firstBullet() const { return firstBullet_; }
  void SetFirstBullet(bool b) { firstBullet_ = b; }

  // RunnerEquipItem: frames off the life (the balloon while it hovers); the frames left are in `frame`.
  void SpendTime(int spendframe) override { frame -= spendframe; }
  void Remove() override;

  void OnDestroy() override;

  engine::SpriteRenderer* spRender = nullptr;
  Type type = Type::Total;
  engine::Handle<Runner> runner;
  engine::Vector2 baseP;
  float baseSx = 1;
  engine::Vector3 transP;
  int frame = 0;
  float angle = 0;
  float radius = 0;
  float lco = 0;
  int remain = 0;
  engine::Handle<ItemLabel> itemLabel;

  // The item's place in its kind's list (1 for the first held); 0 when it is not in the list.
  int PlaceInList() const;

 private:
  void RemoveSelf();
  bool firstBullet_ = false;
};

// The number of bullets left, shown next to a weapon; it never shows its digits mirrored.
class ItemLabel : public engine::Component {
 public:
  static ItemLabel* Create(engine::Transform* item, int remain, engine::Vector3 ofs = {10, 8, -1});
  ItemLabel* Init(engine::Transform* item, int remain, engine::Vector3 ofs);
  void SetRemainNumber(int remain);
  void Update() override;

  engine::TextLabel* labelRemain = nullptr;
  engine::Transform* item = nullptr;
  float scaleX = 1;
};

// The holder's equipment operations beyond what the runner itself keeps (counts, lists, removal).
namespace Equip {
int GetEquipCount(const Runner& r, ItemType t);
bool GetEquipExist(const Runner& r, ItemType t);
Item* InUse(const Runner& r, ItemType t);
void RemoveEquipOne(Runner& r, ItemType t);
void RemoveEquip(Runner& r, ItemType t);
void RemoveEquips(Runner& r, int top, int end);
void RemoveAllItem(Runner& r);
void RemoveAllEquip(Runner& r);
void RemoveAllWeapon(Runner& r);
void WeaponSpendBullet(Runner& r, ItemType t);
bool WeaponFirstBullet(const Runner& r, ItemType t);
ItemType GetWeapon(const Runner& r);
// Owner only: broadcasts the item and creates it here (x, y travel as 16-bit integers).
void NetSendItem(Runner& r, float x, float y, ItemType t);
}  // namespace Equip

namespace Items {
// "Prefab/Item/<name>" for every creatable kind and the label (unless already registered).
void RegisterTemplates();
// The runner messages of items and weapons, and the fire hook.
void InstallHooks();
}  // namespace Items
