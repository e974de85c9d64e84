#pragma once
// Item and weapon kinds. Kept apart from the item objects so the runner can index its equipment by kind
// before (and without) the item code.
#include <cstdint>

enum class ItemType : int32_t {
  Coin = 0,
  Apple,
  Berry,
  Candy,
  RedPull,
  Balloon,
  It6,
  It7,
  WpPeel,  // the first weapon
  WpKnife,
  WpBomb,
  WpKick,
  WpLaser,
  WpBoomerang,
  WpShuriken,
  Wp15,
  Total,
};

constexpr int kItemTypeCount = int(ItemType::Total);
constexpr int kFirstWeapon = int(ItemType::WpPeel);
