// End-to-end: what the backend refuses, and that concurrent writers never lose each other's increments.
#include <gtest/gtest.h>
#include <httplib.h>

#include <nlohmann/json.hpp>
#include <thread>

#include "BackendProcess.h"
#include "Wait.h"

namespace backend_test {
namespace {

using cloud::Client;
using cloud::Record;
using nlohmann::json;

// Gives each test its own server process over a new SQLite file, with the access log on and one
// operator record in place. Tests talk to it through the cloud client, or through plain HTTP where
// they need a request that the client would not send.
class SecurityTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_ = std::make_unique<BackendProcess>((dir_ / "b.db").string(), std::map<std::string, std::string>{},
                                               std::vector<std::string>{"--access-log"});
    ASSERT_TRUE(server_->ok());
    // Written with the admin command because clients may not write this class; a client's save of
    // it is refused with E403002.
    ASSERT_TRUE(Admin(server_->target(), {"set-record", "GameInfo", "gameinfo0", R"({"TeamBattleSec":180})"}));
  }
  std::unique_ptr<Client> SignedUp(const std::string& name) {
    auto c = std::make_unique<Client>(server_->Config());
    // EXPECT rather than ASSERT, since gtest's ASSERT macros work only in functions returning
    // void. Tests that log in by plain HTTP rely on this password pattern, such as "secret-bob"
    // for bob.
    EXPECT_EQ(CodeOf(Call(*c, [&](auto cb) { c->SignUp(name, "secret-" + name, cb); })), "ok");
    return c;
  }
  // Declared before the server so that it is destroyed after it: the process goes first, then the
  // folder holding its database.
  testing_support::TempDir dir_;
  std::unique_ptr<BackendProcess> server_;
};

// Tries both kinds of owned data, a class record and a user, each with a read and a write. Bob is
// properly signed in throughout, so the refusals are about ownership and not about a missing
// session.
TEST_F(SecurityTest, AnotherUsersRecordAndUserCanBeNeitherReadNorWritten) {
  auto alice = SignedUp("alice");
  auto bob = SignedUp("bob");
  Record mine = alice->NewRecord("UserClass");
  mine.SetText("displayName", "Alice");
  ASSERT_EQ(CodeOf(Call(*alice, [&](auto cb) { alice->Save(mine, cb); })), "ok");

  Record theirs = bob->Reference("UserClass", mine.ObjectId());
  EXPECT_EQ(CodeOf(Call(*bob, [&](auto cb) { bob->Fetch(theirs, cb); })), "E403001");
  // A refused fetch must also leave the local record empty, with nothing of Alice's in it.
  EXPECT_FALSE(theirs.Has("displayName"));
  theirs.SetText("displayName", "Mallory");
  EXPECT_EQ(CodeOf(Call(*bob, [&](auto cb) { bob->Save(theirs, cb); })), "E403001");

  // The client only saves its own user, so aim at Alice's user by hand, with a token of Bob's.
  httplib::Client http("127.0.0.1", server_->port());
  auto login = http.Post("/v1/login", {{"X-Kestrova-Application-Key", server_->appKey()}},
                         json{{"userName", "bob"}, {"password", "secret-bob"}}.dump(), "application/json");
  ASSERT_TRUE(login);
  std::string token = json::parse(login->body)["sessionToken"];
  httplib::Headers h{{"X-Kestrova-Application-Key", server_->appKey()}, {"X-Kestrova-Session-Token", token}};
  std::string alicePath = "/v1/users/" + alice->CurrentUser().ObjectId();
  auto read = http.Get(alicePath.c_str(), h);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->status, 403);
  EXPECT_EQ(json::parse(read->body)["code"], "E403001");
  // The body is a well-formed update, so the 403 cannot come from validation.
  auto write = http.Put(alicePath.c_str(), h, R"({"fields":{"exUserClass":"x"}})", "application/json");
  ASSERT_TRUE(write);
  EXPECT_EQ(write->status, 403);

  // Alice's record is untouched.
  Record check = alice->Reference("UserClass", mine.ObjectId());
  // Fetched into a new reference, so the value compared comes from the server and not from what
  // `mine` still holds locally.
  ASSERT_EQ(CodeOf(Call(*alice, [&](auto cb) { alice->Fetch(check, cb); })), "ok");
  EXPECT_EQ(check.GetText("displayName"), "Alice");
}

// Reading an operator record is allowed and only writing is refused. The refusal covers changing
// an existing record as well as creating one in a class that has none here.
TEST_F(SecurityTest, OperatorRecordsCannotBeWrittenByAClient) {
  auto c = SignedUp("carol");
  Record info = c->Reference("GameInfo", "gameinfo0");
  ASSERT_EQ(CodeOf(Call(*c, [&](auto cb) { c->Fetch(info, cb); })), "ok");
  info.SetInt("TeamBattleSec", 9999);
  EXPECT_EQ(CodeOf(Call(*c, [&](auto cb) { c->Save(info, cb); })), "E403002");
  Record fake = c->NewRecord("classMatchVersion");
  fake.SetInt("ver", 1);
  EXPECT_EQ(CodeOf(Call(*c, [&](auto cb) { c->Save(fake, cb); })), "E403002");
  // Reads the stored value with the admin command instead of the client, whose local copy already
  // holds 9999.
  auto stored = Admin(server_->target(), {"get-record", "GameInfo", "gameinfo0"});
  ASSERT_TRUE(stored);
  EXPECT_NE(stored->find("\"TeamBattleSec\":180"), std::string::npos) << *stored;
}

// One row of the refusal table: the request to send, and the status and code that must come back.
// The header bits add up, so 1 | 8 = 9 sends the right key together with a live session token.
struct Refusal {
  const char* what;
  const char* method;
  std::string path;
  int headers;  // bit 0: right app key, bit 1: wrong app key, bit 2: a bad session token, bit 3: a good one
  std::string body;
  int status;
  const char* code;
};

// Sends each row of a table as a plain HTTP request and checks status, code and error text, then
// checks that the record is unchanged and that the log holds no secrets.
TEST_F(SecurityTest, BadRequestsAreRefusedWithClearCodes) {
  auto dave = SignedUp("dave");
  httplib::Client http("127.0.0.1", server_->port());
  auto login = http.Post("/v1/login", {{"X-Kestrova-Application-Key", server_->appKey()}},
                         R"({"userName":"dave","password":"secret-dave"})", "application/json");
  ASSERT_TRUE(login);
  ASSERT_EQ(login->status, 200);
  std::string token = json::parse(login->body)["sessionToken"];
  Record rec = dave->NewRecord("UserClass");
  rec.SetText("deviceHistory", "x");
  ASSERT_EQ(CodeOf(Call(*dave, [&](auto cb) { dave->Save(rec, cb); })), "ok");
  std::string recPath = "/v1/classes/UserClass/" + rec.ObjectId();

  // Rows that test a later check carry the credentials needed to get past the earlier ones. Wrong
  // password and unknown user share E401002, so the answer does not tell which names exist. The
  // oversized body is 2 << 20 = 2097152 spaces, which is not JSON either; expecting 413 and not
  // 400 shows that size is checked before parsing. The 500000-character password must instead pass
  // that size limit and be refused for its own length.
  const std::vector<Refusal> cases = {
      {"no application key", "GET", "/v1/classes/GameInfo/gameinfo0", 0, "", 401, "E401001"},
      {"wrong application key", "GET", "/v1/classes/GameInfo/gameinfo0", 2, "", 401, "E401001"},
      {"wrong password", "POST", "/v1/login", 1, R"({"userName":"dave","password":"nope"})", 401, "E401002"},
      {"unknown user", "POST", "/v1/login", 1, R"({"userName":"nobody","password":"x"})", 401, "E401002"},
      {"bad session token", "GET", "/v1/users/me", 1 | 4, "", 401, "E401003"},
      {"no session token", "PUT", recPath, 1, R"({"fields":{}})", 401, "E401003"},
      {"malformed JSON", "PUT", recPath, 1 | 8, R"({"fields":{)", 400, "E400001"},
      {"JSON that is not an object", "POST", "/v1/login", 1, R"(["dave"])", 400, "E400001"},
      {"a float value", "PUT", recPath, 1 | 8, R"({"fields":{"loginTimes":1.5}})", 400, "E400002"},
      {"a nested object value", "PUT", recPath, 1 | 8, R"({"fields":{"a":{"b":1}}})", 400, "E400002"},
      {"incrementing a text", "PUT", recPath, 1 | 8, R"({"fields":{"deviceHistory":{"__op":"Increment","amount":1}}})",
       400, "E400002"},
      {"bad field name", "PUT", recPath, 1 | 8, R"({"fields":{"a b":"x"}})", 400, "E400002"},
      {"bad user name", "POST", "/v1/users", 1, R"({"userName":"../x","password":"x"})", 400, "E400003"},
      // Refused before any hash: the length of what gets hashed is not the client's to choose.
      {"an overlong password at sign-up", "POST", "/v1/users", 1,
       json{{"userName", "erin"}, {"password", std::string(257, 'x')}}.dump(), 400, "E400003"},
      {"an overlong password at login", "POST", "/v1/login", 1,
       json{{"userName", "dave"}, {"password", std::string(500000, 'x')}}.dump(), 400, "E400003"},
      {"bad class name", "GET", "/v1/classes/1abc/x", 1 | 8, "", 400, "E400004"},
      {"oversized body", "PUT", recPath, 1 | 8, std::string(2 << 20, ' '), 413, "E413001"},
      {"unknown route", "GET", "/v1/nothing", 1, "", 404, "E404002"},
      {"wrong method", "DELETE", recPath, 1 | 8, "", 405, "E405001"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    httplib::Headers h;
    // These headers are a multimap, so a row with both bit 0 and bit 1 would send the key header
    // twice. No row sets both.
    if (c.headers & 1) h.emplace("X-Kestrova-Application-Key", server_->appKey());
    if (c.headers & 2) h.emplace("X-Kestrova-Application-Key", "wrong-key-0123456789");
    if (c.headers & 4) h.emplace("X-Kestrova-Session-Token", std::string(64, 'a'));
    if (c.headers & 8) h.emplace("X-Kestrova-Session-Token", token);
    std::string m = c.method;
    // GET and DELETE send no body, so a row's body counts only for POST and PUT. Any other method
    // name would end up as a DELETE.
    auto r = m == "GET"    ? http.Get(c.path.c_str(), h)
             : m == "POST" ? http.Post(c.path.c_str(), h, c.body, "application/json")
             : m == "PUT"  ? http.Put(c.path.c_str(), h, c.body, "application/json")
                           : http.Delete(c.path.c_str(), h);
    // The result is empty when the exchange itself failed, and the lines below dereference it, so
    // this has to stop the test.
    ASSERT_TRUE(r) << httplib::to_string(r.error());
    EXPECT_EQ(r->status, c.status);
    // With exceptions turned off, text that is not JSON gives a discarded value, which fails the
    // object check. That check must come before the lookups below, because value() throws on
    // anything but an object.
    auto body = json::parse(r->body, nullptr, false);
    ASSERT_TRUE(body.is_object()) << r->body;
    EXPECT_EQ(body.value("code", ""), c.code) << r->body;
    EXPECT_FALSE(body.value("error", "").empty());
  }
  // None of it changed the record.
  Record check = dave->Reference("UserClass", rec.ObjectId());
  ASSERT_EQ(CodeOf(Call(*dave, [&](auto cb) { dave->Fetch(check, cb); })), "ok");
  EXPECT_EQ(check.GetText("deviceHistory"), "x");
  // The row with 1.5 named this field, so its absence shows that the refused update stored
  // nothing.
  EXPECT_FALSE(check.Has("loginTimes"));

  // Neither secrets nor bodies reach the log.
  std::string log = server_->Output();
  // Shows first that requests do get logged; without it, an empty log would pass the searches
  // below.
  EXPECT_NE(log.find("/v1/login 401"), std::string::npos) << "the access log should show refusals";
  // "nope" is the wrong password from the table: a mistyped password must stay out of the log just
  // like the right one.
  for (const std::string& secret : {std::string("secret-dave"), token, server_->appKey(), std::string("nope")})
    EXPECT_EQ(log.find(secret), std::string::npos) << "logged a secret";
}

TEST_F(SecurityTest, KeysAddedByTheOperatorAreAcceptedAndShortOnesRefused) {
  auto run = [&](const std::string& key) {
    // The program gets the key on standard input. Key, path and database reach the shell as
    // environment variables in quotes, so their characters need no escaping. A pipeline's exit
    // status is that of its last command, here the program.
    testing_support::ChildProcess p({"/bin/sh", "-c",
                                     "printf '%s\\n' \"$KEY\" | \"$PROGRAM\" admin --db \"$DB\" add-key operator"},
                                    {{"KEY", key}, {"PROGRAM", BackendProgram()}, {"DB", server_->target()}});
    while (p.ReadLine(std::chrono::seconds(10))) {
    }
    // A process that has not ended in time gives -1, which cannot pass for the 0 that the accepted
    // key needs.
    return p.Wait(std::chrono::seconds(10)).value_or(-1);
  };
  EXPECT_NE(run("short"), 0);
  ASSERT_EQ(run("operator-key-0123456789abcdef"), 0);
  cloud::Config cfg = server_->Config();
  cfg.appKey = "operator-key-0123456789abcdef";
  Client c(cfg);
  Record info = c.Reference("GameInfo", "gameinfo0");
  // The server was already running when the key was added, so it must accept it without a restart.
  // No login is needed to read this record.
  EXPECT_EQ(CodeOf(Call(c, [&](auto cb) { c.Fetch(info, cb); })), "ok");
  cfg.appKey = "short";
  Client refused(cfg);
  Record again = refused.Reference("GameInfo", "gameinfo0");
  // The short key was not stored either: the server treats it like any unknown key.
  EXPECT_EQ(CodeOf(Call(refused, [&](auto cb) { refused.Fetch(again, cb); })), "E401001");
}

TEST_F(SecurityTest, LoggedOutTokenIsRevoked) {
  auto erin = SignedUp("erin");
  // Kept from before the log-out, because the client has no current user afterwards.
  Record user = erin->CurrentUser();
  ASSERT_EQ(CodeOf(Call(*erin, [&](auto cb) { erin->LogOut(cb); })), "ok");
  EXPECT_FALSE(erin->CurrentUser());
  user.SetText("x", "y");
  // The same code that a request with an unknown session token or with none at all gets.
  EXPECT_EQ(CodeOf(Call(*erin, [&](auto cb) { erin->Save(user, cb); })), "E401003");
}

// The burst of 3 is used up by the sign-up, the wrong login and the right login, so the fourth
// attempt is refused although its password is correct. At one more per minute, the allowance does
// not come back within a normal run.
TEST(BackendRateLimitTest, LoginsFromOneAddressAreLimited) {
  testing_support::TempDir dir;
  BackendProcess server((dir / "b.db").string(),
                        {{"KESTROVA_BACKEND_AUTH_BURST", "3"}, {"KESTROVA_BACKEND_AUTH_PER_MINUTE", "1"}});
  ASSERT_TRUE(server.ok());
  Client c(server.Config());
  ASSERT_EQ(CodeOf(Call(c, [&](auto cb) { c.SignUp("frank", "pw", cb); })), "ok");
  EXPECT_EQ(CodeOf(Call(c, [&](auto cb) { c.LogIn("frank", "wrong", cb); })), "E401002");
  EXPECT_EQ(CodeOf(Call(c, [&](auto cb) { c.LogIn("frank", "pw", cb); })), "ok");
  EXPECT_EQ(CodeOf(Call(c, [&](auto cb) { c.LogIn("frank", "pw", cb); })), "E429001");
  // Other operations are not limited.
  Record user = c.CurrentUser();
  user.SetText("a", "b");
  EXPECT_EQ(CodeOf(Call(c, [&](auto cb) { c.Save(user, cb); })), "ok");
}

// One client per config, each on its own thread, logs in as the user (password "pw") and increments the
// record's "loginTimes" by amount(i) `each` times without waiting; the number of failed operations.
int IncrementConcurrently(const std::vector<cloud::Config>& configs, const std::string& user, const std::string& id,
                          int each, const std::function<int(int)>& amount) {
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (size_t i = 0; i < configs.size(); ++i)
    threads.emplace_back([&, i] {
      Client c(configs[i]);
      // Stays false if the callback does not run, so a login that gets no answer counts as failed
      // too.
      bool ok = false;
      c.LogIn(user, "pw", [&](const cloud::Result& r) { ok = !r; });
      c.Drain(std::chrono::seconds(20));
      if (!ok) ++failures;
      Record r = c.Reference("UserClass", id);
      for (int k = 0; k < each; ++k) {
        r.Increment("loginTimes", amount(int(i)));
        // Queued without waiting for the previous answer, so saves from many clients meet at the
        // server. The total comes out right only if the server itself adds each amount to the
        // value stored at that moment.
        c.Save(r, [&](const cloud::Result& res) {
          if (res) ++failures;
        });
      }
      // Waits for the queued saves before the client goes out of scope. Running out of time adds
      // one failure per client, however many saves were still open.
      if (!c.Drain(std::chrono::seconds(30))) ++failures;
    });
  for (auto& t : threads) t.join();
  return failures;
}

// Signs the user up (password "pw") and saves a record with "loginTimes" 0.
Record CounterRecord(Client& c, const std::string& user) {
  EXPECT_EQ(CodeOf(Call(c, [&](auto cb) { c.SignUp(user, "pw", cb); })), "ok");
  Record rec = c.NewRecord("UserClass");
  // Starts from a stored integer, so the expected total is exactly the sum of the increments.
  rec.SetInt("loginTimes", 0);
  EXPECT_EQ(CodeOf(Call(c, [&](auto cb) { c.Save(rec, cb); })), "ok");
  // Returned even when a step above failed, so callers check that it has an object id before they
  // use it.
  return rec;
}

class ConcurrentIncrementTest : public ::testing::TestWithParam<std::string> {};

// Runs once for each kind of database. The clients all log in as the record's owner, because
// another user's saves would be refused.
TEST_P(ConcurrentIncrementTest, TwentyClientsIncrementingOneFieldEndWithTheExactSum) {
  testing_support::TempDir dir;
  std::string skip;
  std::string target = MakeTarget(GetParam(), dir, &skip);
  if (target.empty()) GTEST_SKIP() << skip;
  BackendProcess server(target);
  ASSERT_TRUE(server.ok());
  Client owner(server.Config());
  Record rec = CounterRecord(owner, "gina");
  ASSERT_FALSE(rec.ObjectId().empty());

  constexpr int kClients = 20, kEach = 10;
  std::vector<cloud::Config> configs(kClients, server.Config());
  // Client i adds 1 + i each time, so the amounts run from 1 to 20.
  EXPECT_EQ(IncrementConcurrently(configs, "gina", rec.ObjectId(), kEach, [](int i) { return 1 + i; }), 0);
  Record check = owner.Reference("UserClass", rec.ObjectId());
  ASSERT_EQ(CodeOf(Call(owner, [&](auto cb) { owner.Fetch(check, cb); })), "ok");
  // 10 x (20 x 21 / 2) = 10 x 210 = 2100. One lost increment would leave the total between 1 and
  // 20 short.
  EXPECT_EQ(check.GetInt("loginTimes"), int64_t(kEach) * (kClients * (kClients + 1) / 2));
}

// Several instances behind a load balancer share one PostgreSQL database: a user made through one logs in
// through the other, and increments sent through both at once all count.
TEST(BackendInstancesTest, TwoInstancesOnOnePostgresDatabaseNeverLoseEachOthersWrites) {
  testing_support::TempDir dir;
  std::string skip;
  std::string target = MakeTarget("postgresql", dir, &skip);
  if (target.empty()) GTEST_SKIP() << skip;
  // Two separate server processes on the same database, so no lock inside one process can keep
  // their writes apart.
  BackendProcess a(target), b(target);
  ASSERT_TRUE(a.ok());
  ASSERT_TRUE(b.ok());
  Client viaA(a.Config());
  Record rec = CounterRecord(viaA, "hugo");
  ASSERT_FALSE(rec.ObjectId().empty());

  constexpr int kPerInstance = 6, kEach = 10;
  std::vector<cloud::Config> configs;
  // Even numbers go to the first instance and odd ones to the second, which gives six clients
  // each.
  for (int i = 0; i < 2 * kPerInstance; ++i) configs.push_back((i % 2 ? b : a).Config());
  EXPECT_EQ(IncrementConcurrently(configs, "hugo", rec.ObjectId(), kEach, [](int) { return 1; }), 0);
  Client viaB(b.Config());
  // This client has its own session, made by the second instance for a user who signed up through
  // the first.
  ASSERT_EQ(CodeOf(Call(viaB, [&](auto cb) { viaB.LogIn("hugo", "pw", cb); })), "ok");
  Record check = viaB.Reference("UserClass", rec.ObjectId());
  ASSERT_EQ(CodeOf(Call(viaB, [&](auto cb) { viaB.Fetch(check, cb); })), "ok");
  // 2 x 6 x 10 = 120 increments of 1, read back through the instance that did not create the
  // record.
  EXPECT_EQ(check.GetInt("loginTimes"), 2 * kPerInstance * kEach);
}

INSTANTIATE_TEST_SUITE_P(Stores, ConcurrentIncrementTest, ::testing::Values("sqlite", "postgresql"));

}  // namespace
}  // namespace backend_test
