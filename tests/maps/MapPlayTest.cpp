// The bot plays every shipped stage alone: each race as a practice race (the race scene in a room of one) to
// its goal, in a time that rises from the first race to the last, and each battle map for 90 seconds round and
// round its loop (StageRun, until the battle scene exists), collecting coins.
#include <gtest/gtest.h>

#include <string>

#include "frame/Game.h"
#include "match/MatchAutoplay.h"
#include "match/PlayScene.h"
#include "match/PracticeSession.h"
#include "platform/Settings.h"
#include "platform/engine/World.h"
#include "platform/headless/Headless.h"
#include "progression/StageRun.h"
#include "runner/Runner.h"
#include "runner/RunnerFrame.h"
#include "stage/Map.h"
#include "support/PlayReset.h"

namespace {

namespace World = engine::World;

class MapPlay : public testing::Test {
 protected:
  void SetUp() override { Reset(); }
  void TearDown() override {
    RunnerFrame::padDriver = nullptr;
    World::Reset();
  }
  static void Reset() {
    ResetPlay();
    headless::Attach();
    RegisterStageRunScene();
  }
  struct Run {
    bool passed = false;
    std::string report;
    int goalFrame = 0, laps = 0, coins = 0, frames = 0;
  };
  static Run Play(Game::Mode mode, int world) {
    Reset();
    StageRun::mode = int(mode);
    StageRun::world = world;
    World::LoadSceneNow("StageRun");
    StageRunAutoplay bot;
    Run run;
    run.frames = headless::RunFrames(StageRun::kRaceLimitFrames + 60);
    run.passed = bot.passed();
    run.report = bot.Report();
    if (StageRun* s = StageRun::I) {
      run.goalFrame = s->goalFrame();
      run.laps = s->laps();
    }
    run.coins = Game::coin;
    return run;
  }
};

// `kestrova --headless --autoplay --scene PlayScene --offline --map N`, in process.
TEST_F(MapPlay, EveryRaceIsRunToItsGoalInARisingTime) {
  int previous = 0;
  for (int world = 1; world <= int(Map::raceMaps.size()); ++world) {
    Reset();
    RegisterMatchScenes();
    rooms_api::makeSession = [] { return std::make_unique<PracticeSession>(); };
    Settings::Override("match.matching_sec", "1");
    Settings::Override("match.bot_fill", "0");  // the map alone, not its rivals
    PlayScene::practiceWorld = world;
    World::LoadSceneNow("PlayScene");
    MatchAutoplay bot([](const std::string&) {}, [] { return 0.0; });
    std::string mapName;
    for (int f = 0; f < 60 * 200 && !bot.reachedResult(); ++f) {
      headless::RunFrames(1);
      if (Map::I() && mapName.empty()) {
        mapName = Map::I()->mapName;
        // The flag marks the finish line, standing on the ground there.
        bool flag = false;
        for (engine::Object* o : World::Objects())
          if (o->name == "GoalFlag") {
            flag = true;
            EXPECT_EQ(o->transform.position().x, Map::I()->totalX() - Runner::goalLineFromEnd) << mapName;
            EXPECT_GE(o->transform.position().y, 24.0f) << mapName;  // above the ground, not in a pit
          }
        EXPECT_TRUE(flag) << mapName << ": no goal flag";
      }
    }
    PlayScene::practiceWorld = 0;
    rooms_api::makeSession = nullptr;
    Settings::Override("match.matching_sec", "");
    Settings::Override("match.bot_fill", "");
    const std::string name = Map::raceMaps[size_t(world - 1)];
    ASSERT_TRUE(bot.reachedResult()) << name << ": " << bot.Report();
    EXPECT_EQ(mapName, name);
    EXPECT_EQ(bot.place(), 1) << bot.Report();
    EXPECT_GE(bot.goalFrame(), 60 * 60) << name << ": " << bot.Report();
    EXPECT_LE(bot.goalFrame(), 150 * 60) << name << ": " << bot.Report();
    EXPECT_GT(bot.goalFrame(), previous) << name << ": " << bot.Report() << " is not longer than the race before it";
    previous = bot.goalFrame();
  }
}

// The stage alone, without the race's room and countdown: the same map, the same bot, near the same time.
TEST_F(MapPlay, StageRunRunsARaceMapToItsGoal) {
  const Run run = Play(Game::Mode::Race, 1);
  ASSERT_TRUE(run.passed) << run.report;
  EXPECT_NE(run.report.find("Stage01SMB reached the goal in"), std::string::npos) << run.report;
  EXPECT_GE(run.goalFrame, 60 * 60) << run.report;
  EXPECT_LE(run.goalFrame, 150 * 60) << run.report;
}

TEST_F(MapPlay, EveryBattleIsPlayedRoundItsLoopCollectingCoins) {
  for (Game::Mode mode : {Game::Mode::Battle, Game::Mode::TeamBattle})
    for (int world = 1; world <= int(Map::battleMaps.size()); ++world) {
      const Run run = Play(mode, world);
      EXPECT_TRUE(run.passed) << run.report;
      EXPECT_EQ(Game::playFrame(), StageRun::kBattleFrames) << run.report;
      // Round the loop more than once: the seam is crossed at full speed, again and again.
      EXPECT_GE(run.laps, 2) << run.report;
      EXPECT_GE(run.coins, 20) << run.report;
    }
}

TEST_F(MapPlay, AWorldOutsideTheListsOrAModeWithoutMapsDoesNotStart) {
  const Run none = Play(Game::Mode::Race, 8);
  EXPECT_FALSE(none.passed);
  EXPECT_NE(none.report.find("no world 8"), std::string::npos) << none.report;
  EXPECT_LT(none.frames, 10);  // it gives up at once
  const Run tutorial = Play(Game::Mode::Tutorial, 0);
  EXPECT_FALSE(tutorial.passed);
  EXPECT_NE(tutorial.report.find("not mode 0"), std::string::npos) << tutorial.report;
}

}  // namespace
