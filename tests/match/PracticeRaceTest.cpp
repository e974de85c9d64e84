// The practice race: the race scene played alone in a room of one kept in this process, on the same scene,
// network manager and rules as an online race.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frame/Game.h"
#include "match/MatchAutoplay.h"
#include "match/PlayScene.h"
#include "match/PracticeSession.h"
#include "platform/Settings.h"
#include "platform/engine/Time.h"
#include "platform/engine/World.h"
#include "platform/headless/Headless.h"
#include "stage/Map.h"
#include "support/PlayReset.h"

namespace {

namespace World = engine::World;

TEST(PracticeSessionTest, ARoomOfOneIsJoinedTheWayAServersRoomIs) {
  ResetPlay();
  PracticeSession s;
  std::vector<std::string> seen;
  s.events.onJoinedLobby = [&] {
    seen.push_back("lobby");
    s.JoinRandomRoom({{"Mode", int16_t(1)}});
  };
  s.events.onJoinRandomFailed = [&](const std::string&) {
    seen.push_back("no room");
    rooms_api::RoomSpec spec;
    spec.maxPlayers = 4;
    spec.props = {{"Map", int32_t(0)}};
    s.CreateRoom(spec);
  };
  s.events.onJoinedRoom = [&] { seen.push_back("joined"); };
  bool mine = false;
  s.events.onInstantiated = [&](const rooms_api::Object& o, bool m) {
    seen.push_back("object " + o.templateName);
    mine = m && o.owner == 1;
  };
  EXPECT_EQ(s.ServerTime(), 0.0);  // no clock before the connection
  ASSERT_TRUE(s.ConnectToRegion(4, "122", "ME"));
  EXPECT_TRUE(seen.empty());  // answers come with the service call, never inside the request
  for (int i = 0; i < 4; ++i) s.Service();
  EXPECT_EQ(seen, (std::vector<std::string>{"lobby", "no room", "joined"}));
  EXPECT_TRUE(s.inRoom());
  EXPECT_TRUE(s.isMasterClient());
  EXPECT_EQ(s.localActor(), 1);
  ASSERT_EQ(s.players().size(), 1u);
  EXPECT_EQ(s.players()[0].name, "ME");

  s.SetRoomProperties({{"Map", int32_t(3)}, {"Sec", int32_t(1010)}});
  EXPECT_EQ(*net::Get<int32_t>(s.roomProperties(), "Map"), 3);
  s.SetLocalPlayerProperties({{"GoalMS", int32_t(61000)}});
  EXPECT_EQ(*net::Get<int32_t>(s.players()[0].props, "GoalMS"), 61000);
  s.Instantiate("Prefab/Runner/Runner", {88, 48, 0}, {int32_t(0), int32_t(1)});
  s.Service();
  EXPECT_EQ(seen.back(), "object Prefab/Runner/Runner");
  EXPECT_TRUE(mine);

  // The clock is the frame clock.
  const double t0 = s.ServerTime();
  headless::Attach();
  headless::RunFrames(60);
  EXPECT_NEAR(s.ServerTime() - t0, 1.0, 1e-6);

  s.Disconnect();
  EXPECT_FALSE(s.inRoom());
  EXPECT_TRUE(s.players().empty());
  World::Reset();
}

class PracticeRace : public testing::Test {
 protected:
  void SetUp() override {
    ResetPlay();
    headless::Attach();
    RegisterMatchScenes();
    rooms_api::makeSession = [] { return std::make_unique<PracticeSession>(); };
    Settings::Override("match.matching_sec", "1");
  }
  void TearDown() override {
    PlayScene::practiceWorld = 0;
    rooms_api::makeSession = nullptr;
    Settings::Override("match.matching_sec", "");
    World::Reset();
  }
};

// The race through every shipped map is in tests/maps; here, what the practice does with a bad map number.
TEST_F(PracticeRace, AMapOutsideTheListIsAnErrorNotAStart) {
  PlayScene::practiceWorld = 9;
  World::LoadSceneNow("PlayScene");
  MatchAutoplay bot([](const std::string&) {}, [] { return 0.0; });
  headless::RunFrames(60 * 20);
  EXPECT_FALSE(bot.reachedResult());
  EXPECT_NE(bot.Report().find("no world 9"), std::string::npos) << bot.Report();
}

}  // namespace
