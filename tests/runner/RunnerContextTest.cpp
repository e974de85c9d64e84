/*
 * Checks how a runner's record is derived from its type's table row, its level and the team battle
 * factors, and how player colours and sprite names are looked up. Derive works on a copy: bonuses
 * go into the returned record and the table row stays as it was. Expected values sit on both sides
 * of each level cap, so a changed step or limit shows up.
 */
#include <gtest/gtest.h>

#include "platform/Log.h"
#include "runner/RunnerColor.h"
#include "runner/RunnerContext.h"
#include "runner/RunnerSprite.h"

namespace {

// The defaults turn team battle off and set both factors to 1, so most tests see only type and
// level.
RunnerContext Derive(RunnerType t, int level, bool team = false, float hpCo = 1, float dropCo = 1) {
  return RunnerContexts::Derive({t, level, team, hpCo, dropCo});
}

TEST(RunnerContext, DerivedJumpAndGravityFollowTheSpeed) {
  struct Case {
    RunnerType type;
    float jump, lift, gravity;
  } cases[] = {
      {RunnerType::Guyle, 3.5795f, 0.17896f, 0.625f},
      {RunnerType::Lupin2, 5.2063f, 0.12472f, 0.835f},  // double jump: ×1.19 and ×0.57
      {RunnerType::Brawzo, 5.0f, 0.2501f, 1.0f},
  };
  for (const Case& c : cases) {
    RunnerContext ctx = Derive(c.type, 1);
    SCOPED_TRACE(std::string(RunnerContexts::TypeName(c.type)));
    EXPECT_NEAR(ctx.jumpPower, c.jump, 1e-4);
    EXPECT_NEAR(ctx.liftPower, c.lift, 1e-5);
    EXPECT_NEAR(ctx.gravityCo, c.gravity, 1e-5);
  }
}

// Guyle gains 0.01 per level above the first. Level 100 would add 0.99, but the cap holds the gain
// at 0.35, giving 1.85.
TEST(RunnerContext, LevelRaisesSpeedUpToItsCap) {
  struct Case {
    RunnerType type;
    int level;
    float speed;
  } cases[] = {
      {RunnerType::Guyle, 1, 1.5f},     {RunnerType::Guyle, 2, 1.51f},    {RunnerType::Guyle, 100, 1.85f},
      {RunnerType::Brawzo, 40, 2.2f},   {RunnerType::Brawzo, 500, 2.2f},  {RunnerType::Brawzo, 20, 2.1f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.level);
    const RunnerContext ctx = Derive(c.type, c.level);
    EXPECT_FLOAT_EQ(ctx.speedMax, c.speed);
    EXPECT_FLOAT_EQ(ctx.speed, c.speed);  // the record's own speed is raised, not only what derives from it
  }
  // Compared without tolerance: level 1 must add nothing, not even a rounding error.
  EXPECT_EQ(Derive(RunnerType::Guyle, 1).speedMax, RunnerContexts::Table()[0].speed);  // exactly
}

// Hit points grow by half the level in whole numbers: 3 / 2 adds 1, 100 / 2 adds 50, and level
// 1000 adds no more. The magnet grows by 16 per five levels up to 48, on top of the 16 Beat starts
// with.
TEST(RunnerContext, LevelBonusesForHitPointsAndMagnet) {
  EXPECT_EQ(Derive(RunnerType::Guyle, 1).hp, 100);
  EXPECT_EQ(Derive(RunnerType::Guyle, 3).hp, 101);
  EXPECT_EQ(Derive(RunnerType::Guyle, 100).hp, 150);
  EXPECT_EQ(Derive(RunnerType::Guyle, 1000).hp, 150);
  EXPECT_FLOAT_EQ(Derive(RunnerType::Guyle, 1).magnetR, 0);
  EXPECT_FLOAT_EQ(Derive(RunnerType::Guyle, 5).magnetR, 16);
  EXPECT_FLOAT_EQ(Derive(RunnerType::Beat, 15).magnetR, 16 + 48);
  EXPECT_FLOAT_EQ(Derive(RunnerType::Beat, 60).magnetR, 16 + 48);
}

TEST(RunnerContext, DropRateDefaultsAndEveryRunnerSteersByHand) {
  EXPECT_FLOAT_EQ(Derive(RunnerType::Guyle, 1).dropRate, 0.5f);
  EXPECT_FLOAT_EQ(Derive(RunnerType::Wizard, 1).dropRate, 0.4f);
  for (int t = 0; t < kRunnerTypeCount; ++t) EXPECT_TRUE(Derive(RunnerType(t), 1).moveLR) << t;
  EXPECT_FALSE(RunnerContexts::Table()[0].moveLR);  // the table itself is left alone
}

TEST(RunnerContext, TeamBattleScalesHitPointsAndDrops) {
  // Emptied first, so the message found below can only come from this derivation.
  Log::Clear();
  RunnerContext c = Derive(RunnerType::Felix, 3, true, 1.5f, 0.5f);
  // The factor applies after the level bonus. Scaling 85 first would give 127 + 1 = 128.
  EXPECT_EQ(c.hp, int((85 + 1) * 1.5f));  // 129, truncated
  EXPECT_FLOAT_EQ(c.dropRate, 0.25f);
  EXPECT_TRUE(Log::Contains("team battle HP co=1.5"));
}

TEST(RunnerContext, WeaponTablesAreSharedPerType) {
  RunnerContext a = Derive(RunnerType::Skmiq, 1), b = Derive(RunnerType::Skmiq, 9);
  EXPECT_EQ(a.wpLevel, b.wpLevel);
  EXPECT_EQ(a.WpLevel(ItemType::WpKnife), 2);
  EXPECT_EQ(a.WpBullet(ItemType::WpKnife), 9);
  EXPECT_EQ(Derive(RunnerType::Pinch, 1).WpLevel(ItemType::WpPeel), 1);
  EXPECT_EQ(Derive(RunnerType::Brawzo, 1).WpBullet(ItemType::WpBomb), 3);
  // Item types below kFirstWeapon aren't weapons, so their entries must read as zero for every
  // runner.
  for (int t = 0; t < kRunnerTypeCount; ++t)
    for (int i = 0; i < kFirstWeapon; ++i) {
      EXPECT_EQ(RunnerContexts::Table()[t].WpLevel(ItemType(i)), 0);
      EXPECT_EQ(RunnerContexts::Table()[t].WpBullet(ItemType(i)), 0);
    }
}

TEST(RunnerColor, PlayerColoursRepeatEveryEight) {
  EXPECT_EQ(RunnerColor::GetUniqueColor(1), (engine::Color{1, 0, 0, 1}));
  EXPECT_EQ(RunnerColor::GetUniqueColor(9), RunnerColor::GetUniqueColor(1));
  EXPECT_FLOAT_EQ(RunnerColor::GetUniqueColor(2).g, 32.0f / 255.0f);
  // Negative numbers wrap upwards, -1 + 8 = 7. A plain C++ remainder would stay at -1 and index
  // outside the colours.
  EXPECT_EQ(RunnerColor::GetUniqueColor(-1), RunnerColor::GetUniqueColor(7));
}

TEST(RunnerSprite, NamesAndJumpPose) {
  EXPECT_EQ(RunnerSprite::GetRunnerSpriteName(RunnerType::Pop, false), "Runners1_4");
  EXPECT_EQ(RunnerSprite::GetRunnerSpriteName(RunnerType::Pop, true), "Runners1_7");
  EXPECT_EQ(RunnerSprite::GetRunnerSpriteName(RunnerType::Duct, true), "Runners2_35");
  // The sheet is the part of the sprite name before the underscore.
  EXPECT_EQ(RunnerSprite::SheetOf("Runners2_35"), "Runners2");
  EXPECT_EQ(RunnerSprite::GetRunnerSpriteName(RunnerType::Total, true), "");
}

}  // namespace
