// Both servers scraped with curl while they carry load: every scrape passes promtool, and the counters
// move between scrapes taken during the load.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>

#include "BackendProcess.h"
#include "RawHttp.h"
#include "rooms/RoomsFixture.h"
#include "support/TempDir.h"

namespace {

using namespace std::chrono_literals;
using testing_support::ChildProcess;

std::string Curl(uint16_t port) {
  // With exec, curl takes the shell's place and its exit code is the one Wait returns. The -f flag
  // turns an HTTP error status into a non-zero exit, and curl's own limit of 5 seconds ends before
  // the 6 seconds ReadLine waits.
  ChildProcess curl(
      {"/bin/sh", "-c", "exec curl -s -f --max-time 5 http://127.0.0.1:" + std::to_string(port) + "/metrics"});
  // Each line gets its newline back, as Value looks for one in front of a series.
  std::string text;
  while (auto line = curl.ReadLine(6s)) text += *line + "\n";
  EXPECT_EQ(curl.Wait(), 0) << "curl of port " << port;
  return text;
}

std::string PromtoolProblems(const std::string& text) {
  testing_support::TempDir dir;
  // The temporary stream closes at the end of this statement, so the text is on disk before the
  // shell opens the file.
  std::ofstream(dir / "scrape.txt") << text;
  ChildProcess check({"/bin/sh", "-c", "promtool check metrics < " + (dir / "scrape.txt").string()});
  // Reads the checker's output to its end before asking for the exit code.
  while (check.ReadLine()) {
  }
  return check.Wait() == 0 ? "" : check.output();
}

// One series' value ("name{labels}"), -1 when the scrape lacks it.
double Value(const std::string& text, const std::string& series) {
  size_t at = text.find("\n" + series + " ");
  return at == std::string::npos ? -1 : std::stod(text.substr(at + series.size() + 2));
}

// Scrapes every `every` until `running` says the load is over; the scrapes taken meanwhile.
std::vector<std::string> ScrapeWhile(uint16_t port, const std::function<bool()>& running, const std::function<void()>& meanwhile) {
  std::vector<std::string> scrapes;
  // The loop has no timer of its own: `meanwhile` sets the pace. Since `running` is asked before a
  // scrape, the last one may finish just after the load has ended.
  while (running()) {
    scrapes.push_back(Curl(port));
    meanwhile();
  }
  return scrapes;
}

// How many consecutive pairs of scrapes saw the series grow.
int Rises(const std::vector<std::string>& scrapes, const std::string& series) {
  int n = 0;
  // A series that first appears between two scrapes counts as a rise, because Value gives -1 for a
  // missing one. Values of -1, 5, 5, 9 make 2 rises; fewer than two scrapes make none.
  for (size_t i = 1; i < scrapes.size(); ++i) n += Value(scrapes[i], series) > Value(scrapes[i - 1], series) ? 1 : 0;
  return n;
}

TEST(ScrapeE2eTest, TheRoomServersCountersMoveDuringALoadRun) {
  rooms_test::ServerProcess server;
  ASSERT_GT(server.metricsPort(), 0);
  // A player in a race room, as the game makes them, beside the load generator's rooms (no mode).
  rooms_test::Probe racer;
  net::RoomOptions race;
  // This property is what puts the room under mode="race" in the checks at the end.
  race.props = {{"Mode", int16_t(1)}};
  race.lobbyKeys = {"Mode"};
  ASSERT_TRUE(rooms_test::IntoRoom({&racer}, server.port(), "race-1", race));
  // Taken once the racer's room exists, so a later growth in CreateRoom messages comes from the
  // load generator and not from the racer.
  std::string before = Curl(server.metricsPort());
  EXPECT_EQ(PromtoolProblems(before), "");

#ifndef KESTROVA_ROOMS_BENCH
  // The skip leaves the test here, after the idle server's scrape has already been checked.
  GTEST_SKIP() << "the load generator is not built (KESTROVA_BENCH=OFF)";
#else
  ChildProcess load({KESTROVA_ROOMS_BENCH, "--server", server.address(),
                     "--rooms", "3", "--clients", "4", "--seconds", "2", "--warmup", "0.3", "--threads", "2",
                     "--no-baseline", "--settle", "0"});  // the racer is no leftover to wait for
  // Scraping starts only once the generator has printed this, so its start-up is not mistaken for
  // load.
  ASSERT_TRUE(load.WaitFor("rooms x", 10s)) << load.output();
  // The racer is pumped for 0.3 seconds between scrapes, which spaces them out and keeps the racer
  // served. It has to be in its room still when the race gauges are read below.
  auto scrapes = ScrapeWhile(server.metricsPort(), [&] { return load.running(); },
                             [&] { rooms_test::PumpFor({&racer}, 0.3); });
  while (load.ReadLine(1s)) {
  }
  EXPECT_EQ(load.Wait(), 0) << load.output();
  // Two rises need two pairs of scrapes, hence at least three scrapes.
  ASSERT_GE(scrapes.size(), 3u);
  for (const auto& s : scrapes) EXPECT_EQ(PromtoolProblems(s), "");
  for (const char* series : {R"(kestrova_rooms_messages_total{type="Stream"})", "kestrova_rooms_packets_received_total",
                             "kestrova_rooms_packets_sent_total", "kestrova_rooms_sent_bytes_total",
                             "kestrova_rooms_pass_seconds_count"})
    EXPECT_GE(Rises(scrapes, series), 2) << series << "\n" << scrapes.back();
  std::string after = Curl(server.metricsPort());
  EXPECT_GT(Value(after, R"(kestrova_rooms_messages_total{type="CreateRoom"})"),
            Value(before, R"(kestrova_rooms_messages_total{type="CreateRoom"})"));
  EXPECT_EQ(Value(after, R"(kestrova_rooms_rooms{mode="race",region="default"})"), 1) << after;
  EXPECT_EQ(Value(after, R"(kestrova_rooms_peers{mode="race",region="default"})"), 1) << after;
  // One scrape showing all three rooms is enough: the gauge is refreshed only once a second, so
  // scrapes early in the run may still show an older count.
  bool sawLoadRooms = false;
  for (const auto& s : scrapes)
    sawLoadRooms = sawLoadRooms || Value(s, R"(kestrova_rooms_rooms{mode="none",region="default"})") == 3;
  EXPECT_TRUE(sawLoadRooms) << "the load's three rooms, counted once a second";
  EXPECT_GT(Value(after, "kestrova_rooms_peer_round_trip_seconds_count"), 0);
  // This also demands that the series exists, as a missing one would read -1.
  EXPECT_EQ(Value(after, "kestrova_rooms_socket_receive_drops_total"), 0);
#endif
}

TEST(ScrapeE2eTest, TheBackendsCountersMoveDuringALoadRun) {
  using nlohmann::json;
  testing_support::TempDir dir;
  backend_test::BackendProcess server((dir / "b.db").string());
  ASSERT_TRUE(server.ok());
  const uint16_t port = uint16_t(server.port());
  std::map<std::string, std::string> key{{"X-Kestrova-Application-Key", server.appKey()}};
  EXPECT_EQ(PromtoolProblems(Curl(port)), "");

  // Four clients sign up and read themselves back for a second and a half.
  std::atomic<bool> stop{false};
  std::atomic<int> failures{0};
  std::vector<std::thread> clients;
  for (int t = 0; t < 4; ++t)
    clients.emplace_back([&, t] {
      // Thread and round make each name unique, such as "load2x0" for the first user of thread 2.
      // A repeated name would be refused and counted as a failure.
      for (int i = 0; !stop; ++i) {
        auto up = raw_http::Call(port, "POST", "/v1/users", key,
                                 json{{"userName", "load" + std::to_string(t) + "x" + std::to_string(i)},
                                      {"password", "pw"}}.dump());
        if (!up || up->status != 201) {
          ++failures;
          continue;
        }
        // The shared key map is only read by the threads; each round adds its session token to a
        // copy.
        auto headers = key;
        headers["X-Kestrova-Session-Token"] = json::parse(up->body).value("sessionToken", "");
        auto me = raw_http::Call(port, "GET", "/v1/users/me", headers);
        if (!me || me->status != 200) ++failures;
      }
    });
  auto until = std::chrono::steady_clock::now() + 1500ms;
  // The pause of 200 ms leaves room for several scrapes within the 1.5 seconds.
  auto scrapes = ScrapeWhile(port, [&] { return std::chrono::steady_clock::now() < until; },
                             [] { std::this_thread::sleep_for(200ms); });
  // The threads use this function's locals by reference and must be joined before it can return,
  // so this comes ahead of the first ASSERT after their start. A client finishes the round it is
  // in before it sees the flag.
  stop = true;
  for (auto& c : clients) c.join();
  EXPECT_EQ(failures, 0);
  ASSERT_GE(scrapes.size(), 3u);
  for (const auto& s : scrapes) EXPECT_EQ(PromtoolProblems(s), "");
  // Reading /v1/users/me is counted under /v1/users/{id}, so that is the route to look for.
  for (const char* series : {R"(kestrova_backend_requests_total{route="/v1/users",method="POST",status="201"})",
                             R"(kestrova_backend_requests_total{route="/v1/users/{id}",method="GET",status="200"})",
                             R"(kestrova_backend_request_seconds_count{route="/v1/users"})",
                             R"(kestrova_backend_store_seconds_count{op="write"})",
                             R"(kestrova_backend_store_seconds_count{op="read"})"})
    EXPECT_GE(Rises(scrapes, series), 2) << series << "\n" << scrapes.back();
  // An error shows under its code.
  auto refused = raw_http::Call(port, "GET", "/v1/time");
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 401);
  // Exactly 1, for the call above without an application key: the clients had no failures, and the
  // scrapes, which send no key either, are not refused.
  EXPECT_EQ(Value(Curl(port), R"(kestrova_backend_errors_total{code="E401001"})"), 1);
}

}  // namespace
