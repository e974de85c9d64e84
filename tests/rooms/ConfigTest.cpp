// kestrova-rooms' configuration: checked before the server starts, comments after values, one server per
// port, and SIGHUP applying a changed file to a running server while its players stay.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include "rooms/RoomsFixture.h"
#include "support/ServerConfigCases.h"
#include "support/TempDir.h"

namespace rooms_test {
namespace {

using namespace net;
using namespace std::chrono_literals;
using testing_support::ChildProcess;
using testing_support::TempDir;

using Ended = testing_support::Finished;

// Runs the server binary with the given flags until it exits. The vector is taken by value, so
// putting the binary's path in front leaves the caller's list alone, and callers pass flags only.
Ended RunToEnd(std::vector<std::string> args, std::map<std::string, std::string> env = {}) {
  args.insert(args.begin(), RoomsBinary());
  return testing_support::RunToEnd(args, env);
}

TEST(RoomsConfig, AConfigurationWithAMistakeNamesItAndStartsNothing) {
  TempDir dir;
  const std::string conf = (dir / "rooms.conf").string();
  // Each case gives a label, the config file's text, extra flags, the environment and the expected
  // message. That message starts with where the bad value came from: path and line for the file,
  // the flag with its argument, or the variable's name.
  testing_support::ExpectRefused({RoomsBinary(), "--address", "127.0.0.1"}, "kestrova-rooms", conf, {}, {
      {"a missing config file", "", {"--config", (dir / "none.conf").string()}, {},
       (dir / "none.conf").string() + ": cannot read the config file: No such file or directory"},
      {"a misspelt key", "rooms.port = 0\nrooms.max_peer = 10   # players\n", {}, {},
       conf + ":2: rooms.max_peer: unknown key (did you mean rooms.max_peers?)"},
      {"a malformed value", "rooms.port = 5055x\n", {}, {}, conf + ":1: rooms.port: '5055x' is not a whole number"},
      {"a value out of range", "rooms.max_peers = 5000\n", {}, {},
       conf + ":1: rooms.max_peers: 5000 is out of range (1 to 4095)"},
      {"a number that is no number", "rooms.rate = fast\n", {}, {}, conf + ":1: rooms.rate: 'fast' is not a number"},
      {"a flag out of range", "", {"--port", "70000"}, {}, "--port 70000: rooms.port: 70000 is out of range (0 to 65535)"},
      {"an unknown key set by flag", "", {"--set", "rooms.max_peer=10"}, {},
       "--set rooms.max_peer=10: rooms.max_peer: unknown key (did you mean rooms.max_peers?)"},
      {"a malformed environment variable", "", {}, {{"KESTROVA_ROOMS_MAX_PLAYERS", "lots"}},
       "environment KESTROVA_ROOMS_MAX_PLAYERS: rooms.max_players: 'lots' is not a whole number"},
  });
}

TEST(RoomsConfig, TheExampleConfigIsGoodAndCheckSaysSoWithoutStarting) {
  const std::string example = (testing_support::SourcePath() / "docs" / "kestrova-rooms.conf.example").string();
  Ended good = RunToEnd({"--check", "--config", example});
  EXPECT_EQ(good.status, 0) << good.output;
  EXPECT_NE(good.output.find("the configuration is good"), std::string::npos) << good.output;
  EXPECT_EQ(good.output.find("listening"), std::string::npos) << good.output;
  // The same good file plus one bad override, so the failure can only come from the flag. A
  // configuration error exits with 2, while an address that cannot be used exits with 1 in the
  // tests below.
  Ended bad = RunToEnd({"--check", "--config", example, "--set", "rooms.max_players=0"});
  EXPECT_EQ(bad.status, 2) << bad.output;
}

TEST(RoomsConfig, CommentsAfterValuesStampedLinesAndOneServerPerPort) {
  TempDir dir;
  // One comment follows spaces and the other a tab; neither the blanks nor the comment may end up
  // in the value.
  std::ofstream(dir / "rooms.conf") << "# one region\nrooms.region = jp    # Japan\nrooms.max_peers = 100\t# players\n";
  ServerProcess server({"--config", (dir / "rooms.conf").string()});
  std::string first = server.process().output();
  // The text right after the value matters: "jp" directly followed by the next field shows that "#
  // Japan" was cut off.
  EXPECT_NE(first.find(" region=jp protocol="), std::string::npos) << first;
  EXPECT_NE(first.find(" max_peers=100 "), std::string::npos) << first;
  EXPECT_TRUE(std::regex_search(first, std::regex(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z kestrova-rooms listening)")))
      << first;

  // The first server is still in scope and holds its port, so the second one fails to bind and
  // RunToEnd returns.
  Ended second = RunToEnd({"--address", "127.0.0.1", "--port", std::to_string(server.port())});
  EXPECT_EQ(second.status, 1) << second.output;
  EXPECT_NE(second.output.find("cannot bind UDP 127.0.0.1:" + std::to_string(server.port())), std::string::npos)
      << second.output;
}

TEST(RoomsConfig, AnIpv6AddressIsRefusedWithTheReason) {
  // Debian 12's ENet (1.3.17) has IPv4 addresses only.
  for (auto [address, instead] : {std::pair{"::", "0.0.0.0"}, {"::1", "127.0.0.1"}, {"2001:db8::5", "0.0.0.0"}}) {
    SCOPED_TRACE(address);
    // Port 0 lets the system choose, so a port already in use cannot be the reason for the exit.
    Ended e = RunToEnd({"--address", address, "--port", "0", "--set", "rooms.metrics=false"});
    EXPECT_EQ(e.status, 1) << e.output;
    EXPECT_NE(e.output.find(std::string("kestrova-rooms: cannot listen on ") + address +
                            ": ENet 1.3 speaks IPv4 only (listen on " + instead + ")"),
              std::string::npos)
        << e.output;
    EXPECT_EQ(e.output.find("listening on"), std::string::npos) << e.output;
  }
}

TEST(RoomsConfig, SighupAppliesAChangedFileWhilePlayersStay) {
  TempDir dir;
  const auto conf = dir / "rooms.conf";
  std::ofstream(conf) << "rooms.max_listed_bytes = 512\n";
  ServerProcess server({"--config", conf.string()});
  Probe maker;
  RoomOptions o;
  o.props = {{"Note", std::string(10, 'a')}};
  // Listing the key in the lobby makes its value count against rooms.max_listed_bytes, the limit
  // this test changes.
  o.lobbyKeys = {"Note"};
  ASSERT_TRUE(IntoRoom({&maker}, server.port(), "kept", o));
  maker.c.SetRoomProperties({{"Note", std::string(100, 'b')}});
  // An accepted write raises no error to wait for, so a fixed time is given for a refusal to
  // arrive.
  PumpFor({&maker}, 0.3);
  ASSERT_TRUE(maker.errors.empty()) << "100 listed bytes fit the first limit";

  // Opening truncates the old text, and the temporary stream closes at the end of the statement,
  // so the whole file is on disk before the signal.
  std::ofstream(conf) << "rooms.max_listed_bytes = 64   # smaller\nrooms.region = eu\n";
  server.process().Signal(SIGHUP);
  // Waiting for this line keeps the next write from reaching the server while the old limit still
  // holds.
  auto reloaded = server.process().WaitFor("configuration reloaded");
  ASSERT_TRUE(reloaded) << server.process().output();
  // The two are the limit, 512 to 64, and the region, which counts as changed although it has to
  // wait for a restart.
  EXPECT_NE(reloaded->find("from " + conf.string() + ", 2 changed"), std::string::npos) << *reloaded;
  EXPECT_TRUE(server.process().WaitFor("takes effect at the next start: rooms.region"));
  maker.c.SetRoomProperties({{"Note", std::string(100, 'c')}});
  ASSERT_TRUE(PumpUntil({&maker}, [&] { return !maker.errors.empty(); }));
  EXPECT_EQ(maker.errors[0], std::make_pair(MsgId::SetRoomProps, Cause::TooLarge)) << "the new limit holds";
  EXPECT_TRUE(maker.c.inRoom());
  EXPECT_FALSE(maker.disconnected);

  // A file with a mistake is refused whole: the server keeps running on what it had.
  std::ofstream(conf) << "rooms.max_listed_bytes = 4096\nrooms.max_peer = 3\n";
  // The file's first line is valid and would raise the limit to 4096. Were it applied despite the
  // bad second line, the 100 bytes written below would pass; TooLarge shows that 64 still holds.
  server.process().Signal(SIGHUP);
  ASSERT_TRUE(server.process().WaitFor("reload refused")) << server.process().output();
  EXPECT_NE(server.process().output().find("rooms.max_peer: unknown key"), std::string::npos);
  // Without this the earlier refusal would satisfy the wait at once and be the one compared.
  maker.errors.clear();
  maker.c.SetRoomProperties({{"Note", std::string(100, 'd')}});
  ASSERT_TRUE(PumpUntil({&maker}, [&] { return !maker.errors.empty(); }));
  EXPECT_EQ(maker.errors[0].second, Cause::TooLarge);
  EXPECT_TRUE(maker.c.inRoom());
}

TEST(RoomsConfig, StatsCountsPlayersNotItselfAndSaysSinceWhen) {
  ServerProcess server;
  Probe a, b;
  ASSERT_TRUE(IntoRoom({&a, &b}, server.port(), "two"));
  std::string stats = server.Stats();
  // A peer count of 3, or a pending peer, would mean that the stats query had counted itself.
  EXPECT_NE(stats.find("rooms=1 peers=2 pending=0; since start ("), std::string::npos) << stats;
}

}  // namespace
}  // namespace rooms_test
