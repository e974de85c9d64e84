// End-to-end: the limits that keep one hostile or slow client from taking the backend down or locking
// players out, against a real kestrova-backend process with small limits (the full-size attacks are
// measured by bench/backend/kestrova-backend-attack).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <thread>

#include "BackendProcess.h"
#include "RawHttp.h"
#include "Wait.h"

namespace backend_test {
namespace {

using nlohmann::json;
using raw_http::Connection;
using namespace std::chrono_literals;

// Parsing with exceptions off turns a body that is not JSON into a discarded value, which is no
// object, so the caller compares an empty code instead of seeing a throw.
std::string CodeIn(const raw_http::Response& r) {
  auto body = json::parse(r.body, nullptr, false);
  return body.is_object() ? body.value("code", "") : "";
}

// Starts a fresh server on a fresh database for each test, so counters, users and open connections
// do not carry over. dir_ is declared before server_ and so destroyed after it: the process object
// goes first, then the directory that holds its database.
class LimitsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_ = std::make_unique<BackendProcess>((dir_ / "b.db").string(),
                                               std::map<std::string, std::string>{
                                                   {"KESTROVA_BACKEND_MAX_BODY_BYTES", "65536"},
                                                   {"KESTROVA_BACKEND_MAX_HEADER_BYTES", "4096"},
                                                   {"KESTROVA_BACKEND_MAX_HEADERS", "20"},
                                                   {"KESTROVA_BACKEND_MAX_CONNECTIONS", "40"},
                                                   {"KESTROVA_BACKEND_READ_TIMEOUT_SECONDS", "1"},
                                                   {"KESTROVA_BACKEND_MAX_RECORD_BYTES", "100000"},
                                                   {"KESTROVA_BACKEND_LOGIN_FREE_FAILURES", "3"},
                                                   {"KESTROVA_BACKEND_LOGIN_BACKOFF_MAX_SECONDS", "2"},
                                               },
                                               std::vector<std::string>{"--access-log"});
    // A fatal failure in SetUp makes the framework skip the test body, so the tests can use
    // server_ without checking it again.
    ASSERT_TRUE(server_->ok());
  }
  int port() const { return server_->port(); }
  std::map<std::string, std::string> Key() const { return {{"X-Kestrova-Application-Key", server_->appKey()}}; }
  // Asks on a new connection, so a true answer also shows that the server still accepts clients,
  // not just that an old connection survived.
  bool Healthy() {
    auto r = raw_http::Call(port(), "GET", "/health");
    return r && r->status == 200;
  }
  // Signs a user up; its session token.
  std::string SignUp(const std::string& name, const std::string& password) {
    // Failures here are non-fatal because the method returns a value; without an answer the caller
    // gets an empty token and its own requests then fail.
    auto r = raw_http::Call(port(), "POST", "/v1/users", Key(), json{{"userName", name}, {"password", password}}.dump());
    EXPECT_TRUE(r && r->status == 201) << (r ? r->body : "no answer");
    return r ? json::parse(r->body).value("sessionToken", "") : "";
  }
  testing_support::TempDir dir_;
  std::unique_ptr<BackendProcess> server_;
};

TEST_F(LimitsTest, OversizedRequestsAreRefusedAtTheLimitAndTheServerStaysUp) {
  // Chunk sizes are written in hexadecimal: 4000 is 16,384 bytes, the same as the 0x4000 filler
  // characters that follow. Five such chunks are already past the 65,536-byte body limit.
  const std::string chunk = "4000\r\n" + std::string(0x4000, 'x') + "\r\n";  // 16 KiB chunks
  // An empty repeat means that the head alone must bring the refusal. The others keep sending
  // until they are answered, so they show how much the server takes in before it gives up.
  struct Case {
    const char* what;
    std::string head;     // sent first
    std::string repeat;   // then this, again and again, until the server answers
    int status;
    const char* code;
  } cases[] = {
      {"a chunked body past the body limit", "PUT /v1/users/me HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n",
       chunk, 413, "E413001"},
      {"a declared length past the body limit", "PUT /v1/users/me HTTP/1.1\r\nHost: x\r\nContent-Length: 99999999\r\n\r\n",
       std::string(0x4000, 'x'), 413, "E413001"},
      {"endless header lines", "GET /health HTTP/1.1\r\nHost: x\r\n", "X-Filler: 1\r\n", 400, "E400001"},
      {"more header lines than allowed", "GET /health HTTP/1.1\r\n" + std::string(), "", 400, "E400001"},
      {"one header longer than allowed", "GET /health HTTP/1.1\r\nX-Long: ", std::string(1024, 'a'), 400, "E400001"},
      {"a request line that is not HTTP", "HELLO THERE\r\n\r\n", "", 400, "E400001"},
  };
  // Completes the fourth case, so the index depends on the order of the table. Thirty short lines
  // exceed the limit of 20 headers but come to only about 260 bytes, far below the 4096-byte
  // header limit, so it is their number that is refused.
  for (int i = 0; i < 30; ++i) cases[3].head += "X-" + std::to_string(i) + ": 1\r\n";
  cases[3].head += "\r\n";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Connection conn(port());
    ASSERT_TRUE(conn.ok());
    ASSERT_TRUE(conn.Send(c.head));
    std::optional<raw_http::Response> answer;
    // The answer may come while this thread is still sending, so another thread reads it and
    // raises this flag to stop the loop. The flag is atomic because both threads use it; answer
    // itself is not, and is looked at only after the join.
    std::atomic<bool> answered{false};
    std::thread reader([&] {
      answer = conn.Read(10000);
      answered = true;
    });
    // Sending ends at an answer, at a failed send, or at 64 MiB, so a server without a limit fails
    // the test instead of keeping it busy for good.
    size_t sent = c.head.size();
    while (!c.repeat.empty() && !answered && sent < (64u << 20) && conn.Send(c.repeat)) sent += c.repeat.size();
    reader.join();
    ASSERT_TRUE(answer) << "no answer after " << sent << " bytes";
    EXPECT_EQ(answer->status, c.status);
    EXPECT_EQ(CodeIn(*answer), c.code) << answer->body;
    // Sent bytes may still sit in socket buffers, unread by the server, so the bound is far looser
    // than the limits of 64 KiB and 4 KiB.
    EXPECT_LT(sent, size_t(16 << 20)) << "the server read far past its limit";
    // If the connection stayed open, the filler still on its way could be parsed as the start of
    // another request.
    EXPECT_TRUE(conn.ClosedByPeer(5000)) << "the rest of a refused request must not be taken as a new one";
    EXPECT_TRUE(Healthy());
  }
}

// Checks that framing does not change the result: the same update is sent in two chunks after a
// 100 answer, and then in one chunk with two more requests behind it in the same write.
TEST_F(LimitsTest, RequestsArriveWholeChunkedContinuedOrPipelined) {
  std::string token = SignUp("ann", "pw");
  auto h = Key();
  h["X-Kestrova-Session-Token"] = token;
  std::string auth;
  for (auto& [k, v] : h) auth += k + ": " + v + "\r\n";
  Connection conn(port());
  // A chunked body inside the limit, with Expect: 100-continue, then two requests in one write.
  std::string body = R"({"fields":{"displayName":"Ann","loginTimes":3}})";
  // Only the head goes out here. The body is held back until the server has answered 100, as a
  // client using Expect does.
  ASSERT_TRUE(conn.Send("PUT /v1/users/me HTTP/1.1\r\nHost: x\r\n" + auth +
                        "Expect: 100-continue\r\nTransfer-Encoding: chunked\r\n\r\n"));
  // Read takes an answer without Content-Length as one with an empty body, so the interim 100
  // comes back on its own and the final status is left for the next Read.
  auto cont = conn.Read(5000);
  ASSERT_TRUE(cont);
  EXPECT_EQ(cont->status, 100);
  char first[16], rest[16];
  // The body is 47 bytes long, so the chunks are 5 and 42 bytes, written as 5 and 2a. The split
  // falls inside the first field name, so neither chunk is valid JSON by itself.
  std::snprintf(first, sizeof first, "%x", 5u);
  std::snprintf(rest, sizeof rest, "%zx", body.size() - 5);
  ASSERT_TRUE(conn.Send(std::string(first) + "\r\n" + body.substr(0, 5) + "\r\n" + rest + "\r\n" + body.substr(5) +
                        "\r\n0\r\n\r\n"));
  auto continued = conn.Read(5000);
  ASSERT_TRUE(continued);
  EXPECT_EQ(continued->status, 200) << continued->body;
  Connection again(port());
  char size[16];
  std::snprintf(size, sizeof size, "%zx", body.size());
  // The query string must not disturb the route, and %6de must be decoded to "me" before the route
  // is matched. The requests have to be answered in the order sent, as nothing else tells the
  // answers apart.
  ASSERT_TRUE(again.Send("PUT /v1/users/me?ignored=1 HTTP/1.1\r\nHost: x\r\n" + auth +
                         "Transfer-Encoding: chunked\r\n\r\n" + size + "\r\n" + body + "\r\n0\r\n\r\n" +
                         raw_http::RequestText("GET", "/v1/users/%6de", h) + raw_http::RequestText("GET", "/health")));
  // The three reads run from left to right. One receive may bring several answers; Read keeps what
  // follows the first for the next call.
  auto put = again.Read(5000), get = again.Read(5000), health = again.Read(5000);
  ASSERT_TRUE(put && get && health);
  EXPECT_EQ(put->status, 200) << put->body;
  EXPECT_EQ(get->status, 200) << get->body;
  EXPECT_EQ(json::parse(get->body)["fields"]["displayName"], "Ann");
  EXPECT_EQ(json::parse(get->body)["fields"]["loginTimes"], 3);
  EXPECT_EQ(health->status, 200);
}

// Covers three ways to hold a connection without using it: sending too slowly, sending nothing,
// and opening more than the server allows.
TEST_F(LimitsTest, SlowIdleAndSurplusConnectionsAreClosed) {
  // A byte every 300 ms never completes a request inside the read timeout (1 s).
  Connection slow(port());
  const std::string request = raw_http::RequestText("GET", "/health");
  bool cut = false;
  for (size_t i = 0; i < request.size() && !cut; ++i) {
    // ClosedByPeer also serves as the 300 ms pause between bytes, since it waits that long when
    // the connection stays open. The request is 41 bytes, so sending it whole would take about 12
    // s, far past the 1 s timeout.
    cut = !slow.Send(request.substr(i, 1)) || slow.ClosedByPeer(300);
  }
  EXPECT_TRUE(cut) << "a client sending a byte at a time was served for " << request.size() * 300 << " ms";
  // An idle connection is closed after the keep-alive time (1 s in tests).
  Connection idle(port());
  EXPECT_TRUE(idle.ClosedByPeer(4000));
  // Past the connection cap (40) new connections are closed at once, and served again once some close.
  std::vector<std::unique_ptr<Connection>> open;
  // The slow and idle connections should have been closed by the server by now, so these 40 fill
  // the cap by themselves.
  for (int i = 0; i < 40; ++i) open.push_back(std::make_unique<Connection>(port()));
  // A connect can succeed before the server has accepted the connection, so it gets a moment to
  // count all 40. The pause must stay well below the 1 s after which idle connections are closed,
  // or room would appear for the surplus one.
  std::this_thread::sleep_for(200ms);
  Connection surplus(port());
  EXPECT_TRUE(surplus.ClosedByPeer(2000));
  open.clear();
  bool served = false;
  // The server needs a moment to notice the closed sockets, so the check is repeated, with pauses
  // of up to 2.5 s in total.
  for (int i = 0; i < 50 && !served; ++i) {
    served = Healthy();
    if (!served) std::this_thread::sleep_for(50ms);
  }
  EXPECT_TRUE(served);
}

// Grows one record by updates that are each small enough for the body limit, so the refusal has to
// come from the size of the stored record.
TEST_F(LimitsTest, ARecordCannotGrowPastItsCap) {
  std::string token = SignUp("bea", "pw");
  auto h = Key();
  h["X-Kestrova-Session-Token"] = token;
  auto made = raw_http::Call(port(), "POST", "/v1/classes/UserClass", h, R"({"fields":{"loginTimes":0}})");
  ASSERT_TRUE(made && made->status == 201);
  std::string path = "/v1/classes/UserClass/" + json::parse(made->body)["objectId"].get<std::string>();
  // Fields of 40 KB each: two fit in 100,000 bytes, the third does not, and its refusal changes nothing.
  for (int i = 0; i < 3; ++i) {
    auto r = raw_http::Call(port(), "PUT", path, h,
                            json{{"fields", {{"f" + std::to_string(i), std::string(40000, 'a')}, {"loginTimes", {{"__op", "Increment"}, {"amount", 1}}}}}}.dump());
    ASSERT_TRUE(r);
    // A body of about 40,000 bytes is below the 65,536-byte body limit, so the third answer is 400
    // for the record cap and not 413. Stored, it would bring the record to more than 120,000
    // bytes.
    EXPECT_EQ(r->status, i < 2 ? 200 : 400) << i;
    if (i == 2) EXPECT_EQ(CodeIn(*r), "E400002") << r->body;
  }
  auto got = raw_http::Call(port(), "GET", path, h);
  ASSERT_TRUE(got && got->status == 200);
  auto fields = json::parse(got->body)["fields"];
  // Each update also adds 1 to the counter. A value of 3 would mean that the refused update had
  // been applied in part.
  EXPECT_EQ(fields["loginTimes"], 2);
  EXPECT_FALSE(fields.contains("f2"));
  // A new record past the cap is refused too.
  auto big = raw_http::Call(port(), "POST", "/v1/classes/UserClass", h,
                            json{{"fields", {{"a", std::string(60000, 'a')}, {"b", std::string(60000, 'b')}}}}.dump());
  ASSERT_TRUE(big);
  EXPECT_EQ(big->status, 413) << "two 60 KB fields are past the 64 KiB body limit as well";
}

// 300 guesses at one account from 30 addresses (127.0.0.1 to .30): only the first few are weighed, and
// the owner gets in once the short back-off (2 s here) is over.
TEST_F(LimitsTest, TheLoginLimitHoldsAcrossAddressesAndLetsTheOwnerBackIn) {
  SignUp("cid", "right-password");
  int weighed = 0, refused = 0;
  for (int round = 0; round < 10; ++round)
    for (int a = 1; a <= 30; ++a) {
      // Every guess has its own password, numbered 1 to 300, and the address changes with each
      // call. A limit kept per address would see ten tries from each of the 30; one kept per
      // account sees them all.
      auto r = raw_http::Call(port(), "POST", "/v1/login", Key(),
                              json{{"userName", "cid"}, {"password", "guess-" + std::to_string(round * 30 + a)}}.dump(),
                              "127.0.0." + std::to_string(a));
      ASSERT_TRUE(r) << "no answer from 127.0.0." << a;
      if (r->status == 401) ++weighed;
      if (r->status == 429) {
        ++refused;
        EXPECT_EQ(CodeIn(*r), "E429001");
      }
    }
  // The sum shows that no guess got any other answer, such as a success or a server error.
  EXPECT_EQ(weighed + refused, 300);
  // Beyond the three free failures this leaves room for five more, weighed when a back-off step
  // runs out while the loop is still going.
  EXPECT_LE(weighed, 8) << "3 free failures, then one per back-off step";
  // The right password during the back-off is refused like any other attempt...
  auto during = raw_http::Call(port(), "POST", "/v1/login", Key(), R"({"userName":"cid","password":"right-password"})");
  ASSERT_TRUE(during);
  EXPECT_EQ(during->status, 429);
  // ...and accepted once it is over; that clears the count.
  std::this_thread::sleep_for(2100ms);
  auto after = raw_http::Call(port(), "POST", "/v1/login", Key(), R"({"userName":"cid","password":"right-password"})");
  ASSERT_TRUE(after);
  EXPECT_EQ(after->status, 200) << after->body;
  auto next = raw_http::Call(port(), "POST", "/v1/login", Key(), R"({"userName":"cid","password":"wrong"})");
  ASSERT_TRUE(next);
  EXPECT_EQ(next->status, 401);
  // Other accounts were never limited.
  SignUp("dee", "pw");
  auto other = raw_http::Call(port(), "POST", "/v1/login", Key(), R"({"userName":"dee","password":"pw"})");
  ASSERT_TRUE(other);
  EXPECT_EQ(other->status, 200);
}

// The path decodes to an escape byte, "[2J", a newline, "forged line" and a zero byte. The log
// must show the control bytes as visible text such as \x0a, while the ordinary space stays as it
// is.
TEST_F(LimitsTest, TheAccessLogShowsControlBytesEscaped) {
  auto r = raw_http::Call(port(), "GET", "/v1/%1b%5b2J%0aforged%20line%00", Key());
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 404);
  std::string log = server_->Output();
  EXPECT_NE(log.find("/v1/\\x1b[2J\\x0aforged line\\x00 404"), std::string::npos) << log;
  // A raw escape byte could drive the terminal of whoever reads the log, and a raw newline would
  // let a client write what looks like a log line of its own.
  EXPECT_EQ(log.find('\x1b'), std::string::npos);
  EXPECT_EQ(log.find("\nforged"), std::string::npos);
}

// Runs the admin program in an empty directory with help options, an unknown command, and a
// get-record that lacks an argument. All must print the usage and leave the directory empty.
TEST(BackendAdminTest, HelpAndUnknownCommandsTouchNothing) {
  testing_support::TempDir dir;
  for (std::vector<std::string> args : {std::vector<std::string>{"admin", "--help"}, {"admin", "-h"},
                                        {"admin", "no-such-command"}, {"admin", "get-record", "onlyone"}}) {
    // With the program at the front, args[2] is the option or command under test, which the checks
    // below rely on.
    args.insert(args.begin(), BackendProgram());
    // The shell receives the directory as $0 and the program with its arguments as "$@", so
    // nothing needs quoting. exec replaces the shell, so the exit status is the program's own.
    std::vector<std::string> argv = {"/bin/sh", "-c", "cd \"$0\" && exec \"$@\"", dir.path().string()};
    argv.insert(argv.end(), args.begin(), args.end());
    // Pointing to a configuration file that does not exist keeps settings of the machine that runs
    // the test out of the result.
    testing_support::ChildProcess run(argv, {{"KESTROVA_CONFIG", "/nonexistent/kestrova.conf"}});
    // The output is read to its end before the wait, so that the checks on it see all of it.
    while (run.ReadLine(5s)) {
    }
    auto status = run.Wait(10s);
    ASSERT_TRUE(status);
    // Asking for help is a success, 0; a wrong command or a missing argument is a usage error, 2.
    EXPECT_EQ(*status, args[2] == "--help" || args[2] == "-h" ? 0 : 2) << run.output();
    EXPECT_NE(run.output().find("usage:"), std::string::npos);
    EXPECT_TRUE(std::filesystem::is_empty(dir.path())) << args[2] << " left a file behind";
  }
}

}  // namespace
}  // namespace backend_test
