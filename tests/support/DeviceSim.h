#pragma once
// A headless play on a small map with every stage piece, item, weapon and walking enemy installed.
#include <map>
#include <string>
#include <vector>

#include "support/RunnerSim.h"
#include "frame/ExMath.h"
#include "frame/FrameTemplates.h"
#include "items/Coin.h"
#include "items/Item.h"
#include "platform/Log.h"
#include "platform/engine/SpriteRenderer.h"
#include "platform/engine/TextLabel.h"
#include "stage/MapEnv.h"
#include "stage/StageTemplates.h"
#include "chips/ChipObjects.h"
#include "support/PlayWiring.h"

namespace device_sim {

using Chip = Map::Chip;
using engine::Vector2;
using engine::Vector3;
using runner_sim::RunnerSim;

class DeviceSim : public RunnerSim {
 protected:
  void SetUp() override {
    RunnerSim::SetUp();
    MapEnv::ResetStatics();
    RegisterStageTemplates();
    StageDevices::RegisterTemplates();
    testing_support::WirePlay();
    Items::engineRand.seed = 12345;
    // The play clock runs one frame per frame from 0, as in the tutorial.
    Game::SetPlaySec(0);
    engine::World::AddHook(engine::FramePhase::Input,
                           [] { Game::SetPlaySec(float(Game::playFrame() + 1) * 0.016666668f); });
    Log::Clear();
  }
  void TearDown() override {
    RunnerSim::TearDown();
    MapEnv::ResetStatics();
    Map::chipObjects = nullptr;
    Map::blockBreakEffects = nullptr;
    Map::fragmentEffects = nullptr;
  }

  // Rows from the top down: '.' empty, '#' floor, 'B' brick, 'C' cube; other letters from `legend`.
  Map* Build(const std::vector<std::string>& rows, const std::map<char, Chip>& legend = {}) {
    Layer2D grid;
    const int h = int(rows.size()), w = int(rows[0].size());
    grid.Create(w, h);
    for (int row = 0; row < h; ++row)
      for (int x = 0; x < w; ++x) {
        const char ch = rows[size_t(row)][size_t(x)];
        Chip c = Chip::None;
        if (ch == '#') c = Chip::Floor;
        else if (ch == 'B') c = Chip::Block;
        else if (ch == 'C') c = Chip::Cube;
        else if (auto it = legend.find(ch); it != legend.end()) c = it->second;
        grid.Set(x, h - 1 - row, c == Chip::None ? 0 : int(c) + 1);
      }
    engine::World::Instantiate("Prefab/Map/EnvTuto");
    Map* map = engine::World::Create("Map")->AddComponent<Map>();
    map->InitGrid("Fixture", grid);
    return map;
  }

  // A floor row with `chips` placed on the row above it at the given columns.
  Map* Flat(int wide, const std::map<int, Chip>& above = {}, int high = 10) {
    std::vector<std::string> rows(size_t(high), std::string(size_t(wide), '.'));
    rows.back() = std::string(size_t(wide), '#');
    std::map<char, Chip> legend;
    char next = 'a';
    for (auto [x, c] : above) {
      rows[size_t(high - 2)][size_t(x)] = next;
      legend[next++] = c;
    }
    return Build(rows, legend);
  }

  // Whether the object is gone (destroyed this frame or freed since): found by identity among the live
  // ones, so a freed pointer is never read.
  template <class T>
  static bool Gone(const T* p) {
    for (T* t : All<T>())
      if (t == p) return false;
    return true;
  }

  template <class T>
  static std::vector<T*> All() {
    std::vector<T*> live;
    for (T* t : engine::World::FindObjectsOfType<T>())
      if (!t->gameObject()->destroyed()) live.push_back(t);
    return live;
  }
};

}  // namespace device_sim
