#pragma once
// A headless play of the tutorial mode on a small map built from text, with the pads held by keys.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "effects/Effects.h"
#include "frame/CameraUtil.h"
#include "frame/FrameTemplates.h"
#include "frame/Game.h"
#include "frame/UITouch.h"
#include "frame/GameBehaviour.h"
#include "frame/Rand.h"
#include "platform/Input.h"
#include "platform/engine/World.h"
#include "platform/headless/Headless.h"
#include "runner/AttackManager.h"
#include "runner/Runner.h"
#include "runner/RunnerFrame.h"
#include "stage/Layer2D.h"
#include "stage/Map.h"
#include "support/RunnerWiring.h"

namespace runner_sim {

// A piece of equipment as the item code will hold it: it counts what the runner asks of it.
struct HeldItem : RunnerEquipItem {
  int spent = 0;
  bool removed = false;
  void SpendTime(int frames) override { spent += frames; }
  void Remove() override { removed = true; }
};

class RunnerSim : public ::testing::Test {
 protected:
  void SetUp() override {
    engine::World::Reset();
    headless::ResetInput();
    Input::Reset();
    Game::Reset();
    Game::PlayStartInit(Game::Mode::Tutorial, RunnerType::Guyle);
    Runner::ResetStatics();
    Runner::hooks = {};
    RunnerFrame::padDriver = nullptr;
    CameraUtil::Reset();
    UITouch::This = nullptr;
    RegisterFrameTemplates();  // the pads: keys reach the runner through their touch areas
    RunnerFrame::SetCameraP({120, 80, -10});
    Map::ResetStatics();
    AttackManager::This = nullptr;
    AttackManager::localRunnerTarget = nullptr;
    Rand::ResetShared();
    Effects::RegisterTemplates();
    Runner::RegisterTemplates();
    testing_support::WireRunnerPlay();
    Log::Clear();
  }
  void TearDown() override {
    EXPECT_FALSE(testing_support::AHookWasNotWired()) << "a rule called a hook this play did not wire";
    GameBehaviour::SetPause(false);
    engine::World::Reset();
    headless::ResetInput();
    Input::Reset();
    Runner::ResetStatics();
    Runner::hooks = {};
    Map::ResetStatics();
    AttackManager::This = nullptr;
  }

  // Rows from the top down. '.' empty, '#' floor, 'B' brick, 'C' cube, 'E' item box, 'R' reverse box,
  // 'F' flip pipe, 'H' hidden cube.
  Map* MakeMap(const std::vector<std::string>& rows) {
    Layer2D grid;
    const int h = int(rows.size()), w = int(rows[0].size());
    grid.Create(w, h);
    for (int row = 0; row < h; ++row)
      for (int x = 0; x < w; ++x) {
        Map::Chip c = Map::Chip::None;
        switch (rows[size_t(row)][size_t(x)]) {
          case '#': c = Map::Chip::Floor; break;
          case 'B': c = Map::Chip::Block; break;
          case 'C': c = Map::Chip::Cube; break;
          case 'E': c = Map::Chip::ExBox; break;
          case 'R': c = Map::Chip::ReverseBox; break;
          case 'F': c = Map::Chip::FlipPipe; break;
          case 'H': c = Map::Chip::HiddenCube; break;
          default: break;
        }
        // Tile ids are chip + 1; 0 is an empty cell.
        grid.Set(x, h - 1 - row, c == Map::Chip::None ? 0 : int(c) + 1);
      }
    Map* map = engine::World::Create("Map")->AddComponent<Map>();
    map->InitGrid("Fixture", grid);
    return map;
  }

  // A flat floor of the given width, `high` rows tall (row 0 is the floor).
  Map* FlatMap(int wide = 40, int high = 12) {
    std::vector<std::string> rows(size_t(high), std::string(size_t(wide), '.'));
    rows.back() = std::string(size_t(wide), '#');
    return MakeMap(rows);
  }

  Runner* Spawn(RunnerType type, float x, float y, int level = 1) {
    Runner* r = Runner::Create(type, level, false);
    EXPECT_NE(r, nullptr);
    r->transform()->SetPosition({x, y, 0});
    return r;
  }

  // The runner standing on row 0's floor.
  static constexpr float kGroundY = 8 + 7.5f;

  static void Hold(Input::Key k) { headless::KeyDown(k); }
  static void Release(Input::Key k) { headless::KeyUp(k); }
  static int Run(int frames, const headless::Script& s = {}) { return headless::RunFrames(frames, s); }
  // Runs frame by frame until done() holds (checked before each frame); the frames it took, or max.
  static int RunUntil(const std::function<bool()>& done, int max) {
    for (int i = 0; i < max; ++i) {
      if (done()) return i;
      headless::RunFrames(1);
    }
    return done() ? max : max + 1;
  }
};

}  // namespace runner_sim
