// The load generator run again at once against a server that still holds an earlier run: that run was
// killed mid-way, so its players and rooms stay until their timeouts, under the names that run gave them.
#include <gtest/gtest.h>

#include <signal.h>

#include "RoomsFixture.h"
#include "rooms/StatsClient.h"

namespace {

using namespace std::chrono_literals;
using testing_support::ChildProcess;

#ifdef KESTROVA_ROOMS_BENCH
std::vector<std::string> Bench(const rooms_test::ServerProcess& server, std::vector<std::string> extra) {
  std::vector<std::string> argv{KESTROVA_ROOMS_BENCH, "--server", server.address(), "--rooms", "3", "--clients", "4",
                                "--warmup", "0.2", "--threads", "2", "--no-baseline"};
  argv.insert(argv.end(), extra.begin(), extra.end());
  return argv;
}

TEST(BenchRerunTest, ASecondRunBesideAKilledRunsLeftoversWorks) {
  rooms_test::ServerProcess server;
  {
    ChildProcess first(Bench(server, {"--seconds", "30"}));
    ASSERT_TRUE(first.WaitFor("rooms x", 10s)) << first.output();
    // In its rooms and streaming: then gone without a word.
    for (int i = 0; i < 100 && rooms::StatusField(server.Stats(), "rooms").value_or(0) < 3; ++i)
      std::this_thread::sleep_for(50ms);
    first.Signal(SIGKILL);
    first.Wait();
  }
  auto left = rooms::AskStats(server.address());
  ASSERT_EQ(rooms::StatusField(left.line, "rooms"), 3u) << left.line;
  // Not waiting for the leftovers to time out: the new run's rooms must not clash with theirs.
  ChildProcess second(Bench(server, {"--seconds", "1", "--settle", "0"}));
  while (second.ReadLine(30s)) {
  }
  EXPECT_EQ(second.Wait(30s), 0) << second.output();
  EXPECT_NE(second.output().find("loss"), std::string::npos) << second.output();
}
#endif

}  // namespace
