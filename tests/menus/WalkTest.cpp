// The game walks every screen from the command line, a race on the embedded room server included:
// `kestrova --headless --autoplay --scene TitleScene`, on the short fixture race map.
#include <gtest/gtest.h>

#include <chrono>

#include "MatchProcesses.h"
#include "support/ChildProcess.h"
#include "support/TempDir.h"

namespace {

using testing_support::BinaryPath;
using testing_support::ChildProcess;

TEST(WalkTest, TheWholeFlowFromTheTitleWithARace) {
  match_test::FixtureAssets assets;
  testing_support::TempDir data;
  ChildProcess p({BinaryPath("kestrova").string(), "--headless", "--autoplay", "--scene", "TitleScene"},
                 {{"KESTROVA_LOG_QUIET", "1"},
                  {"KESTROVA_CONFIG", "/nonexistent"},
                  {"XDG_DATA_HOME", data.path().string()},
                  {"KESTROVA_ASSET_DIR", assets.path().string()},
                  {"KESTROVA_MATCH_RACE_MAPS", "RaceTrial"},
                  {"KESTROVA_MATCH_MATCHING_SEC", "1"}});
  while (p.ReadLine(std::chrono::seconds(240))) {
  }
  const std::string out = p.output();
  EXPECT_EQ(p.Wait(std::chrono::seconds(30)).value_or(-1), 0) << out;
  for (const char* step : {"name entry: OK pressed", "shop: name saved and on the backend record",
                           "lottery: Wizard won, 3000 coins paid, the save uploaded", "odds screen shown",
                           "server selection: start pressed", "race: finished in place 1; the result booked",
                           "result: sharing paid 700 coins and copied the text",
                           "ad screen: the house interstitial shown", "nothing paid for the skipped video",
                           "title again", "Flow walked: 22 steps"})
    EXPECT_NE(out.find(step), std::string::npos) << step << "\n" << out;
  // The walk played on a save of its own, not in the data folder it was given.
  EXPECT_FALSE(std::filesystem::exists(data / "kestrova" / "backend.db"));
}

}  // namespace
