// End-to-end: the backend killed with SIGKILL while clients increment a field, twenty times over, never
// loses an increment it acknowledged (and never counts one twice).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <iostream>
#include <nlohmann/json.hpp>
#include <thread>

#include "BackendProcess.h"
#include "RawHttp.h"

namespace backend_test {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// Every round starts a server on the same database, lets four writers increment one field, kills
// the server and counts answered and unanswered requests. The final value must lie between the
// answered count and the sum of both.
TEST(BackendDurabilityTest, KilledTwentyTimesWhileIncrementingLosesNoAcknowledgedIncrement) {
  testing_support::TempDir dir;
  std::string target = (dir / "b.db").string();
  std::string token, path;
  {
    // This server ends with the block. Only the session token and the record path are carried
    // over, and both must stay valid through all the restarts.
    BackendProcess server(target);
    ASSERT_TRUE(server.ok());
    std::map<std::string, std::string> h{{"X-Kestrova-Application-Key", server.appKey()}};
    auto user = raw_http::Call(server.port(), "POST", "/v1/users", h, R"({"userName":"kim","password":"pw"})");
    ASSERT_TRUE(user && user->status == 201);
    token = json::parse(user->body)["sessionToken"];
    h["X-Kestrova-Session-Token"] = token;
    auto rec = raw_http::Call(server.port(), "POST", "/v1/classes/UserClass", h, R"({"fields":{"loginTimes":0}})");
    ASSERT_TRUE(rec && rec->status == 201);
    path = "/v1/classes/UserClass/" + json::parse(rec->body)["objectId"].get<std::string>();
  }
  const std::string increment = R"({"fields":{"loginTimes":{"__op":"Increment","amount":1}}})";
  int64_t acknowledged = 0, unanswered = 0;
  for (int kill = 0; kill < 20; ++kill) {
    BackendProcess server(target);
    ASSERT_TRUE(server.ok());
    // Each BackendProcess creates a new application key, so the headers are rebuilt every round
    // while the token stays the same.
    std::map<std::string, std::string> h{{"X-Kestrova-Application-Key", server.appKey()},
                                         {"X-Kestrova-Session-Token", token}};
    const std::string request = raw_http::RequestText("PUT", path, h, increment);
    std::atomic<int64_t> acked{0}, lost{0};
    std::vector<std::thread> writers;
    for (int w = 0; w < 4; ++w)
      writers.emplace_back([&] {
        // A writer sends its next request only after an answer, so it has at most one open when
        // the kill comes. Four writers over 20 rounds leave at most 80 unanswered.
        raw_http::Connection c(server.port());
        for (;;) {
          if (!c.Send(request)) {
            ++lost;  // may or may not have been applied
            return;
          }
          auto r = c.Read(5000);
          if (!r) {
            ++lost;
            return;
          }
          ASSERT_EQ(r->status, 200) << r->body;
          ++acked;
        }
      });
    // The delay grows from 100 ms to 290 ms, so the kills fall at different moments of the work.
    std::this_thread::sleep_for(100ms + 10ms * kill);
    server.process().Signal(SIGKILL);
    // The writers use this round's counters by reference, so they must end before the totals are
    // taken. The kill makes their next send or read fail, which ends them.
    for (auto& t : writers) t.join();
    // The next round opens the same database file, so the killed process should be gone first.
    server.process().Wait(10s);
    acknowledged += acked;
    unanswered += lost;
    // A round without any answered increment would prove nothing.
    ASSERT_GT(acked, 0) << "no increment got through before kill " << kill;
  }
  BackendProcess server(target);
  ASSERT_TRUE(server.ok());
  auto got = raw_http::Call(server.port(), "GET", path,
                            {{"X-Kestrova-Application-Key", server.appKey()}, {"X-Kestrova-Session-Token", token}});
  ASSERT_TRUE(got && got->status == 200);
  int64_t stored = json::parse(got->body)["fields"]["loginTimes"];
  EXPECT_GE(stored, acknowledged) << "acknowledged increments were lost";
  // With 5000 answered and 80 unanswered, any value from 5000 to 5080 passes, since an unanswered
  // request may have been applied before the kill.
  EXPECT_LE(stored, acknowledged + unanswered) << "increments counted that were never sent";
  std::cout << "durability: " << acknowledged << " acknowledged increments over 20 kills, " << stored << " stored\n";
}

}  // namespace
}  // namespace backend_test
