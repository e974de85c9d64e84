// An operator's first run: a real kestrova-backend on a fresh database, `admin init` and nothing else, and
// the stock game's start-up chain (its built-in key and record ids, from its default settings) against it.
#include <gtest/gtest.h>

#include "BackendProcess.h"
#include "OverlayFixture.h"
#include "backend/SVInfo.h"
#include "backend/SVUser.h"
#include "backend/SVVersionChecker.h"
#include "frame/Game.h"
#include "platform/Settings.h"
#include "platform/cloud/Client.h"

namespace {

class FirstRun : public OverlayFixture {
 protected:
  void TearDown() override {
    cloud::Client::SetInstance(nullptr);
    client.reset();
    if (server) server->Stop();
    Settings::Reset();
    OverlayFixture::TearDown();
  }
  testing_support::TempDir serverDir;
  std::unique_ptr<backend_test::BackendProcess> server;
  std::unique_ptr<cloud::Client> client;
};

TEST_F(FirstRun, AFreshDatabaseAfterInitServesTheStockGamesWholeStartupChain) {
  const std::string target = (serverDir / "backend.db").string();
  server = std::make_unique<backend_test::BackendProcess>(target, std::map<std::string, std::string>{},
                                                          std::vector<std::string>{}, false);
  ASSERT_TRUE(server->ok());
  // Before init the stock game is refused its key, as an operator's first try would be.
  {
    Settings::Reset();
    Settings::Override("backend.url", "http://127.0.0.1:" + std::to_string(server->port()));
    cloud::Client c(cloud::Config::FromSettings());
    cloud::Record ver = c.Reference("classMatchVersion", c.config().versionRecordId);
    bool done = false;
    std::string code;
    c.Fetch(ver, [&](const cloud::Result& r) {
      done = true;
      code = r ? r->code : "ok";
    });
    ASSERT_TRUE(c.Drain(std::chrono::seconds(20)));
    EXPECT_TRUE(done);
    EXPECT_EQ(code, "E401001");
  }
  // The one step, while the server runs.
  ASSERT_TRUE(backend_test::Admin(target, {"init"}));

  // The game as shipped: only the url is configured.
  Settings::Reset();
  Settings::Override("backend.url", "http://127.0.0.1:" + std::to_string(server->port()));
  client = std::make_unique<cloud::Client>(cloud::Config::FromSettings());
  ASSERT_EQ(client->config().appKey, cloud::kDefaultAppKey);
  cloud::Client::SetInstance(client.get());
  ASSERT_TRUE(SVStateUI::Create());
  ASSERT_TRUE(RunUntil([] { return SVStateUI::I && SVStateUI::I->initialized(); }, 30))
      << (ErrorShowing() ? ErrorText() : "no error shown");
  EXPECT_FALSE(ErrorShowing());
  EXPECT_EQ(SVVersionChecker::status, SVVersionChecker::Status::Playable);
  ASSERT_TRUE(SVUser::I);
  ASSERT_TRUE(SVInfo::I && SVInfo::I->fetched());
  for (Game::Mode mode : {Game::Mode::Race, Game::Mode::Battle, Game::Mode::TeamBattle})
    for (int minute : {0, 30, 59}) EXPECT_TRUE(SVInfo::I->IsOpen(mode, minute)) << int(mode) << " at " << minute;
  EXPECT_EQ(SVInfo::I->teamBattleSec(), 180);
  // The account is on the operator's database.
  auto users = backend_test::Admin(target, {"list-users"});
  ASSERT_TRUE(users);
  EXPECT_NE(users->find('\t'), std::string::npos) << *users;
}

}  // namespace
