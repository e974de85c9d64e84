// The area weapons: bomb throws by level, contact and blast, block breaking (alike on two devices), the
// laser's beams, growth and hit rate, and the kick's aura.
#include "support/DeviceSim.h"
#include "enemies/WalkEnemies.h"
#include "items/AreaWeapons.h"
#include "runner/AttackManager.h"

namespace device_sim {
namespace {

using Type = ItemType;

class AreaWeaponTest : public DeviceSim {
 protected:
  void Give(Runner* r, Type t) { Item::Create(r->transP.x, r->transP.y, t, r); }
  int Remain(Runner* r, Type t) {
    Item* i = Equip::InUse(*r, t);
    return i ? i->remain : -1;
  }
  // Bricks with an item box, two pipe halves and a floor: what a bomb in (5, 2) may break.
  Map* BombYard() {
    return Build({
        "..............................",
        ".....BEB......................",
        ".....BBB......................",
        ".....PPB......................",
        "##############################",
    }, {{'E', Chip::ExBox}, {'P', Chip::Pipe}});
  }
};

TEST_F(AreaWeaponTest, BombThrowsByLevelWithTheRunnersSpeedAndABigOneForABerry) {
  Flat(60);
  Runner* r = Spawn(RunnerType::Guyle, 40, kGroundY);
  Run(1);
  Give(r, Type::WpBomb);
  Give(r, Type::Berry);
  const int before = Remain(r, Type::WpBomb);
  // Runner speed (2, 4): half of the x and a quarter of the y are added.
  Weapons::NetProcFireBomb(*r, 50, 30, 2 * 256, 4 * 256, 1, 2);
  auto bombs = All<WeaponBomb>();
  ASSERT_EQ(bombs.size(), 3u);
  const Vector2 v[] = {{3.5f + 1, 3.5f + 1}, {5 + 1, 5 + 1}, {7 + 1, 6 + 1}};
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(bombs[i]->transV, v[i]) << i;
  EXPECT_FLOAT_EQ(bombs[0]->scale, 2);
  EXPECT_FLOAT_EQ(bombs[0]->radius, 12);
  EXPECT_TRUE(bombs[0]->IsBig());
  EXPECT_FLOAT_EQ(bombs[1]->radius, 6);
  EXPECT_FALSE(bombs[2]->IsBig());
  // One bullet is spent (the last one takes the bomb away).
  EXPECT_TRUE(Remain(r, Type::WpBomb) == before - 1 || (before == 1 && r->ItemCount(Type::WpBomb) == 0));
  // Facing left, at level 0, without the berry's growth.
  TearDown();
  SetUp();
  Flat(60);
  r = Spawn(RunnerType::Guyle, 40, kGroundY);
  Run(1);
  Give(r, Type::WpBomb);
  Weapons::NetProcFireBomb(*r, 50, 30, 0, 0, -1, 0);
  bombs = All<WeaponBomb>();
  ASSERT_EQ(bombs.size(), 1u);
  EXPECT_EQ(bombs[0]->transV, (Vector2{-3.5f, 3.5f}));
  EXPECT_FLOAT_EQ(bombs[0]->scale, 1);
}

TEST_F(AreaWeaponTest, ABombBurstsOnContactAndItsBlastReaches56Units) {
  Flat(60);
  Runner* r = Spawn(RunnerType::Guyle, 200, kGroundY);
  Run(1);
  Pac* near = Pac::Create(140, 16, 1);  // 52 from the blast
  Pac* far = Pac::Create(70, 16, 1);
  // A bomb of nobody's drops onto this device's runner: 10 from the touch, 150 from the blast.
  WeaponBomb* b = WeaponBomb::Create(190, 40, {0, 0}, false, nullptr);
  RunUntil([&] { return Gone(b); }, 30);
  EXPECT_TRUE(Gone(b));
  EXPECT_EQ(r->atTarget->hitPoint, r->ctx.hp - 10 - 150);
  Run(1);
  EXPECT_TRUE(near->IsState(&EnemyWalkBase::StatePress));
  EXPECT_TRUE(far->IsState(&EnemyWalkBase::StateMove));
  // The thrower's own bomb passes its thrower.
  const int hp = r->atTarget->hitPoint;
  r->blinkFrame = 0;
  Run(1);
  WeaponBomb* own = WeaponBomb::Create(r->transP.x, r->transP.y + 20, {0, 0}, false, r);
  RunUntil([&] { return Gone(own); }, 60);
  EXPECT_EQ(r->atTarget->hitPoint, hp);
}

TEST_F(AreaWeaponTest, ABlastBreaksItsCellAndTheBricksAroundButSparesBoxesPipesAndFloors) {
  struct Case {
    bool big;
    std::vector<std::pair<int, int>> broken, kept;
  };
  const Case cases[] = {
      {false, {{5, 2}, {6, 2}, {7, 2}, {5, 3}, {7, 3}, {7, 1}}, {{6, 3}, {5, 1}, {6, 1}}},
      // A big one breaks its five centre points; the box above is still spared, the pipe in (5, 1) is not
      // reached by a centre point that may break it.
      {true, {{5, 2}, {6, 2}, {7, 2}, {5, 3}, {7, 3}, {7, 1}}, {{6, 3}, {5, 1}, {6, 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.big ? "big" : "normal");
    TearDown();
    SetUp();
    Map* map = BombYard();
    Spawn(RunnerType::Guyle, 300, kGroundY);
    Run(1);
    WeaponBomb* b = WeaponBomb::Create(64, 32, {3, 0.5f}, c.big, nullptr);
    int ix = 0, iy = 0;  // the cell it was last in, read while it is alive
    RunUntil([&] {
      if (Gone(b)) return true;
      ix = b->ix;
      iy = b->iy;
      return false;
    }, 10);
    ASSERT_TRUE(Gone(b));
    EXPECT_EQ(ix, 4);  // the frame before it entered the brick in (5, 2)
    EXPECT_EQ(iy, 2);
    for (auto [x, y] : c.broken) EXPECT_EQ(map->GetChip(x, y), Chip::None) << x << "," << y;
    for (auto [x, y] : c.kept) EXPECT_NE(map->GetChip(x, y), Chip::None) << x << "," << y;
    for (int x = 0; x < 30; ++x) EXPECT_EQ(map->GetChip(x, 0), Chip::Floor);
  }
  EXPECT_FALSE(WeaponBomb::IsBreakableInCenter(Chip::Pipe));
  EXPECT_FALSE(WeaponBomb::IsBreakableInCenter(Chip::FlipPipe));
  EXPECT_TRUE(WeaponBomb::IsBreakableInCenter(Chip::ExBox));
  EXPECT_TRUE(WeaponBomb::IsBreakableInCenter(Chip::Floor));
}

TEST_F(AreaWeaponTest, TheSameBombMessagesBreakTheSameBlocksOnTwoDevices) {
  // Device A: the thrower is its own runner. Device B: the thrower is a copy and its own runner is another
  // one standing elsewhere. Both get the thrower's messages; the stage must come out identical.
  std::vector<RunnerMessage> sent;
  auto play = [&](bool throwerIsMine) {
    TearDown();
    SetUp();
    Map* map = Build({
        "........................................",
        "...........BBBBCCB......................",
        "...........BBEBBBB......................",
        "...........BPPBBCB......................",
        "........................................",
        "########################################",
    }, {{'E', Chip::ExBox}, {'P', Chip::Pipe}});
    Runner* thrower = Spawn(RunnerType::Guyle, 60, kGroundY);
    if (!throwerIsMine) {
      thrower->netView.isMine = false;
      Runner* other = Spawn(RunnerType::Guyle, 500, kGroundY);
      other->netView.ownerId = 2;
    }
    Run(1);
    Give(thrower, Type::WpBomb);
    if (throwerIsMine) {
      Runner::hooks.send = [&](Runner&, const RunnerMessage& m) { sent.push_back(m); };
      thrower->scaleLR = 1;
      thrower->transV = {1.5f, 0};
      Weapons::NetSendFireBomb(*thrower);
      Run(20);
      Weapons::NetSendFireBomb(*thrower);
    } else {
      thrower->NetReceive(sent.at(0));
      Run(20);
      thrower->NetReceive(sent.at(1));
    }
    Run(120);
    std::vector<int> chips;
    int broken = 0;
    for (int y = 0; y < map->high(); ++y)
      for (int x = 0; x < map->wide(); ++x) {
        chips.push_back(int(map->GetChip(x, y)));
        broken += map->GetChip(x, y) == Chip::None && map->GetChipLayout(x, y) != Chip::None;
      }
    chips.push_back(broken);  // last: how many blocks broke
    return chips;
  };
  const std::vector<int> a = play(true);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].name, "NetProcFireBomb");
  const std::vector<int> b = play(false);
  EXPECT_EQ(a, b);
  EXPECT_GE(a.back(), 4);
}

TEST_F(AreaWeaponTest, LaserBeamsByLevelGrowAndHitEverySecondFrame) {
  Flat(60);
  Runner* r = Spawn(RunnerType::Guyle, 40, kGroundY);
  Run(1);
  Give(r, Type::WpLaser);
  const std::pair<int, size_t> levels[] = {{0, 1}, {1, 3}, {2, 5}, {3, 0}};
  for (auto [lv, beams] : levels) {
    Weapons::NetProcLaser(*r, 40, int(kGroundY), 1, lv);
    EXPECT_EQ(All<WeaponLaser>().size(), beams) << lv;
    for (WeaponLaser* l : All<WeaponLaser>()) engine::World::Destroy(l->gameObject());
    Run(1);
  }
  // A level-1 laser: 0 and ±π/7 about the facing; only the centre one is heard.
  Weapons::NetProcLaser(*r, 40, int(kGroundY), 0, 1);
  auto beams = All<WeaponLaser>();
  ASSERT_EQ(beams.size(), 3u);
  EXPECT_FLOAT_EQ(beams[0]->radian, 3.14159265f);
  EXPECT_NEAR(beams[1]->radian, 3.14159265f - 0.44879895f, 1e-6f);
  EXPECT_FLOAT_EQ(beams[0]->tail, 10);
  EXPECT_FLOAT_EQ(beams[0]->head, 38);
  for (WeaponLaser* l : beams) engine::World::Destroy(l->gameObject());
  Run(1);

  // A single beam to the right: it runs out after 98 frames and hits a walker on every odd frame.
  Pac* pac = Pac::Create(200, 16, 1);
  AtTarget* target = AttackManager::This->AppendAtTarget({120, kGroundY}, 8, 1000, AtTarget::ownerEnemy);
  Weapons::NetProcLaser(*r, 40, int(kGroundY), 1, 0);
  WeaponLaser* l = All<WeaponLaser>().at(0);
  ASSERT_NE(l->mesh, nullptr);
  EXPECT_EQ(l->mesh->vertices.size(), 8u);
  EXPECT_EQ(l->mesh->triangles.size(), 18u);
  int frames = 0;
  std::vector<int> hp;
  while (!Gone(l) && frames < 200) {
    Run(1);
    ++frames;
    hp.push_back(target->hitPoint);
  }
  EXPECT_EQ(frames, 98);
  EXPECT_TRUE(Gone(pac) || pac->IsState(&EnemyWalkBase::StatePress));
  // While the beam covers the target it takes 25 on every second frame, never on two frames in a row.
  int drops = 0;
  for (size_t i = 1; i < hp.size(); ++i) {
    if (hp[i] == hp[i - 1]) continue;
    ++drops;
    EXPECT_EQ(hp[i - 1] - hp[i], 25);
    EXPECT_FALSE(i >= 2 && hp[i - 1] < hp[i - 2]) << "hit on two frames in a row at " << i;
  }
  EXPECT_GE(drops, 4);
  EXPECT_EQ(target->hitPoint, 1000 - 25 * drops);
}

TEST_F(AreaWeaponTest, AKickSomersaultsAndARepeatedKickRestartsTheAura) {
  Flat(120);
  Runner* r = Spawn(RunnerType::Guyle, 40, kGroundY);
  Run(1);
  Give(r, Type::WpKick);
  const int before = Remain(r, Type::WpKick);
  Weapons::NetProcKick(*r);
  EXPECT_TRUE(r->InState(&Runner::StateSomer));
  EXPECT_FLOAT_EQ(r->transV.x, r->ctx.speedMax * 2);
  EXPECT_EQ(Remain(r, Type::WpKick), before - 1);
  WeaponKick* first = r->weaponKick.get() ? r->weaponKick.get()->GetComponent<WeaponKick>() : nullptr;
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->frame, 180);
  Pac* pac = Pac::Create(r->transP.x + 30, 16, 1);
  Run(3);
  EXPECT_TRUE(pac->IsState(&EnemyWalkBase::StatePress));
  Run(50);
  Weapons::NetProcKick(*r);
  Run(1);
  EXPECT_TRUE(Gone(first));
  WeaponKick* second = r->weaponKick.get()->GetComponent<WeaponKick>();
  EXPECT_EQ(second->frame, 179);
  Run(179);
  EXPECT_TRUE(Gone(second));
}

}  // namespace
}  // namespace device_sim
