// Every map of the stage lists, built the way a match builds it and held to the rules of its mode.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "MapRules.h"
#include "frame/Game.h"
#include "platform/engine/World.h"
#include "stage/Map.h"
#include "stage/MapEnv.h"
#include "stage/StageTemplates.h"
#include "support/PlayReset.h"

namespace {

class ShippedMaps : public testing::Test {
 protected:
  void SetUp() override {
    ResetPlay();
    RegisterStageTemplates();
  }
  void TearDown() override { engine::World::Reset(); }

  // Builds the stage of `world` in `mode` as the match flow does and returns its problems.
  std::string Create(Game::Mode mode, int world, Map*& map) {
    Game::mode = mode;
    map = Map::Create(world);
    if (!map) return "Map::Create failed: " + Map::LastError();
    std::string all;
    for (const auto& p : maptool::CheckRules(*map, int(mode))) all += p + "\n";
    return all;
  }
};

TEST_F(ShippedMaps, EveryRaceMapHasItsGridGoalAndEnvironment) {
  std::set<std::string> skies, looks;
  std::set<int> music;
  for (int world = 1; world <= int(Map::raceMaps.size()); ++world) {
    Map* map = nullptr;
    EXPECT_EQ(Create(Game::Mode::Race, world, map), "") << Map::raceMaps[size_t(world - 1)];
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->mapName, Map::raceMaps[size_t(world - 1)]);
    MapEnv* env = MapEnv::This();
    ASSERT_NE(env, nullptr);
    for (const std::string* piece : {&env->prefabSky, &env->prefabFloor, &env->prefabFloorB, &env->prefabBlock,
                                     &env->prefabBlockB, &env->prefabCube, &env->prefabCubeMetal})
      EXPECT_TRUE(engine::World::HasTemplate(*piece)) << Map::raceMaps[size_t(world - 1)] << ": " << *piece;
    skies.insert(env->prefabSky);
    looks.insert(env->prefabFloor);
    music.insert(env->musicID);
    engine::World::Reset();
  }
  // The seven races do not all look and sound alike.
  EXPECT_GE(skies.size(), 5u);
  EXPECT_GE(looks.size(), 5u);
  EXPECT_GE(music.size(), 6u);
}

TEST_F(ShippedMaps, EveryBattleMapLoopsAndHoldsBothBattles) {
  for (Game::Mode mode : {Game::Mode::Battle, Game::Mode::TeamBattle})
    for (int world = 1; world <= int(Map::battleMaps.size()); ++world) {
      Map* map = nullptr;
      EXPECT_EQ(Create(mode, world, map), "") << Map::battleMaps[size_t(world - 1)] << " in mode " << int(mode);
      ASSERT_NE(map, nullptr);
      EXPECT_EQ(map->mapName, Map::battleMaps[size_t(world - 1)]);
      ASSERT_NE(MapEnv::This(), nullptr);
      EXPECT_TRUE(engine::World::HasTemplate(MapEnv::This()->prefabFloor)) << MapEnv::This()->prefabFloor;
      engine::World::Reset();
    }
}

}  // namespace
