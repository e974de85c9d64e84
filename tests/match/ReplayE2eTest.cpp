// Replays of a real race: four headless devices on a real kestrova-rooms each record their own match, and
// each device's file plays back in a process of its own, with no network, every recorded hash equal. A
// damaged file is refused with its reason. The room's bots race again in a playback: driven by the
// recording device from the start, or taken over from a master that died mid-race.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <thread>

#include "match/MatchProcesses.h"
#include "rooms/RoomsFixture.h"

namespace match_test {
namespace {

namespace fs = std::filesystem;
using rooms_test::ServerProcess;
using testing_support::BinaryPath;
using testing_support::ChildProcess;

std::vector<fs::path> Replays(const GameProcess& g) {
  std::vector<fs::path> files;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(g.dataDir() / "kestrova" / "replays", ec))
    if (e.path().extension() == ".kreplay") files.push_back(e.path());
  return files;
}

struct Watched {
  std::optional<int> status;
  std::string output;
};

// `kestrova --headless --replay FILE` in a data folder of its own, with the race's map.
Watched Watch(const fs::path& file, const FixtureAssets& assets) {
  testing_support::TempDir data;
  ChildProcess child({BinaryPath("kestrova").string(), "--headless", "--replay", file.string()},
                     {{"KESTROVA_LOG_QUIET", "1"},
                      {"KESTROVA_CONFIG", "/nonexistent"},
                      {"XDG_DATA_HOME", data.path().string()},
                      {"KESTROVA_ASSET_DIR", assets.path().string()}});
  while (child.ReadLine(std::chrono::seconds(60))) {
  }
  return {child.Wait(std::chrono::seconds(60)), child.output()};
}

TEST(ReplayE2eTest, EachDeviceOfAFourPlayerRacePlaysItsOwnRecordingBackWithEveryHashEqual) {
  ServerProcess server;
  FixtureAssets assets;
  std::vector<std::unique_ptr<GameProcess>> games;
  for (int i = 0; i < 4; ++i) {
    games.push_back(std::make_unique<GameProcess>(server.address(), assets));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }
  ASSERT_TRUE(FinishAll(games, 90));
  std::vector<fs::path> files;
  for (auto& g : games) {
    ASSERT_EQ(g->Finish(0), 0) << g->output();
    const std::vector<fs::path> mine = Replays(*g);
    ASSERT_EQ(mine.size(), 1u) << g->output();
    // A few KB for a race of a few seconds.
    EXPECT_LT(fs::file_size(mine[0]), 16u * 1024) << mine[0];
    files.push_back(mine[0]);
  }
  for (size_t i = 0; i < files.size(); ++i) {
    const Watched w = Watch(files[i], assets);
    EXPECT_EQ(w.status, 0) << "device " << i + 1 << "\n" << w.output;
    EXPECT_NE(w.output.find("hashes equal and the final state"), std::string::npos) << w.output;
    EXPECT_EQ(w.output.find("differs"), std::string::npos) << w.output;
  }

  // One byte changed in the middle of a file: refused, with the reason, before anything plays.
  std::string bytes;
  {
    std::ifstream in(files[0], std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  bytes[bytes.size() / 2] ^= 0x10;
  testing_support::TempDir dir;
  const fs::path damaged = dir.path() / "damaged.kreplay";
  std::ofstream(damaged, std::ios::binary) << bytes;
  const Watched w = Watch(damaged, assets);
  EXPECT_EQ(w.status, 2) << w.output;
  EXPECT_NE(w.output.find("cannot play the replay"), std::string::npos) << w.output;
  EXPECT_NE(w.output.find("damaged: the checksum does not match"), std::string::npos) << w.output;
}

void ExpectPlaysBackEqual(const GameProcess& g, const FixtureAssets& assets) {
  const std::vector<fs::path> mine = Replays(g);
  ASSERT_EQ(mine.size(), 1u) << g.output();
  const Watched w = Watch(mine[0], assets);
  EXPECT_EQ(w.status, 0) << w.output;
  EXPECT_NE(w.output.find("hashes equal and the final state"), std::string::npos) << w.output;
}

TEST(ReplayE2eTest, ABotFilledRacePlaysBackWithEveryHashEqualOnTheDeviceThatDroveTheBots) {
  ServerProcess server({"--set", "rooms.bot_fill=1"});
  FixtureAssets assets;
  GameProcess g(server.address(), assets, {{"MATCH_MATCHING_SEC", "2"}});
  ASSERT_TRUE(g.WaitForLine("bot 104 driven here", 60)) << g.output();
  ASSERT_EQ(g.Finish(90), 0) << g.output();
  ExpectPlaysBackEqual(g, assets);
}

TEST(ReplayE2eTest, BotsTakenOverFromADeadMasterPlayBackWithEveryHashEqual) {
  ServerProcess server({"--set", "rooms.bot_fill=1"});
  FixtureAssets assets;
  std::vector<std::unique_ptr<GameProcess>> games;
  for (int i = 0; i < 2; ++i) {
    games.push_back(std::make_unique<GameProcess>(server.address(), assets,
                                                  std::map<std::string, std::string>{{"MATCH_MATCHING_SEC", "3"}}));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }
  ASSERT_TRUE(games[0]->WaitForLine("show \"GO!\"", 30)) << games[0]->output();
  ASSERT_TRUE(games[0]->WaitForLine("bot 104 driven here", 1)) << games[0]->output();
  std::this_thread::sleep_for(std::chrono::seconds(3));
  games[0]->process().Signal(SIGKILL);
  ASSERT_TRUE(games[0]->Finish(5));
  GameProcess& g = *games[1];
  ASSERT_EQ(g.Finish(90), 0) << g.output();
  ASSERT_TRUE(g.WaitForLine("bot 104 driven here", 0)) << g.output();
  ExpectPlaysBackEqual(g, assets);
}

}  // namespace
}  // namespace match_test
