// The game walks every screen from the command line, a race on the embedded room server included:
// `kestrova --headless --autoplay --scene TitleScene`, on the short fixture race map.
#include <gtest/gtest.h>

#include <chrono>

#include "BackendProcess.h"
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
                  {"KESTROVA_MATCH_MATCHING_SEC", "1"},
                  // The walk's race alone (the embedded server would fill it with bots): its steps expect a win.
                  {"KESTROVA_MATCH_BOT_FILL", "0"}});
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

// An operator's fresh backend after `kestrova-backend admin init` and nothing else: the stock game, told only
// where the backend is, walks its whole flow from the start-up chain on, its account on that backend.
TEST(WalkTest, TheStockGamePlaysOnAFreshOperatorsBackendAfterInitAlone) {
  match_test::FixtureAssets assets;
  testing_support::TempDir data, serverDir;
  const std::string target = (serverDir / "backend.db").string();
  backend_test::BackendProcess server(target, {}, {}, false);
  ASSERT_TRUE(server.ok());
  ASSERT_TRUE(backend_test::Admin(target, {"init"}));
  ChildProcess p({BinaryPath("kestrova").string(), "--headless", "--autoplay", "--scene", "TitleScene"},
                 {{"KESTROVA_CONFIG", "/nonexistent"},
                  {"KESTROVA_BACKEND_URL", "http://127.0.0.1:" + std::to_string(server.port())},
                  {"XDG_DATA_HOME", data.path().string()},
                  {"KESTROVA_ASSET_DIR", assets.path().string()},
                  {"KESTROVA_MATCH_RACE_MAPS", "RaceTrial"},
                  {"KESTROVA_MATCH_MATCHING_SEC", "1"}});
  while (p.ReadLine(std::chrono::seconds(240))) {
  }
  const std::string out = p.output();
  EXPECT_EQ(p.Wait(std::chrono::seconds(30)).value_or(-1), 0) << out;
  for (const char* step : {"shop: name saved and on the backend record",
                           "lottery: Wizard won, 3000 coins paid, the save uploaded", "Flow walked: 22 steps"})
    EXPECT_NE(out.find(step), std::string::npos) << step << "\n" << out;
  EXPECT_EQ(out.find("embedded backend on"), std::string::npos) << "it used the operator's backend";
  EXPECT_NE(out.find("room server on 127.0.0.1"), std::string::npos) << "no region configured: its own room server";
  auto users = backend_test::Admin(target, {"list-users"});
  ASSERT_TRUE(users);
  EXPECT_NE(users->find('\t'), std::string::npos) << "the walk's account is on the operator's backend";
}

}  // namespace
