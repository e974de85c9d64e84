/*
 * Builds a live Map from drawn rows of chip numbers in a world reset for each test. GridOf turns
 * the drawing upside down, because the grid counts y from the bottom, and Build passes the result
 * to InitGrid. SetUp registers the stage templates first, since Build may instantiate a prefab.
 */
#pragma once
// Small maps built in a test: rows of chip values from the top row down.
#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

#include "frame/Game.h"
#include "platform/Log.h"
#include "platform/engine/World.h"
#include "stage/Map.h"
#include "stage/MapEnv.h"
#include "stage/StageTemplates.h"

namespace stage_test {

using Chip = Map::Chip;
using engine::Vector2;

inline Layer2D GridOf(const std::vector<std::vector<int>>& chipsTopDown) {
  Layer2D g;
  int h = int(chipsTopDown.size());
  // The first row sets the width, so the rows should be equally long; no rows give a grid of 0 by
  // 0.
  g.Create(h ? int(chipsTopDown[0].size()) : 0, h);
  for (int row = 0; row < h; ++row)
    for (int x = 0; x < int(chipsTopDown[size_t(row)].size()); ++x) {
      int chip = chipsTopDown[size_t(row)][size_t(x)];
      // Of 8 rows, drawn row 4 becomes y 3.
      g.Set(x, h - 1 - row, chip == 0 ? 0 : chip + 1);  // the file's numbering: tile k is value k + 1
    }
  return g;
}

class MapTestBase : public testing::Test {
 protected:
  void SetUp() override {
    engine::World::ResetAll();
    Game::Reset();
    Map::ResetStatics();
    MapEnv::ResetStatics();
    RegisterStageTemplates();
    Log::Clear();
  }
  void TearDown() override { engine::World::ResetAll(); }

  Map* Build(const std::vector<std::vector<int>>& chipsTopDown, bool withEnv = false) {
    engine::Object* o = engine::World::Create("Map");
    Map* map = o->AddComponent<Map>();
    map->InitGrid("Test", GridOf(chipsTopDown));
    if (withEnv) engine::World::Instantiate("Prefab/Map/EnvTuto");
    return map;
  }
};

}  // namespace stage_test
