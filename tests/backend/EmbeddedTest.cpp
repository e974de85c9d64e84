// The game's embedded backend: serves on 127.0.0.1 with the game's own key, seeded with playable records.
#include <gtest/gtest.h>

#include "Wait.h"
#include "backend/Admin.h"
#include "backend/Embedded.h"
#include "backend/Options.h"
#include "platform/Log.h"
#include "platform/Settings.h"
#include "support/TempDir.h"

namespace backend_test {
namespace {

// The backend seeds its two records under the ids given here, and the tests fetch them by the same
// constants.
backend::EmbeddedOptions Options() {
  backend::EmbeddedOptions o;
  o.appKey = cloud::kDefaultAppKey;
  o.versionRecordId = cloud::kDefaultVersionRecordId;
  o.gameInfoRecordId = cloud::kDefaultGameInfoRecordId;
  o.hashCost = "min";
  return o;
}

// Options() names no port, so the address has to come from the running backend.
cloud::Config ConfigFor(const backend::EmbeddedBackend& eb) {
  cloud::Config c;
  c.url = eb.url();
  c.appKey = cloud::kDefaultAppKey;
  return c;
}

TEST(EmbeddedBackendTest, SeedsAPlayableGameAndServesTheGamesKey) {
  testing_support::TempDir dir;
  backend::EmbeddedBackend eb(dir / "backend.db", Options());
  ASSERT_GT(eb.port(), 0);
  cloud::Client c(ConfigFor(eb));
  cloud::Record ver = c.Reference("classMatchVersion", cloud::kDefaultVersionRecordId);
  ASSERT_EQ(CodeOf(Call(c, [&](auto cb) { c.Fetch(ver, cb); })), "ok");
  EXPECT_EQ(ver.GetInt("ver"), 122);
  cloud::Record info = c.Reference("GameInfo", cloud::kDefaultGameInfoRecordId);
  ASSERT_EQ(CodeOf(Call(c, [&](auto cb) { c.Fetch(info, cb); })), "ok");
  // Builds the field names from the mode, such as timeRaceAt, which must be 0, and timeRaceTo,
  // which must be 59.
  for (const char* mode : {"Race", "Battle", "Team"}) {
    EXPECT_EQ(info.GetInt(std::string("time") + mode + "At"), 0) << mode;
    EXPECT_EQ(info.GetInt(std::string("time") + mode + "To"), 59) << mode;
  }
  EXPECT_EQ(info.GetInt("TeamBattleSec"), 180);
  EXPECT_EQ(info.GetInt("TBDrop1K"), 1000);
  EXPECT_EQ(info.GetInt("TBHp1K"), 1000);
  EXPECT_TRUE(info.GetInt("TBEvaluateBP"));
  // Seeding must not get in the way of new players: a 32-character name with a four-character
  // password has to be accepted.
  ASSERT_EQ(CodeOf(Call(c, [&](auto cb) { c.SignUp("abcdef0123456789abcdef0123456789", "1234", cb); })), "ok");
}

// Opens the same database three times: to sign up a user, to change the version record directly in
// the store, and to check that both survive a new start.
TEST(EmbeddedBackendTest, KeepsWhatTheDatabaseHoldsAcrossRestarts) {
  testing_support::TempDir dir;
  {
    // The block closes the client and then the backend, so the store is opened below with no
    // server running on it.
    backend::EmbeddedBackend eb(dir / "backend.db", Options());
    cloud::Client c(ConfigFor(eb));
    ASSERT_EQ(CodeOf(Call(c, [&](auto cb) { c.SignUp("kept", "pw", cb); })), "ok");
  }
  {
    // An operator (or a newer build) changed the version record meanwhile: a restart must not reseed it.
    backend::StoreOptions so;
    so.target = (dir / "backend.db").string();
    auto store = backend::OpenStore(so);
    backend::SetOperatorRecord(*store, "classMatchVersion", cloud::kDefaultVersionRecordId, {{"ver", 130}}, 0);
  }
  backend::EmbeddedBackend eb(dir / "backend.db", Options());
  cloud::Client c(ConfigFor(eb));
  EXPECT_EQ(CodeOf(Call(c, [&](auto cb) { c.LogIn("kept", "pw", cb); })), "ok");
  cloud::Record ver = c.Reference("classMatchVersion", cloud::kDefaultVersionRecordId);
  ASSERT_EQ(CodeOf(Call(c, [&](auto cb) { c.Fetch(ver, cb); })), "ok");
  // Seeding writes 122, so reading 122 here would mean that the restart had overwritten the stored
  // record.
  EXPECT_EQ(ver.GetInt("ver"), 130);
}

// Covers three cases of GameBackendConfig: no address set, an address set, and a data folder that
// cannot be used. The backend is handed out through the second argument, whose owner keeps it
// running for as long as the config is in use.
TEST(EmbeddedBackendTest, TheGameStartsOneOnlyWhenNoBackendIsConfigured) {
  testing_support::TempDir dir;
  // Settings are shared by the whole process, so they are reset before the test and again at its
  // end, to keep the overrides away from other tests.
  Settings::Reset();
  Settings::Override("backend.hash_cost", "min");
  Settings::Override("backend.url", "");
  std::unique_ptr<backend::EmbeddedBackend> embedded;
  cloud::Config c = backend::GameBackendConfig(dir.path(), &embedded);
  ASSERT_TRUE(embedded);
  EXPECT_EQ(c.url, embedded->url());
  EXPECT_TRUE(std::filesystem::exists(dir / "backend.db"));
  {
    cloud::Client client(c);
    cloud::Record ver = client.Reference("classMatchVersion", c.versionRecordId);
    ASSERT_EQ(CodeOf(Call(client, [&](auto cb) { client.Fetch(ver, cb); })), "ok");
    EXPECT_EQ(ver.GetInt("ver"), 122);
  }

  // Names under .invalid never resolve, but nothing connects here: only the returned address and
  // the untouched pointer are checked.
  Settings::Override("backend.url", "https://backend.example.invalid:8443");
  std::unique_ptr<backend::EmbeddedBackend> none;
  EXPECT_EQ(backend::GameBackendConfig(dir.path(), &none).url, "https://backend.example.invalid:8443");
  EXPECT_FALSE(none);

  // A data folder where no database can be made: logged, and requests fail with a clear error.
  Settings::Override("backend.url", "");
  std::unique_ptr<backend::EmbeddedBackend> broken;
  // backend.db is a regular file left by the first case, so no folder can exist below it and
  // opening a database there must fail.
  cloud::Config bad = backend::GameBackendConfig(dir / "backend.db" / "not-a-folder", &broken);
  EXPECT_FALSE(broken);
  EXPECT_TRUE(Log::Contains("the embedded backend could not start"));
  cloud::Client client(bad);
  cloud::Record ver = client.Reference("classMatchVersion", bad.versionRecordId);
  // Even after the failed start the config can be used to build a client; the request ends with an
  // error code instead of a crash.
  EXPECT_EQ(CodeOf(Call(client, [&](auto cb) { client.Fetch(ver, cb); })), cloud::kErrorUnreachable);
  Settings::Reset();
}

}  // namespace
}  // namespace backend_test
