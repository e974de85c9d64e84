// Server selection against a real kestrova-backend process (the game-info windows) and a real room server
// with rooms of every mode open, all on 127.0.0.1.
#include <gtest/gtest.h>

#include <chrono>
#include <algorithm>
#include <ctime>
#include <memory>
#include <thread>

#include "BackendProcess.h"
#include "MenuFixture.h"
#include "backend/SVStartup.h"
#include "backend/SVStateUI.h"
#include "backend/SVUser.h"
#include "menus/Menus.h"
#include "persistence/EJSaveData.h"
#include "progression/SaveData.h"
#include "platform/Settings.h"
#include "platform/cloud/Client.h"
#include "platform/engine/World.h"
#include "platform/headless/Headless.h"
#include "platform/net/RoomClient.h"
#include "rooms/Embedded.h"

namespace {

namespace World = engine::World;

// One player of the rooms the test opens: makes the room, or joins it once it exists.
struct Member {
  std::unique_ptr<net::RoomClient> client = std::make_unique<net::RoomClient>();
  std::string room;
  bool creates = false;
  int16_t mode = 0;
  // Set once the create or join request has gone out; Step runs each frame and would otherwise
  // repeat it.
  bool asked = false;
};

// Three parties run here: the game under test, a backend process for the mode windows and a room
// server whose rooms the members fill. Step advances the game and the members together, so waiting
// goes through RunUntil, or the members' clients are not served.
class ServerSelectionTest : public MenuFixture {
 protected:
  testing_support::TempDir serverDir;
  std::unique_ptr<backend_test::BackendProcess> backend;
  std::unique_ptr<cloud::Client> client;
  rooms::EmbeddedServer rooms;
  std::vector<Member> members;
  std::string target;

  void SetUp() override {
    MenuFixture::SetUp();
    std::string skip;
    // An empty target means this backend cannot be used here, with the reason in skip. GTEST_SKIP
    // returns from SetUp, but TearDown still runs, so it has to cope with fields that were never
    // set.
    target = backend_test::MakeTarget("sqlite", serverDir, &skip);
    if (target.empty()) GTEST_SKIP() << skip;
    backend = std::make_unique<backend_test::BackendProcess>(target);
    ASSERT_TRUE(backend->ok());
    ASSERT_TRUE(backend_test::Admin(target, {"set-record", "classMatchVersion", "version0", R"({"ver":122})"}));
    // Battle opens only half an hour from now: on break for the whole test.
    const int minute = int((std::time(nullptr) / 60) % 60);
    // At minute 45 this gives (45 + 30) % 60 = 15. Battle's window starts and ends at that one
    // minute, half an hour away, while race and team run from 0 to 59, the whole hour.
    const int away = (minute + 30) % 60;
    ASSERT_TRUE(backend_test::Admin(
        target, {"set-record", "GameInfo", "gameinfo0",
                 R"({"timeRaceAt":0,"timeRaceTo":59,"timeBattleAt":)" + std::to_string(away) + R"(,"timeBattleTo":)" +
                     std::to_string(away) +
                     R"(,"timeTeamAt":0,"timeTeamTo":59,"TeamBattleSec":180,"TBDrop1K":1000,"TBHp1K":1000,"TBEvaluateBP":40})"}));
    client = std::make_unique<cloud::Client>(backend->Config());
    // The instance is a plain pointer to an object this fixture owns; TearDown clears it before
    // freeing the client.
    cloud::Client::SetInstance(client.get());
    SVStartup::InstallCloudPump();
    std::string error;
    ASSERT_TRUE(rooms.Start(0, &error)) << error;
    // The address is read after Start, when the server is running, and the game is pointed at it
    // through the default region.
    Settings::Override("rooms.region.default", rooms.address());
  }

  void TearDown() override {
    // Users go before what they use: the members' clients before the room server stops, the scene
    // before the cloud client. backend is null when SetUp skipped.
    members.clear();
    World::Reset();
    SVStartup::Reset();
    cloud::Client::SetInstance(nullptr);
    client.reset();
    rooms.Stop();
    if (backend) backend->Stop();
    MenuFixture::TearDown();
  }

  void Open(const std::string& room, int16_t mode, int players) {
    for (int i = 0; i < players; ++i) {
      Member m;
      m.room = room;
      m.mode = mode;
      // The first player makes the room and the rest join it. Nothing is asked for here; Step
      // sends the requests once a client is connected.
      m.creates = i == 0;
      ASSERT_TRUE(m.client->Connect(rooms.address(), "122", room + "-" + std::to_string(i)));
      members.push_back(std::move(m));
    }
  }

  // One frame of the game, and the other players' clients served.
  void Step() {
    for (Member& m : members) {
      m.client->Service();
      if (m.asked || !m.client->connected()) continue;
      if (m.creates) {
        net::RoomOptions o;
        o.maxPlayers = 10;
        o.props = {{"Mode", net::Value(m.mode)}};
        o.lobbyKeys = {"Mode"};
        m.client->CreateRoom(m.room, o);
        m.asked = true;
      } else if (std::any_of(members.begin(), members.end(), [&](const Member& o) { return o.creates && o.room == m.room && o.client->inRoom(); })) {
        // Joins wait until the creator of the same room is inside. Until then asked stays false
        // and the next Step tries again.
        m.client->JoinRoom(m.room);
        m.asked = true;
      }
    }
    headless::RunFrames(1);
    // The servers work in real time, so a short sleep between frames gives them time to answer and
    // keeps the wait from spinning.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }

  bool RunUntil(const std::function<bool()>& done, double seconds = 20) {
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
      if (done()) return true;
      Step();
    }
    // Checked once more after the deadline, because the last Step may have met the condition.
    return done();
  }
};

TEST_F(ServerSelectionTest, ShowsPlayersOnlinePerModeAndStartsOnlyAnOpenMode) {
  Open("race-a", 1, 3);
  Open("race-b", 1, 4);
  Open("battle", 2, 1);
  Open("team", 3, 2);
  ASSERT_TRUE(RunUntil([&] {
    return std::all_of(members.begin(), members.end(), [](const Member& m) { return m.client->inRoom(); });
  })) << "the rooms did not fill";

  // The start-up chain first, as after the title.
  SVStateUI::Create();
  ASSERT_TRUE(RunUntil([] { return SVStateUI::I && SVStateUI::I->initialized(); })) << "start-up chain";

  Load(Scenes::kServer);
  SelectServer* s = SelectServer::I;
  ASSERT_TRUE(s);
  // Race adds up both its rooms, 3 + 4 = 7, then come battle with 1 and team with 2. The counts
  // may arrive some frames after loading, hence the wait.
  ASSERT_TRUE(RunUntil([&] { return s->playersOnline == std::array<int, 3>{7, 1, 2}; }))
      << s->playersOnline[0] << " " << s->playersOnline[1] << " " << s->playersOnline[2];
  EXPECT_EQ(s->modes[0].edge->color, SelectServer::kEdgeMany);
  EXPECT_EQ(s->modes[1].edge->color, SelectServer::kEdgeFew);
  EXPECT_EQ(s->modes[2].edge->color, SelectServer::kEdgeFew);
  EXPECT_EQ(s->modes[0].online->text, "7 online");
  EXPECT_FALSE(EJSaveData::ContainsKey(SaveKey::server)) << "the best region is the default: nothing to store";

  // Race is open all hour.
  EXPECT_EQ(s->startLabel->text, "START!");
  EXPECT_TRUE(s->StartOpen());
  EXPECT_EQ(s->modes[0].plate->color, SelectServer::selectColor);

  // Battle is on break: the start button refuses.
  ASSERT_TRUE(Press("Button MenuBattle"));
  EXPECT_EQ(Game::mode, Game::Mode::Battle);
  EXPECT_EQ(SelectServer::gameMode, Game::Mode::Battle);
  EXPECT_EQ(s->startLabel->text, "ON BREAK");
  EXPECT_FALSE(s->StartOpen());
  EXPECT_FLOAT_EQ(s->startPlate->color.a, 0.8f);
  EXPECT_EQ(s->modes[0].plate->color, SelectServer::normalColor);
  EffectsPlayed();
  ASSERT_TRUE(Press("Button Start"));
  // Comparing the whole list shows that the refusal sound was the one effect played.
  EXPECT_EQ(EffectsPlayed(), std::vector<int>{12});
  EXPECT_EQ(World::ActiveScene(), Scenes::kServer);

  // The mode is kept for the next visit.
  Load(Scenes::kShop);
  Load(Scenes::kServer);
  ASSERT_TRUE(RunUntil([] { return SelectServer::I && SelectServer::I->started; }));
  EXPECT_EQ(SelectServer::I->startLabel->text, "ON BREAK");

  // A region is saved at once when it changes.
  ASSERT_TRUE(Press("Button Region3"));
  EJSaveData::Reset();
  EXPECT_EQ(EJSaveData::GetInt(SaveKey::server, -1), 3);
}

TEST_F(ServerSelectionTest, TheRunnerPictureTogglesItsOutline) {
  SVStateUI::Create();
  ASSERT_TRUE(RunUntil([] { return SVStateUI::I && SVStateUI::I->initialized(); }));
  Game::runnerType = RunnerType::Pop;
  Load(Scenes::kServer);
  SelectServer* s = SelectServer::I;
  EXPECT_EQ(s->runnerPicture->sprite, "Runners1_7");
  EXPECT_EQ(s->runnerPicture->material, engine::SpriteRenderer::Material::Outline);
  EXPECT_EQ(s->runnerPicture->edgeColor, (engine::Color{1, 0, 0, 1}));
  ASSERT_TRUE(Press("Button Runner"));
  EXPECT_EQ(s->runnerPicture->material, engine::SpriteRenderer::Material::Plain);
  // The choice is stored at once as 0; the default of -1 tells a missing key from that 0.
  EXPECT_EQ(EJSaveData::GetInt(SaveKey::effectOutline, -1), 0);
  ASSERT_TRUE(Press("Button Runner"));
  EXPECT_EQ(s->runnerPicture->material, engine::SpriteRenderer::Material::Outline);
}

}  // namespace
