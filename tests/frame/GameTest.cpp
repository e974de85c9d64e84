/*
 * Checks the static Game state: what a new play starts with, how seconds become frames at 60 per
 * second, the gravity step and the mode predicates. The fields are shared by the whole process, so
 * a test sets what it depends on first.
 */
#include <gtest/gtest.h>

#include "frame/Game.h"
#include "platform/Log.h"

namespace {

TEST(Game, PlayStartInitSetsEveryField) {
  Game::Reset();
  // Values that differ from the expected ones, so a field that PlayStartInit skipped would show.
  Game::coin = 50;
  Game::score = 9;
  Game::rest = 0;
  Game::resultRank = 2;
  Log::Clear();
  Game::PlayStartInit(Game::Mode::Battle, RunnerType::Pop);
  EXPECT_TRUE(Log::Contains("PlayStartInit()"));
  EXPECT_EQ(Game::mode, Game::Mode::Battle);
  EXPECT_EQ(Game::runnerType, RunnerType::Pop);
  EXPECT_EQ(Game::world, 0);
  EXPECT_EQ(Game::stage, 0);
  EXPECT_EQ(Game::restartX, 0.0f);
  // The clock starts at minus the time limit: -256 s * 60 = -15360 frames.
  EXPECT_EQ(Game::playFrame(), -15360);
  EXPECT_EQ(Game::playSec(), -256.0f);
  EXPECT_EQ(Game::goalFrame, 0);
  EXPECT_EQ(Game::resultRank, 0);
  EXPECT_EQ(Game::limitSec, 256.0f);
  EXPECT_EQ(Game::score, 0);
  EXPECT_EQ(Game::coin, 0);
  EXPECT_EQ(Game::rest, 3);
}

TEST(Game, PlayClockTruncatesTowardZero) {
  struct Case {
    float sec;
    // -0.02 s is -1.2 frames and gives -1, where rounding down would give -2.
    int frame;
  } cases[] = {{-0.01f, 0}, {-0.02f, -1}, {0.0f, 0}, {1.0f, 60}, {0.999f, 59}, {-256.0f, -15360}};
  for (auto& c : cases) {
    Game::SetPlaySec(c.sec);
    EXPECT_EQ(Game::playSec(), c.sec);
    EXPECT_EQ(Game::playFrame(), c.frame) << c.sec;
  }
}

TEST(Game, TutorialClockAdvancesOneFramePerFrame) {
  Game::SetPlaySec(0);
  // If the product ever truncated back to the old frame, the next pass would compute the same
  // value and the clock would stick short of 600.
  for (int k = 0; k < 600; ++k) Game::SetPlaySec(float(Game::playFrame() + 1) * 0.016666668f);
  EXPECT_EQ(Game::playFrame(), 600);
}

TEST(Game, GravityDelta) {
  struct Case {
    float vy, co, g, want;
  } cases[] = {
      {0, 1, 1, -0.4f}, {-5, 1, 1, 0.0f}, {-7, 1, 1, 0.4f}, {0, 1, -1, 0.4f}, {-4.8f, 1, 1, -5.0f + 4.8f},
      {0, 0.5f, 1, -0.2f}, {3, 2, -1, 0.8f},
  };
  for (auto& c : cases) EXPECT_FLOAT_EQ(Game::GravityDelta(c.vy, c.co, c.g), c.want) << c.vy << " " << c.co << " " << c.g;
}

TEST(Game, ModePredicates) {
  struct Case {
    Game::Mode mode;
    bool offline, battle;
  } cases[] = {{Game::Mode::Tutorial, true, false},
               {Game::Mode::Race, false, false},
               {Game::Mode::Battle, false, true},
               {Game::Mode::TeamBattle, false, true}};
  for (auto& c : cases) {
    Game::mode = c.mode;
    EXPECT_EQ(Game::IsOffline(), c.offline);
    EXPECT_EQ(Game::IsBattle(), c.battle);
  }
}

}  // namespace
