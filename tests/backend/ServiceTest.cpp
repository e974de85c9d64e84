// The request handlers in-process (no sockets), over an in-memory SQLite store.
#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "support/TempDir.h"

#include "backend/Admin.h"
#include "backend/Crypto.h"
#include "backend/Db.h"
#include "backend/Options.h"
#include "backend/Service.h"

namespace backend {
namespace {

using nlohmann::json;

class ServiceTest : public ::testing::Test {
 protected:
  ServiceTest() {
    StoreOptions so;
    so.target = ":memory:";
    Serve(OpenStore(so));
  }
  // The handlers over this store, with its own application key.
  void Serve(std::unique_ptr<Store> store) {
    service_.reset();
    store_ = std::move(store);
    ServiceOptions o;
    o.hashCost = HashCost::Min;
    o.authBurst = 1000;
    service_ = std::make_unique<Service>(*store_, o);
    key_ = CreateAppKey(*store_, "test", 0);
  }
  json Send(const std::string& method, const std::string& path, const json& body = nullptr, int* status = nullptr,
            std::string token = "", std::string key = "-") {
    Request r;
    r.method = method;
    r.path = path;
    r.remoteAddr = "127.0.0.1";
    if (!body.is_null()) r.body = body.dump();
    if (key == "-") key = key_;
    if (!key.empty()) r.headers[kAppKeyHeader] = key;
    if (!token.empty()) r.headers[kSessionHeader] = token;
    Response out = service_->Handle(r);
    if (status) *status = out.status;
    return json::parse(out.body);
  }
  std::string SignUp(const std::string& name) {
    int st = 0;
    json u = Send("POST", "/v1/users", {{"userName", name}, {"password", "pw"}}, &st);
    EXPECT_EQ(st, 201) << u.dump();
    return u.value("sessionToken", "");
  }
  std::unique_ptr<Store> store_;
  std::unique_ptr<Service> service_;
  std::string key_;
};

TEST_F(ServiceTest, HealthNeedsNoKeyButEverythingElseDoes) {
  int st = 0;
  EXPECT_EQ(Send("GET", "/health", nullptr, &st, "", "")["status"], "ok");
  EXPECT_EQ(st, 200);
  EXPECT_EQ(Send("GET", "/v1/time", nullptr, &st, "", "")["code"], "E401001");
  EXPECT_EQ(Send("GET", "/v1/time", nullptr, &st)["serverTime"].get<std::string>().size(), 24u);
}

// The same service instance must first refuse the key and then accept it, so neither a key list
// read once at start nor a remembered refusal would pass.
TEST_F(ServiceTest, KeysAddedWhileRunningAreAcceptedAtOnce) {
  int st = 0;
  Send("GET", "/v1/time", nullptr, &st, "", "later-key-0123456789");
  EXPECT_EQ(st, 401);
  AddAppKey(*store_, "later-key-0123456789", "late", 0);
  Send("GET", "/v1/time", nullptr, &st, "", "later-key-0123456789");
  EXPECT_EQ(st, 200);
}

TEST_F(ServiceTest, ARevokedKeyIsRefusedOnceItsCheckIsDue) {
  for (double recheck : {60.0, 0.0}) {
    ServiceOptions o;
    o.hashCost = HashCost::Min;
    o.keyRecheckSeconds = recheck;
    service_ = std::make_unique<Service>(*store_, o);
    std::string key = CreateAppKey(*store_, "revoked", 0);
    int st = 0;
    Send("GET", "/v1/time", nullptr, &st, "", key);
    ASSERT_EQ(st, 200);
    ASSERT_TRUE(store_->RemoveAppKey(Digest(key)));
    Send("GET", "/v1/time", nullptr, &st, "", key);
    EXPECT_EQ(st, recheck > 0 ? 200 : 401) << "recheck after " << recheck << " s";
  }
}

TEST_F(ServiceTest, ARecordSaveChecksItsSessionInItsOwnWrite) {
  std::string token = SignUp("ines"), other = SignUp("omar");
  int st = 0;
  json made = Send("POST", "/v1/classes/UserClass", {{"fields", {{"n", 1}}}}, &st, token);
  ASSERT_EQ(st, 201) << made.dump();
  std::string path = "/v1/classes/UserClass/" + made["objectId"].get<std::string>();
  json inc = {{"fields", {{"n", {{"__op", "Increment"}, {"amount", 1}}}}}};
  struct Case {
    const char* what;
    std::string token;
    int status;
    const char* code;
  } cases[] = {
      {"its owner", token, 200, ""},
      {"another user", other, 403, "E403001"},
      {"a made-up token", std::string(64, 'a'), 401, "E401003"},
      {"a short token", "abc", 401, "E401003"},
  };
  for (const Case& c : cases) {
    json out = Send("PUT", path, inc, &st, c.token);
    EXPECT_EQ(st, c.status) << c.what << ": " << out.dump();
    if (*c.code) {
      EXPECT_EQ(out["code"], c.code) << c.what;
    }
  }
  Send("PUT", "/v1/classes/UserClass/NoSuchRecord0000", inc, &st, token);
  EXPECT_EQ(st, 404);
  // Sessions revoked behind the server's back (the admin command is another process) end saves at once.
  auto ines = store_->FindUserByName("ines");
  ASSERT_TRUE(ines);
  ASSERT_EQ(store_->RemoveSessionsOf(ines->id), 1);
  json out = Send("PUT", path, inc, &st, token);
  EXPECT_EQ(st, 401) << out.dump();
  EXPECT_EQ(out["code"], "E401003");
  EXPECT_EQ(store_->FindObject("UserClass", made["objectId"])->fields["n"], 2) << "only the owner's save counted";
}

TEST_F(ServiceTest, RecordsKeepEveryFieldKindAndStampTimes) {
  std::string token = SignUp("hana");
  int st = 0;
  json made = Send("POST", "/v1/classes/UserClass",
                   {{"fields", {{"t", "text"}, {"n", INT64_MIN}, {"l", json::array()}, {"k", "x"}}}}, &st, token);
  ASSERT_EQ(st, 201) << made.dump();
  std::string path = "/v1/classes/UserClass/" + made["objectId"].get<std::string>();
  // One update mixes three kinds of change: n is incremented, k is deleted and m is newly set. The
  // fields it doesn't name, t and l, must survive as they were.
  json upd = Send("PUT", path,
                  {{"fields", {{"n", {{"__op", "Increment"}, {"amount", 1}}}, {"k", {{"__op", "Delete"}}}, {"m", 3}}}},
                  &st, token);
  ASSERT_EQ(st, 200) << upd.dump();
  json got = Send("GET", path, nullptr, &st, token);
  EXPECT_EQ(got["fields"], (json{{"t", "text"}, {"n", INT64_MIN + 1}, {"l", json::array()}, {"m", 3}}));
  EXPECT_EQ(got["createDate"], made["createDate"]);
  // The dates are compared as text, which needs their text order to match time order. Equality is
  // allowed because both writes can land on the same clock reading.
  EXPECT_GE(got["updateDate"].get<std::string>(), made["updateDate"].get<std::string>());
  // A refused update changes nothing, not even the part before the bad field.
  Send("PUT", path, {{"fields", {{"aa", 1}, {"t", {{"__op", "Increment"}, {"amount", 1}}}}}}, &st, token);
  // Field t holds "text", which can't be incremented, so the whole request is refused. Json
  // objects walk their keys in sorted order, which puts "aa" ahead of "t".
  EXPECT_EQ(st, 400);
  EXPECT_FALSE(Send("GET", path, nullptr, &st, token)["fields"].contains("aa"));
}

TEST_F(ServiceTest, OwnUserIsReadAndWrittenAsMe) {
  std::string token = SignUp("ivan");
  int st = 0;
  json me = Send("PUT", "/v1/users/me",
                 {{"fields", {{"exUserClass", {{"__type", "Pointer"}, {"className", "UserClass"}, {"objectId", "q"}}}}}},
                 &st, token);
  ASSERT_EQ(st, 200) << me.dump();
  // Reading by object id must reach the same user that was written through "me".
  json again = Send("GET", "/v1/users/" + me["objectId"].get<std::string>(), nullptr, &st, token);
  EXPECT_EQ(again["fields"]["exUserClass"]["objectId"], "q");
  EXPECT_EQ(again["userName"], "ivan");
  EXPECT_FALSE(again.contains("password"));
  EXPECT_FALSE(again.contains("sessionToken"));
}

TEST_F(ServiceTest, PasswordsAreStoredAsArgon2idHashes) {
  // A password long enough that its text cannot turn up in a hash's salt or digest by chance.
  const std::string password = "correct horse battery staple";
  int st = 0;
  Send("POST", "/v1/users", {{"userName", "june"}, {"password", password}}, &st);
  ASSERT_EQ(st, 201);
  auto u = store_->FindUserByName("june");
  ASSERT_TRUE(u);
  // Searching backwards from position 0 can only match at the very start, so this is a prefix
  // check.
  EXPECT_EQ(u->passwordHash.rfind("$argon2id$", 0), 0u);
  EXPECT_EQ(u->passwordHash.find(password), std::string::npos);
  EXPECT_EQ(u->passwordHash.find("correct"), std::string::npos);
}

TEST_F(ServiceTest, UsersSignedUpBeforeTheHashingChangeStillLogIn) {
  // The row as an earlier server stored it, with a hash libsodium made at the interactive cost.
  UserRow u;
  u.id = "OldUser000000001";
  u.userName = "olduser";
  u.passwordHash = "$argon2id$v=19$m=65536,t=2,p=1$uDP3MH/SMqOHCcM9ZlzOoQ$RWr+b+7+rxo6e3j0qLyqnftQZ0OHw5BRljT+mG0sY54";
  ASSERT_TRUE(store_->CreateUser(u));
  int st = 0;
  json out = Send("POST", "/v1/login", {{"userName", "olduser"}, {"password", "correct horse"}}, &st);
  EXPECT_EQ(st, 200) << out.dump();
  EXPECT_EQ(out.value("objectId", ""), u.id);
  Send("GET", "/v1/users/me", nullptr, &st, out.value("sessionToken", ""));
  EXPECT_EQ(st, 200);
  Send("POST", "/v1/login", {{"userName", "olduser"}, {"password", "correct horsE"}}, &st);
  EXPECT_EQ(st, 401);
}

// This process's children that run its own program: its hash workers (one just started may not have
// taken its name yet).
std::vector<int> HashWorkers() {
  std::vector<int> out;
  std::error_code ec;
  const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream children(task.path() / "children");
    for (int pid; children >> pid;)
      if (std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec) == self) out.push_back(pid);
  }
  return out;
}

TEST_F(ServiceTest, ALoginWhoseHashWorkerStopsAnsweringFailsAsAServerErrorAndTheNextWorks) {
  ServiceOptions o;
  o.hashCost = HashCost::Interactive;
  o.hashSlots = 1;
  o.hashProcesses = true;
  o.hashTimeoutSeconds = 0.5;
  o.loginLimit.freeFailures = 0;  // a single failed login would make the next one wait
  o.authBurst = 1000;
  service_ = std::make_unique<Service>(*store_, o);
  SignUp("stopped");
  std::vector<int> workers = HashWorkers();
  ASSERT_EQ(workers.size(), 1u);
  ASSERT_EQ(kill(workers[0], SIGSTOP), 0);
  int st = 0;
  json out = Send("POST", "/v1/login", {{"userName", "stopped"}, {"password", "pw"}}, &st);
  EXPECT_EQ(st, 500) << out.dump();
  EXPECT_EQ(out.value("code", ""), "E500002") << "not a wrong password";
  std::vector<int> now = HashWorkers();
  ASSERT_EQ(now.size(), 1u) << "the stopped one was ended, and one took its place";
  EXPECT_NE(now[0], workers[0]);
  out = Send("POST", "/v1/login", {{"userName", "stopped"}, {"password", "pw"}}, &st);
  EXPECT_EQ(st, 200) << out.dump() << " (the failed one did not count against the account)";
}

TEST_F(ServiceTest, SessionsExpireAndExpiredOnesAreDroppedAtTheNextLogin) {
  std::string token = SignUp("kim");
  int st = 0;
  Send("GET", "/v1/users/me", nullptr, &st, token);
  EXPECT_EQ(st, 200);
  // The second service shares the store, and so the session, but its clock runs ahead: 31 *
  // 86400000 is 2678400000 ms, too large for a 32-bit int, hence the LL.
  ServiceOptions later;
  later.hashCost = HashCost::Min;
  later.clockOffsetMs = 31LL * 86400000;  // a month on
  Service future(*store_, later);
  Request r;
  r.method = "GET";
  r.path = "/v1/users/me";
  r.headers[kAppKeyHeader] = key_;
  r.headers[kSessionHeader] = token;
  Response out = future.Handle(r);
  EXPECT_EQ(out.status, 401);
  EXPECT_EQ(json::parse(out.body)["code"], "E401003");
  r.method = "POST";
  r.path = "/v1/login";
  r.headers.erase(kSessionHeader);
  r.body = R"({"userName":"kim","password":"pw"})";
  ASSERT_EQ(future.Handle(r).status, 200);
  auto u = store_->FindUserByName("kim");
  // Signing up made one session and the later login another. A count of 2 would mean the expired
  // one was still stored.
  EXPECT_EQ(store_->RemoveSessionsOf(u->id), 1);  // only the new one was left
}

TEST_F(ServiceTest, AnAccountKeepsItsNewestSessionsUpToTheLimit) {
  ServiceOptions o;
  o.hashCost = HashCost::Min;
  o.authBurst = 1000;
  o.maxSessionsPerUser = 3;
  service_ = std::make_unique<Service>(*store_, o);
  std::vector<std::string> tokens = {SignUp("lena")};
  int st = 0;
  for (int i = 0; i < 5; ++i) {
    // Sessions are ordered by their login's millisecond: these logins are apart.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    json u = Send("POST", "/v1/login", {{"userName", "lena"}, {"password", "pw"}}, &st);
    ASSERT_EQ(st, 200) << u.dump();
    tokens.push_back(u["sessionToken"]);
  }
  std::string other = SignUp("mira");  // another account's session is not hers to end
  for (size_t i = 0; i < tokens.size(); ++i) {
    json me = Send("GET", "/v1/users/me", nullptr, &st, tokens[i]);
    EXPECT_EQ(st, i + 3 < tokens.size() ? 401 : 200) << "session " << i << ": " << me.dump();
  }
  Send("GET", "/v1/users/me", nullptr, &st, other);
  EXPECT_EQ(st, 200);
  EXPECT_EQ(store_->RemoveSessionsOf(store_->FindUserByName("lena")->id), 3);
}

// The server library alone serves SQLite: a PostgreSQL target needs the driver that only the program links.
TEST(StoreTest, APostgresTargetWithoutTheDriverIsAClearError) {
  StoreOptions so;
  so.target = "postgresql://kestrova@127.0.0.1/none";
  try {
    OpenStore(so);
    ADD_FAILURE() << "opened a PostgreSQL store without its driver";
  } catch (const DbError& e) {
    EXPECT_STREQ(e.what(), "this program has no PostgreSQL driver; use a SQLite file");
  }
}

// A store in a file of the folder: readers of their own beside the writer, as a server has.
std::unique_ptr<Store> FileStore(const testing_support::TempDir& dir) {
  StoreOptions so;
  so.target = (dir / "s.db").string();
  return OpenStore(so);
}

// A UserClass record of user "u" with a count "n" of 0.
ObjectRow CountRecord(const std::string& id) {
  ObjectRow row;
  row.className = "UserClass";
  row.id = id;
  row.ownerId = "u";
  row.fields = {{"n", 0}};
  return row;
}

// Concurrent writes share commits; one that fails must leave the others of its commit intact.
TEST(StoreTest, ConcurrentWritesThatFailUndoOnlyThemselves) {
  testing_support::TempDir dir;
  auto store = FileStore(dir);
  ObjectRow row = CountRecord("shared");
  ASSERT_TRUE(store->CreateObject(row));
  constexpr int kThreads = 16, kEach = 50;
  std::atomic<int> refused{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int k = 0; k < kEach; ++k) {
        try {
          store->UpdateObject(
              "UserClass", "shared",
              [&](ObjectRow& o) {
                o.fields["n"] = o.fields["n"].get<int64_t>() + 1;
                o.fields["last"] = t;
                if (t % 2) throw std::runtime_error("refused after changing the row");
              },
              k);
        } catch (const std::runtime_error&) {
          ++refused;
        }
      }
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(refused, kThreads / 2 * kEach);
  auto got = store->FindObject("UserClass", "shared");
  ASSERT_TRUE(got);
  EXPECT_EQ(got->fields["n"], kThreads / 2 * kEach);
  EXPECT_EQ(got->fields["last"].get<int>() % 2, 0);
  EXPECT_FALSE(store->CreateObject(row));  // and a failing insert (a taken id) still answers cleanly
}

// Saves read their record before they join the single writer: one whose record or session changed in
// between must see that, and neither lose the other write nor outlive a revoked session.
TEST(StoreTest, ASaveWhoseRecordOrSessionChangesBeforeItsWriteIsDoneAgainOnTheRowAsItIsThen) {
  testing_support::TempDir dir;
  auto store = FileStore(dir);
  UserRow u;
  u.id = "u";
  u.userName = "una";
  u.passwordHash = "x";
  ASSERT_TRUE(store->CreateUser(u));
  ASSERT_TRUE(store->CreateObject(CountRecord("r")));
  store->AddSession("token", "u", 10, 0);
  auto addOne = [](ObjectRow& o) { o.fields["n"] = o.fields["n"].get<int64_t>() + 1; };

  struct Case {
    const char* what;
    std::function<void()> meanwhile;  // runs once, between the save's read and its write
    bool stored;
    int64_t n;  // the record's count after the save
  } cases[] = {
      {"nothing", [] {}, true, 1},
      {"another save of the record", [&] { store->UpdateObject("UserClass", "r", addOne, 20); }, true, 3},
      {"another save that leaves text and time as they were",
       [&] { store->UpdateObject("UserClass", "r", [](ObjectRow&) {}, 0); }, true, 4},
      {"the session revoked", [&] { store->RemoveSessionsOf("u"); }, false, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int runs = 0;
    Store::SessionCheck session{"token", 0, ""};
    auto saved = store->UpdateObject(
        "UserClass", "r",
        [&](ObjectRow& o) {
          if (runs++ == 0) c.meanwhile();
          o.fields["saved"] = c.what;
          addOne(o);
        },
        30, &session);
    EXPECT_EQ(saved.has_value(), c.stored);
    EXPECT_EQ(session.userId, c.stored ? "u" : "");
    auto now = store->FindObject("UserClass", "r");
    ASSERT_TRUE(now);
    EXPECT_EQ(now->fields["n"], c.n) << now->fields.dump();
    if (c.stored) {
      EXPECT_EQ(now->fields["saved"], c.what);
      EXPECT_EQ(saved->fields, now->fields) << "the answer is what was stored";
    }
  }
}

TEST_F(ServiceTest, ConcurrentPartialSavesOfOneRecordKeepEveryField) {
  // A file, so that saves read on reader connections while others write; the handlers are called from
  // many threads at once, with no per-user turns in front of them.
  testing_support::TempDir dir;
  Serve(FileStore(dir));
  std::string token = SignUp("parts");
  int st = 0;
  json made = Send("POST", "/v1/classes/UserClass", {{"fields", {{"n", 0}}}}, &st, token);
  ASSERT_EQ(st, 201) << made.dump();
  const std::string path = "/v1/classes/UserClass/" + made["objectId"].get<std::string>();
  constexpr int kThreads = 16, kEach = 12;  // distinct fields, under the 256 a record may hold
  std::atomic<int> failed{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int k = 0; k < kEach; ++k) {
        std::string name = "t" + std::to_string(t) + "k" + std::to_string(k);
        int status = 0;
        json out = Send("PUT", path, {{"fields", {{name, k}, {"n", {{"__op", "Increment"}, {"amount", 1}}}}}}, &status,
                        token);
        if (status != 200 || out["fields"][name] != k) ++failed;
      }
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(failed, 0);
  json got = Send("GET", path, nullptr, &st, token);
  ASSERT_EQ(st, 200);
  for (int t = 0; t < kThreads; ++t)
    for (int k = 0; k < kEach; ++k) {
      std::string name = "t" + std::to_string(t) + "k" + std::to_string(k);
      EXPECT_EQ(got["fields"][name], k) << name << " lost";
    }
  EXPECT_EQ(got["fields"]["n"], kThreads * kEach);
  service_.reset();
  store_.reset();  // before its folder goes
}

}  // namespace
}  // namespace backend
