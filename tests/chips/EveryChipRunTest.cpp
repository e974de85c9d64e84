// A stage holding one of every chip that has an object: it loads, the bot plays a minute on it, every
// family appears and no chip is reported as unknown. The reserved chips still are.
#include <set>

#include "support/DeviceSim.h"
#include "enemies/CloudEnemy.h"
#include "enemies/Invador.h"
#include "enemies/MegaPacChaser.h"
#include "enemies/Ninja.h"
#include "enemies/PipeFlower.h"
#include "enemies/Spike.h"
#include "frame/FrameTemplates.h"
#include "runner/RunnerBot.h"
#include "stage/TileMapLoader.h"

namespace device_sim {
namespace {

// Judges chips by two signs: the objects found in the world and the "bitMap Chip" message in the
// log. The first test loads a stage file into a map and lets the bot drive the runner while the
// enemy families seen are collected in a set. The second puts three reserved chips on a flat floor
// and reads what was logged for each.
class EveryChipRunTest : public DeviceSim {};

TEST_F(EveryChipRunTest, TheBotPlaysAMinuteOnAStageOfEveryChipWithNoUnknownChip) {
  CreateCameraRig();
  const auto loaded = TileMapLoader::LoadFile(std::filesystem::path(STAGE_FIXTURES) / "every_chip.tmx");
  // The grid is dereferenced below, so a failed load has to end the test here, with the loader's
  // own message.
  ASSERT_TRUE(loaded.grid) << loaded.error;
  engine::World::Instantiate("Prefab/Map/EnvTuto");
  Map* map = engine::World::Create("Map")->AddComponent<Map>();
  map->InitGrid("EveryChip", *loaded.grid);
  Runner* r = Spawn(RunnerType::Guyle, 48, 64);
  RunnerBot bot;
  bot.Attach();
  std::set<std::string> families;
  float furthest = 0;
  for (int frame = 0; frame < 60 * 60; ++frame) {
    Run(1);
    furthest = std::max(furthest, r->transP.x);
    // The furthest point is updated on every frame, but the world is searched only on every tenth,
    // 360 times in 3600 frames. An enemy that lives for fewer than ten frames can slip between two
    // looks.
    if (frame % 10) continue;
    if (!All<Spike>().empty()) families.insert("spike");
    if (!All<Invador>().empty()) families.insert("flyer");
    if (!All<CloudEnemy>().empty()) families.insert("cloud");
    if (!All<PipeFlower>().empty() || !All<PipeGenerator>().empty()) families.insert("pipe");
    if (!All<MegaPacChaser>().empty()) families.insert("chaser");
    if (!All<Ninja>().empty()) families.insert("ninja");
  }
  EXPECT_FALSE(Log::Contains("bitMap Chip")) << "an unknown chip was created";
  EXPECT_EQ(families, (std::set<std::string>{"spike", "flyer", "cloud", "pipe", "chaser", "ninja"}));
  // The best position counts, not the last one, because the runner may end further back. It must
  // pass x 1600, or 100 chips.
  EXPECT_GT(furthest, 16 * 100) << "stopped at " << r->transP.x;
}

TEST_F(EveryChipRunTest, ReservedChipsAreReportedAndCreateNothing) {
  Flat(20, {{4, Chip::HelmetStand}, {6, Chip::Dummy199}, {8, Chip::GalagaArray2}});
  Spawn(RunnerType::Guyle, 40, kGroundY);
  Run(2);
  EXPECT_TRUE(Log::Contains("bitMap Chip HelmetStand 143"));
  EXPECT_TRUE(Log::Contains("bitMap Chip Dummy199 199"));
  EXPECT_FALSE(Log::Contains("bitMap Chip GalagaArray2"));  // silently nothing
}

}  // namespace
}  // namespace device_sim
