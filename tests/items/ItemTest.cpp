// Items and equipment: box contents, knocks, lifetimes, growth, replacement, coins from items.
#include <set>

#include "support/DeviceSim.h"
#include "items/Coin.h"
#include "items/Item.h"
#include "chips/Boxes.h"

namespace device_sim {
namespace {

using Type = ItemType;

// Exercises the life of an item from the box that yields it to its end by timeout, spending,
// replacement, a hit or a miss. Most tests build a flat stage, spawn a runner, run one frame, then
// hand it items with Item::Create or knock a box. Frames pass only through Run, so an exact count
// before a check is part of what is tested. Results are read back from the runner's item counts,
// shield and scale, from the item itself, or from the coin and score totals in Game.
class ItemTest : public DeviceSim {};

TEST_F(ItemTest, RandomBoxContentsFollowThePlace) {
  Map* map = Flat(16, {{3, Chip::ExBox}, {5, Chip::WpBox}, {7, Chip::ExBox0Coin}, {9, Chip::WpBox1Knife}});
  Runner* r = Spawn(RunnerType::Guyle, 32, kGroundY);
  Run(1);
  struct Case {
    int place;
    int ix;
    Type never, instead;
  };
  // Each row names the type a place must not draw and one it must. Places 0 and 1 never see
  // RedPull, places 3 and 4 never see WpPeel. The `instead` check keeps the row from passing on a
  // source that returns nothing useful.
  const Case cases[] = {{0, 3, Type::RedPull, Type::Coin},   {1, 3, Type::RedPull, Type::Coin},
                        {3, 5, Type::WpPeel, Type::WpLaser}, {4, 5, Type::WpPeel, Type::WpLaser}};
  for (const Case& c : cases) {
    r->place = c.place;
    std::set<Type> seen;
    for (int i = 0; i < 400; ++i) seen.insert(ExBox::GetItemTypeByIndex(*map, c.ix, 1, r));
    EXPECT_EQ(seen.count(c.never), 0u) << "place " << c.place;
    EXPECT_EQ(seen.count(c.instead), 1u) << "place " << c.place;
  }
  // Second place may draw both; the pools are the published ones.
  r->place = 2;
  std::set<Type> items, weapons;
  for (int i = 0; i < 400; ++i) {
    items.insert(ExBox::GetItemTypeByIndex(*map, 3, 1, r));
    weapons.insert(ExBox::GetItemTypeByIndex(*map, 5, 1, r));
  }
  EXPECT_EQ(items, (std::set<Type>{Type::Coin, Type::Berry, Type::RedPull}));
  EXPECT_EQ(weapons.size(), 7u);
  EXPECT_TRUE(weapons.count(Type::WpPeel));
  // Fixed contents ignore the place; a cell that is no box gives nothing and says so.
  for (int place : {0, 1, 5}) {
    r->place = place;
    EXPECT_EQ(ExBox::GetItemTypeByIndex(*map, 7, 1, r), Type::Coin);
    EXPECT_EQ(ExBox::GetItemTypeByIndex(*map, 9, 1, r), Type::WpKnife);
  }
  // Column 2 was given no box. Type::Total stands for "no item" here, as it does for "no weapon"
  // in Equip::GetWeapon.
  EXPECT_EQ(ExBox::GetItemTypeByIndex(*map, 2, 1, r), Type::Total);
  EXPECT_TRUE(Log::Contains("pixel=None:ix=2(2:iy=1"));
}

// The box source differs between devices and launches: each launch seeds it from the system.
TEST_F(ItemTest, EachLaunchSeedsTheBoxSourceFromTheSystem) {
  // A set drops duplicates, so a size of 4 means that no two launches got the same seed.
  std::set<int32_t> seeds;
  for (int launch = 0; launch < 4; ++launch) {
    Items::SeedEngineRand();
    seeds.insert(Items::engineRand.seed);
  }
  EXPECT_EQ(seeds.size(), 4u);
  EXPECT_EQ(seeds.count(Items::kEngineRandSeed), 0u);
}

TEST_F(ItemTest, ABoxGivesOnceInARaceAndAgainAfter900FramesInABattle) {
  // Both modes run inside one test, so each pass sets up and tears down its own stage.
  for (Game::Mode mode : {Game::Mode::Race, Game::Mode::Battle}) {
    SetUp();
    Flat(16, {{4, Chip::ExBox0Coin}});
    Runner* r = Spawn(RunnerType::Guyle, 32, kGroundY);
    Run(1);
    Game::mode = mode;  // a battle rebuilds the window with fresh boxes
    Run(1);
    // Fetched after the mode change has had its frame, because the rebuild would leave an earlier
    // pointer on a replaced box.
    auto boxes = All<ExBox>();
    ASSERT_EQ(boxes.size(), 1u);
    ExBox* box = boxes[0];
    int given = 0;
    Runner::AddMessage("NetProcItem", 3, [&](Runner&, const auto&) { ++given; });
    EXPECT_TRUE(box->Knock(r));
    EXPECT_FLOAT_EQ(box->transP.y, 16 + 10);  // bumped up
    EXPECT_FALSE(box->Knock(r));
    EXPECT_EQ(given, 1);
    Run(899);
    // Still refused at 899 frames. This failed knock must not restart the wait, or the battle box
    // would not give again one frame later.
    EXPECT_FALSE(box->Knock(r));
    Run(1);
    EXPECT_EQ(box->Knock(r), mode == Game::Mode::Battle);
    EXPECT_EQ(given, mode == Game::Mode::Battle ? 2 : 1);
    EXPECT_NEAR(box->transP.y, mode == Game::Mode::Battle ? 26 : 16, 0.01f);
    // The counting handler holds a reference to this pass's `given`, so it must not stay
    // registered once the pass ends.
    Items::InstallHooks();
    TearDown();
  }
}

TEST_F(ItemTest, AReversedRunnerBumpsTheBoxDown) {
  Flat(16, {{4, Chip::ExBox0Coin}});
  Runner* r = Spawn(RunnerType::Guyle, 32, kGroundY);
  Run(2);
  r->gravitySign = -1;
  ExBox* box = All<ExBox>().at(0);
  EXPECT_TRUE(box->Knock(r));
  EXPECT_FLOAT_EQ(box->transP.y, 16 - 10);
  Run(1);
  ASSERT_EQ(r->ItemCount(Type::Coin), 1);
}

TEST_F(ItemTest, LifetimesGrowWithTheItemExtendRate) {
  Flat(40);
  Runner* r = Spawn(RunnerType::Guyle, 32, kGroundY);
  Run(1);
  r->ctx.itemExtendRate = 0.5f;
  // Lives at a rate of 0.5 are one and a half times the plain ones: a candy's 420 frames become
  // 420 * 1.5 = 630.
  const std::pair<Type, int> cases[] = {{Type::Apple, 630}, {Type::Berry, 1080}, {Type::RedPull, 540},
                                        {Type::Candy, 630}, {Type::Balloon, 630}};
  for (auto [type, life] : cases) {
    Item* item = Item::Create(r->transP.x, r->transP.y, type, r);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->frame, life);
    // Checks both sides of the limit: held after life - 1 frames, gone after one more.
    Run(life - 1);
    EXPECT_EQ(r->ItemCount(type), 1) << int(type);
    Run(1);
    EXPECT_EQ(r->ItemCount(type), 0) << int(type);
  }
  EXPECT_FALSE(r->shield);  // the candy took its shield with it
}

TEST_F(ItemTest, BerriesStackGrowTheRunnerAndAHitTakesThemAll) {
  Flat(40);
  Runner* r = Spawn(RunnerType::Guyle, 32, kGroundY);
  Run(1);
  Item* a = Item::Create(r->transP.x, r->transP.y, Type::Berry, r);
  Item* b = Item::Create(r->transP.x, r->transP.y, Type::Berry, r);
  EXPECT_EQ(r->ItemCount(Type::Berry), 2);
  EXPECT_EQ(a->PlaceInList(), 1);
  EXPECT_EQ(b->PlaceInList(), 2);
  Run(200);
  EXPECT_NEAR(r->scale, 3, 0.01f);
  // The second circles 4 units further out than the first.
  const Vector2 c = r->transP.xy();
  EXPECT_NEAR((b->transP.xy() - c).magnitude() - (a->transP.xy() - c).magnitude(), 4, 0.5f);
  // The hit counts as damage, yet the berries pay for it: both go and the hit points stay full.
  EXPECT_TRUE(r->SetDamage());
  EXPECT_EQ(r->ItemCount(Type::Berry), 0);
  EXPECT_EQ(r->atTarget->hitPoint, r->ctx.hp);
  Run(100);
  EXPECT_NEAR(r->scale, 1, 0.01f);
}

TEST_F(ItemTest, ANewWeaponReplacesTheOldAndCountsItsBullets) {
  Flat(40);
  Runner* r = Spawn(RunnerType::Guyle, 32, kGroundY);
  Run(1);
  Item::Create(r->transP.x, r->transP.y, Type::WpPeel, r);
  Item* knife = Item::Create(r->transP.x, r->transP.y, Type::WpKnife, r);
  Run(1);
  EXPECT_EQ(r->ItemCount(Type::WpPeel), 0);
  EXPECT_EQ(Equip::GetWeapon(*r), Type::WpKnife);
  EXPECT_EQ(knife->remain, 3);
  // The first bullet means an untouched magazine, 3 of 3. One shot ends that, and the third takes
  // the weapon away.
  EXPECT_TRUE(Equip::WeaponFirstBullet(*r, Type::WpKnife));
  ASSERT_TRUE(knife->itemLabel);
  EXPECT_EQ(knife->itemLabel->labelRemain->text, "3");
  Equip::WeaponSpendBullet(*r, Type::WpKnife);
  EXPECT_FALSE(Equip::WeaponFirstBullet(*r, Type::WpKnife));
  EXPECT_EQ(knife->itemLabel->labelRemain->text, "2");
  Equip::WeaponSpendBullet(*r, Type::WpKnife);
  EXPECT_EQ(knife->itemLabel->labelRemain->text, "1");
  Equip::WeaponSpendBullet(*r, Type::WpKnife);
  EXPECT_EQ(Equip::GetWeapon(*r), Type::Total);
  // Spending with nothing held is harmless.
  Equip::WeaponSpendBullet(*r, Type::WpKnife);
  EXPECT_FALSE(Equip::WeaponFirstBullet(*r, Type::WpKnife));
}

TEST_F(ItemTest, AMissTakesItemsButKeepsTheWeapon) {
  Flat(40);
  Runner* r = Spawn(RunnerType::Guyle, 32, kGroundY);
  Run(1);
  Item::Create(r->transP.x, r->transP.y, Type::Candy, r);
  Item::Create(r->transP.x, r->transP.y, Type::Apple, r);
  Item::Create(r->transP.x, r->transP.y, Type::WpShuriken, r);
  EXPECT_TRUE(r->shield);
  // RemoveAllItem leaves weapons alone; RemoveAllEquip, further down, takes the weapon too.
  Equip::RemoveAllItem(*r);
  Run(1);
  EXPECT_EQ(r->ItemCount(Type::Candy) + r->ItemCount(Type::Apple), 0);
  EXPECT_FALSE(r->shield);
  EXPECT_EQ(r->ItemCount(Type::WpShuriken), 1);
  Equip::RemoveAllEquip(*r);
  EXPECT_EQ(Equip::GetWeapon(*r), Type::Total);
}

TEST_F(ItemTest, ASecondCandyRenewsTheShieldAndTheLife) {
  Flat(40);
  Runner* r = Spawn(RunnerType::Guyle, 32, kGroundY);
  Run(1);
  Item* first = Item::Create(r->transP.x, r->transP.y, Type::Candy, r);
  Run(100);
  Item* second = Item::Create(r->transP.x, r->transP.y, Type::Candy, r);
  Run(1);
  EXPECT_TRUE(Gone(first));
  EXPECT_EQ(r->ItemCount(Type::Candy), 1);
  // A full 420 less the one frame run. Had the new candy taken over the old one's remaining 320,
  // this would read 319.
  EXPECT_EQ(second->frame, 419);
  // A candy that runs out takes the shield with it, so replacing the first must not switch off the
  // shield of the second.
  EXPECT_TRUE(r->shield);
}

TEST_F(ItemTest, ACoinItemPaysOnlyItsLocalHolderAndRisesAway) {
  Flat(40);
  Runner* r = Spawn(RunnerType::Guyle, 32, kGroundY);
  Runner* other = Spawn(RunnerType::Guyle, 96, kGroundY);
  // Makes this runner another player's copy, owner 2 and not driven here. Its coin adds nothing,
  // so the 4 coins and 50 points below come from `mine` alone.
  other->netView = {2, false, {}};
  Run(1);
  Item* mine = Item::Create(32, 40, Type::Coin, r);
  Item::Create(96, 40, Type::Coin, other);
  EXPECT_EQ(Game::coin, 4);
  EXPECT_EQ(Game::score, 50);
  Run(30);
  // It rises one unit a frame, from 40 to 70 in 30 frames, and is gone after 60.
  EXPECT_FLOAT_EQ(mine->transP.y, 70);
  Run(30);
  EXPECT_EQ(r->ItemCount(Type::Coin), 0);
  EXPECT_EQ(other->ItemCount(Type::Coin), 0);
}

TEST_F(ItemTest, ItemsWithoutATemplateAreNotCreated) {
  Flat(40);
  Runner* r = Spawn(RunnerType::Guyle, 32, kGroundY);
  Run(1);
  for (Type t : {Type::It6, Type::It7, Type::Wp15, Type::Total}) EXPECT_EQ(Item::Create(0, 0, t, r), nullptr);
  EXPECT_EQ(r->ItemCount(Type::It6), 0);
}

TEST_F(ItemTest, AnItemJumpsToItsSlotWhenTheHolderWrapsAround) {
  Map* map = Flat(64);
  Runner* r = Spawn(RunnerType::Guyle, 32, kGroundY);
  Run(1);
  Item* apple = Item::Create(40, 24, Type::Apple, r);
  Run(5);
  // 64 chips of 16 units make 1024, so the holder moves 768 in one step.
  r->transP.x += map->totalX() * 0.75f;  // far beyond 256 units
  Run(1);
  // The slot lies on a circle of this radius, 45 degrees off the vertical (0.7853982 is π/4), on
  // the runner's left. One frame is enough only if the apple jumps there instead of gliding.
  const float R = r->radius() + 20 + 4;
  EXPECT_NEAR(apple->transP.x, r->transP.x - R * std::sin(0.7853982f), 2.0f);
}

}  // namespace
}  // namespace device_sim
