// Overload the operator can see: datagrams the kernel drops at the room server's socket (which the
// server's own counters never see) in its status line and log, and the receive buffer from its setting.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include "RoomsFixture.h"
#include "rooms/SocketCounters.h"
#include "rooms/StatsClient.h"

namespace {

using namespace std::chrono_literals;

// A UDP socket on 127.0.0.1, any free port.
int BoundSocket(uint16_t* port) {
  int fd = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  *port = ntohs(a.sin_port);
  return fd;
}

void Flood(uint16_t port, int datagrams) {
  int fd = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(port);
  char junk[512] = {};
  for (int i = 0; i < datagrams; ++i) sendto(fd, junk, sizeof junk, 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
  close(fd);
}

size_t Occurrences(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST(SocketCountersTest, CountWhatTheKernelDroppedAtAFullSocket) {
  uint16_t port = 0;
  int fd = BoundSocket(&port);
  size_t granted = rooms::SetReceiveBuffer(fd, 8192);
  EXPECT_GE(granted, 8192u);  // the kernel reports twice what it keeps for data
  EXPECT_LT(granted, 65536u);
  auto before = rooms::ReadSocketCounters(fd);
  ASSERT_TRUE(before.known);
  EXPECT_EQ(before.drops, 0u);
  EXPECT_EQ(before.receiveQueued, 0u);
  EXPECT_EQ(before.receiveBuffer, granted);
  Flood(port, 400);  // ~200 KB at a socket that holds a few KB
  auto after = rooms::ReadSocketCounters(fd);
  EXPECT_GT(after.drops, 300u);
  EXPECT_GT(after.receiveQueued, 0u);
  close(fd);
  EXPECT_FALSE(rooms::ReadSocketCounters(-1).known);
}

TEST(StatusFieldTest, ReadsACounterByItsWholeName) {
  const std::string line =
      "rooms=2 peers=5 packets_in=9 drops=3 (malformed=2 refused=1) socket_drops=70 connects_refused=4";
  struct Case {
    const char* name;
    std::optional<uint64_t> value;
  };
  for (const Case& c : {Case{"rooms", 2}, Case{"peers", 5}, Case{"drops", 3}, Case{"malformed", 2},
                        Case{"refused", 1}, Case{"socket_drops", 70}, Case{"connects_refused", 4},
                        Case{"kicked", std::nullopt}})
    EXPECT_EQ(rooms::StatusField(line, c.name), c.value) << c.name;
}

// The server is stopped (as if its core were taken), flooded, and let go: what the kernel dropped shows in
// the status line, and the log says so once, not once per read.
TEST(OverloadTest, SocketDropsShowInTheStatusLineAndAreLoggedOnce) {
  rooms_test::ServerProcess server({"--set", "rooms.receive_buffer=65536"});
  EXPECT_EQ(rooms::StatusField(server.Stats(), "socket_drops"), 0u);
  for (int round = 0; round < 2; ++round) {
    server.process().Signal(SIGSTOP);
    Flood(server.port(), 2000);  // 1 MB at a buffer of 64 KB
    server.process().Signal(SIGCONT);
    std::this_thread::sleep_for(100ms);
  }
  auto answer = rooms::AskStats(server.address());
  ASSERT_FALSE(answer.line.empty()) << answer.error;
  auto drops = rooms::StatusField(answer.line, "socket_drops");
  ASSERT_TRUE(drops) << answer.line;
  EXPECT_GT(*drops, 1000u) << answer.line;
  // Junk the server did read was dropped by ENet, not by the server's checks.
  EXPECT_EQ(rooms::StatusField(answer.line, "drops"), 0u) << answer.line;
  server.process().WaitFor("dropping datagrams", 3s);
  server.process().Signal(SIGTERM);
  server.process().Wait();
  while (server.process().ReadLine(1s)) {
  }
  const std::string& log = server.process().output();
  EXPECT_EQ(Occurrences(log, "the kernel is dropping datagrams"), 1u) << log;
  EXPECT_NE(log.find("socket_drops=" + std::to_string(*drops)), std::string::npos) << log;
}

// The buffer is what the setting asks, not the kernel's small default (as far as the kernel lets a process
// of this user have it: the same as a socket of our own gets).
TEST(OverloadTest, ReceiveBufferComesFromTheSetting) {
  for (int bytes : {262144, 1048576}) {
    uint16_t unused = 0;
    int own = BoundSocket(&unused);
    const size_t expected = rooms::SetReceiveBuffer(own, size_t(bytes));
    close(own);
    rooms_test::ServerProcess server({"--set", "rooms.receive_buffer=" + std::to_string(bytes)});
    testing_support::ChildProcess scrape({"/bin/sh", "-c",
                                          "curl -s http://127.0.0.1:" + std::to_string(server.metricsPort()) +
                                              "/metrics | grep '^kestrova_rooms_socket_receive_buffer_bytes '"});
    auto line = scrape.ReadLine(5s);
    ASSERT_TRUE(line);
    EXPECT_EQ(*line, "kestrova_rooms_socket_receive_buffer_bytes " + std::to_string(expected));
  }
}

}  // namespace
