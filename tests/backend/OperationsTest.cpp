// What an operator does to a running backend: an online backup while players sign up, and an older
// program meeting a database a newer one has upgraded.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <thread>

#include "BackendProcess.h"
#include "Wait.h"
#include "backend/Options.h"
#include "backend/postgres/Postgres.h"

namespace backend_test {
namespace {

using namespace std::chrono_literals;

// The list of finished sign-ups is copied before the backup starts, so the server had already
// answered for each name in it, and the backup must hold them. Users made while it runs may or may
// not be in the copy, so for those only an upper limit is checked.
TEST(OperationsTest, AnOnlineBackupOfALiveDatabaseHoldsEveryUserMadeBeforeIt) {
  testing_support::TempDir dir;
  const std::string target = (dir / "backend.db").string();
  BackendProcess server(target);
  ASSERT_TRUE(server.ok());

  // Players keep signing up during the backup; each name goes into `done` once the server has answered.
  std::mutex mutex;
  std::set<std::string> done;
  std::atomic<bool> stop{false};
  std::atomic<int> failures{0};
  std::vector<std::thread> writers;
  for (int w = 0; w < 4; ++w)
    writers.emplace_back([&, w] {
      cloud::Client c(server.Config());
      for (int i = 0; !stop; ++i) {
        std::string name = "w" + std::to_string(w) + "n" + std::to_string(i);
        // Tells a callback that did not run from one that reported an error; both count as
        // failures, and such a name stays out of `done`.
        bool called = false;
        std::string code;
        c.SignUp(name, "pw", [&](const cloud::Result& r) {
          called = true;
          code = r ? r->code : "ok";
        });
        if (!c.Drain(std::chrono::seconds(20)) || !called || code != "ok") {
          ++failures;
          continue;
        }
        std::lock_guard lock(mutex);
        done.insert(name);
      }
    });
  auto count = [&] {
    std::lock_guard lock(mutex);
    return done.size();
  };
  // Waits at most 400 x 25 ms = 10 s for 200 users. A slower machine goes on with fewer, and the
  // check further down still demands 50.
  for (int i = 0; i < 400 && count() < 200; ++i) std::this_thread::sleep_for(25ms);
  std::set<std::string> before;
  {
    std::lock_guard lock(mutex);
    before = done;
  }
  const std::string copy = (dir / "backup.db").string();
  auto out = Admin(target, {"backup", copy});
  // `done` only grows, so the unsigned subtraction cannot wrap. It is read before `stop` is set,
  // to leave out sign-ups that finish while the writers wind down.
  const size_t duringBackup = count() - before.size();
  stop = true;
  // Joined before the first ASSERT below: a failing ASSERT returns from the test, and destroying a
  // thread that is still joinable ends the whole process.
  for (auto& t : writers) t.join();
  ASSERT_TRUE(out);
  EXPECT_NE(out->find("backed up"), std::string::npos) << *out;
  EXPECT_EQ(failures, 0);
  ASSERT_GE(before.size(), 50u) << "the writers were too slow to make a live database";

  backend::StoreOptions so;
  so.target = copy;
  auto store = backend::OpenStore(so);
  backend::Rows rows;
  store->database().Acquire(false)->Exec("PRAGMA integrity_check", {}, &rows);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0][0], "ok");
  size_t missing = 0;
  for (const auto& name : before) missing += !store->FindUserByName(name);
  EXPECT_EQ(missing, 0u) << "of " << before.size() << " users made before the backup";
  EXPECT_LE(size_t(store->CountUsers()), count());
  // The server went on serving meanwhile, and still does.
  EXPECT_TRUE(server.process().running());
  std::printf("users before the backup %zu, signed up while it ran %zu, in the copy %lld\n", before.size(),
              duringBackup, static_cast<long long>(store->CountUsers()));
}

class SchemaTest : public ::testing::TestWithParam<std::string> {};

TEST_P(SchemaTest, AnOlderProgramRefusesADatabaseANewerOneUpgraded) {
  testing_support::TempDir dir;
  std::string skip;
  const std::string target = MakeTarget(GetParam(), dir, &skip);
  if (target.empty()) GTEST_SKIP() << skip;
  // The schema must exist first, because the faked upgrade below adds one to the highest version
  // stored.
  ASSERT_TRUE(Admin(target, {"init"}));
  {
    // What a release with one more schema step leaves behind.
    backend::InstallPostgresDriver();
    backend::StoreOptions so;
    so.target = target;
    // A PostgreSQL target opens only once its driver is installed, hence the call above. The block
    // closes this store before the server starts.
    auto store = backend::OpenStore(so);
    store->database().Write([](backend::Conn& c) {
      c.Exec("INSERT INTO schema_version (version) VALUES ((SELECT MAX(version) + 1 FROM schema_version))");
    });
  }
  auto env = TestServerEnv();
  testing_support::ChildProcess server({BackendProgram(), "--port", "0", "--host", "127.0.0.1", "--db", target}, env);
  // Reads the output to its end, so that the checks below see the complete text.
  while (server.ReadLine(20s)) {
  }
  EXPECT_EQ(server.Wait(20s).value_or(-1), 1);
  EXPECT_NE(server.output().find("is newer than this program's"), std::string::npos) << server.output();
  // The refusal has to come before the server accepts connections.
  EXPECT_EQ(server.output().find("listening on"), std::string::npos) << server.output();

  testing_support::ChildProcess admin({BackendProgram(), "admin", "--db", target, "list-users"}, env);
  while (admin.ReadLine(20s)) {
  }
  EXPECT_EQ(admin.Wait(20s).value_or(-1), 1);
  EXPECT_NE(admin.output().find("is newer than this program's"), std::string::npos) << admin.output();
}

INSTANTIATE_TEST_SUITE_P(Stores, SchemaTest, ::testing::Values("sqlite", "postgresql"));

}  // namespace
}  // namespace backend_test
