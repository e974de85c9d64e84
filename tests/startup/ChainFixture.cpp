/*
 * Puts a backend process, a gate that can inject failures and the game's own client in a row, so
 * the start-up chain runs over real HTTP. The client's address is the gate's, which counts and can
 * refuse its requests. Records are planted through the operator command and read back by a client
 * that talks to the server directly, so checking stored state never changes the gate's counts.
 * SetUp builds from the server outwards and TearDown goes the other way.
 */
#include "ChainFixture.h"

#include <sstream>

#include "Wait.h"
#include "backend/SVUser.h"
#include "persistence/EJSaveData.h"
#include "progression/SaveData.h"

void ChainFixture::SetUp() {
  OverlayFixture::SetUp();
  std::string skip;
  target = backend_test::MakeTarget(storeKind, serverDir, &skip);
  // The skip returns before a server exists, which is why TearDown tests the pointer.
  if (target.empty()) GTEST_SKIP() << skip;
  server = std::make_unique<backend_test::BackendProcess>(target, serverEnv);
  ASSERT_TRUE(server->ok());
  SetRecord("classMatchVersion", "version0", R"({"ver":122})");
  SetRecord("GameInfo", "gameinfo0",
            R"({"timeRaceAt":0,"timeRaceTo":29,"timeBattleAt":30,"timeBattleTo":44,"timeTeamAt":0,"timeTeamTo":59,)"
            R"("TeamBattleSec":180,"TBDrop1K":500,"TBHp1K":1500,"TBEvaluateBP":40})");
  gate = std::make_unique<FaultGate>(server->port());
  ASSERT_GT(gate->port(), 0);
  MakeClient();
}

void ChainFixture::MakeClient() {
  // The shared instance is cleared before its client is destroyed, so nothing can reach a dead
  // object through it.
  cloud::Client::SetInstance(nullptr);
  client.reset();
  cloud::Config c = server->Config();
  c.url = gate->url();
  client = std::make_unique<cloud::Client>(c);
  cloud::Client::SetInstance(client.get());
}

void ChainFixture::TearDown() {
  cloud::Client::SetInstance(nullptr);
  client.reset();
  inspector_.reset();
  gate.reset();
  if (server) server->Stop();
  OverlayFixture::TearDown();
}

void ChainFixture::SetRecord(const std::string& className, const std::string& id, const std::string& fieldsJson) {
  ASSERT_TRUE(backend_test::Admin(target, {"set-record", className, id, fieldsJson}));
}

void ChainFixture::RestartGame() {
  Restart();
  MakeClient();
}

SVStateUI* ChainFixture::StartChain() { return SVStateUI::Create(); }

bool ChainFixture::StartAndFinish(double seconds) {
  if (!StartChain()) return false;
  return RunUntil([] { return SVStateUI::I && SVStateUI::I->initialized(); }, seconds);
}

std::string ChainFixture::Svid() const { return EJSaveData::GetString(SaveKey::svid, ""); }

std::optional<ChainFixture::Stored> ChainFixture::StoredAccount() {
  // A new client for every call has to log in and fetch, so it shows what the backend holds and
  // not what the game has in memory.
  inspector_ = std::make_unique<cloud::Client>(server->Config());
  cloud::Client& c = *inspector_;
  std::string svid = Svid();
  if (backend_test::CodeOf(backend_test::Call(c, [&](auto cb) { c.LogIn(svid, SVUser::DerivePassword(svid), cb); })) != "ok")
    return std::nullopt;
  auto link = c.CurrentUser().GetLink("exUserClass");
  if (!link) return std::nullopt;
  cloud::Record rec = c.Reference(*link);
  if (backend_test::CodeOf(backend_test::Call(c, [&](auto cb) { c.Fetch(rec, cb); })) != "ok") return std::nullopt;
  return Stored{c.CurrentUser().ObjectId(), rec};
}

std::vector<std::string> ChainFixture::BackendUsers() {
  std::vector<std::string> names;
  auto out = backend_test::Admin(target, {"list-users"});
  if (!out) return names;
  std::istringstream in(*out);
  std::string line;
  while (std::getline(in, line)) {
    size_t a = line.find('\t');
    if (a == std::string::npos) continue;
    size_t b = line.find('\t', a + 1);
    // The name is the second tab-separated field: in "7\tmika\tx", a is 1 and b is 6, giving four
    // characters from index 2. Without a second tab the length becomes huge and substr stops at
    // the end of the line.
    names.push_back(line.substr(a + 1, b - a - 1));
  }
  return names;
}
