// The bot plays the tutorial map to its end, headless.
#include <cstdlib>
#include <filesystem>

#include "support/RunnerSim.h"
#include "runner/RunnerBot.h"
#include "stage/StageTemplates.h"

namespace runner_sim {
namespace {

class RunnerBotTest : public RunnerSim {};

TEST_F(RunnerBotTest, FinishesTheTutorialMap) {
  RegisterStageTemplates();
  CreateCameraRig();
  Map* map = Map::Create(0);  // the tutorial stage with its chip objects, as the game builds it
  ASSERT_NE(map, nullptr) << Map::LastError();
  Runner* r = Spawn(RunnerType::Guyle, 32, 64);
  RunnerBot bot;
  bot.Attach();
  int misses = 0;
  bool wasDead = false;
  // The goal is three 16-unit chips short of the map's right edge.
  const float end = map->totalX() - 3 * 16;
  const int frames = RunUntil(
      [&] {
        // Counts a miss only on the frame the runner turns dead. Without wasDead, one knock-out
        // would add a miss for every frame it lasts.
        if (r->IsDead() && !wasDead) ++misses;
        wasDead = r->IsDead();
        return r->transP.x >= end;
      },
      60 * 180);
  EXPECT_LE(frames, 60 * 180) << "stopped at x " << r->transP.x << " of " << end;
  EXPECT_EQ(misses, 0);
}

TEST_F(RunnerBotTest, JumpsAtAWallAndOverAGap) {
  // The wall is two chips high in column 10, x 160 to 176. The gap spans columns 20 to 23, x 320
  // to 384, so passing x 448 proves that both were cleared.
  MakeMap({
      "........................................",
      "........................................",
      "........................................",
      "........................................",
      "........................................",
      "........................................",
      "........................................",
      "........................................",
      "........................................",
      "..........C.............................",
      "..........C.............................",
      "####################....################",
  });
  Runner* r = Spawn(RunnerType::Guyle, 32, kGroundY);
  RunnerBot bot;
  bot.Attach();
  // Death also ends the run, so a failed jump shows up at once in the next check and doesn't use
  // up the 600 frames.
  const int frames = RunUntil([&] { return r->transP.x > 28 * 16 || r->IsDead(); }, 60 * 10);
  EXPECT_FALSE(r->IsDead());
  EXPECT_LT(frames, 60 * 10);
  bot.Detach();
  // The driver is static and could outlive the local bot, so Detach has to leave it empty.
  EXPECT_FALSE(RunnerFrame::padDriver);
}

}  // namespace
}  // namespace runner_sim
