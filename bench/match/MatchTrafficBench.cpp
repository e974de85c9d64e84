// kestrova-match-bench: the traffic of a real race. Starts kestrova-rooms on 127.0.0.1 and N headless game
// processes that race on the fixture map, and reports each client's bytes per second up and down from the
// start signal to the end of its race, as its own room client counted them (ENet headers and resends
// included, and each datagram's IPv4 and UDP headers). Usage:
//   kestrova-match-bench [--players N] [--runs R] [--maps A,B,...] [--stream-rate HZ]
// (the fixture race map by default; --maps Stage01SMB,... races on the stages; the game's stream rate by
// default)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "match/MatchProcesses.h"
#include "match/NetworkManager.h"
#include "rooms/RoomsFixture.h"

int main(int argc, char** argv) {
  setenv("KESTROVA_BIN_DIR", KESTROVA_BUILD_ROOT, 0);
  setenv("KESTROVA_SOURCE_DIR", KESTROVA_SOURCE_ROOT, 0);
  setenv("KESTROVA_CONFIG", "/nonexistent", 0);
  int players = 4, runs = 1;
  std::string maps = "RaceTrial";
  std::string streamRate = std::to_string(int(NetworkManager::kStreamRateHz));
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--players" && i + 1 < argc) {
      players = std::clamp(std::atoi(argv[++i]), 1, 4);
    } else if (a == "--maps" && i + 1 < argc) {
      maps = argv[++i];
    } else if (a == "--stream-rate" && i + 1 < argc) {
      streamRate = std::to_string(std::clamp(std::atoi(argv[++i]), 1, 60));
    } else if (a == "--runs" && i + 1 < argc) {
      runs = std::max(1, std::atoi(argv[++i]));
    } else {
      std::fprintf(stderr, "usage: kestrova-match-bench [--players N] [--runs R] [--maps A,B,...] [--stream-rate HZ]\n");
      return 2;
    }
  }
  std::printf("streams at %s Hz\n", streamRate.c_str());
  double worstUp = 0;
  for (int run = 0; run < runs; ++run) {
    rooms_test::ServerProcess server;
    match_test::FixtureAssets assets;
    std::vector<std::unique_ptr<match_test::GameProcess>> games;
    for (int i = 0; i < players; ++i) {
      games.push_back(std::make_unique<match_test::GameProcess>(
          server.address(), assets, std::map<std::string, std::string>{{"MATCH_MATCHING_SEC", "3"}, {"MATCH_RACE_MAPS", maps}, {"MATCH_STREAM_RATE", streamRate}}));
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    if (!match_test::FinishAll(games, 400)) {
      std::fprintf(stderr, "kestrova-match-bench: a race did not end\n");
      return 1;
    }
    for (size_t i = 0; i < games.size(); ++i) {
      unsigned long long up = 0, down = 0, datagramsUp = 0, datagramsDown = 0;
      double sec = 0;
      bool found = false;
      for (const auto& l : games[i]->lines())
        if (std::sscanf(l.c_str(), "traffic up %llu down %llu bytes in %lf s, datagrams up %llu down %llu", &up, &down,
                        &sec, &datagramsUp, &datagramsDown) == 5)
          found = true;
      if (!found || sec <= 0 || games[i]->Finish(0) != 0) {
        std::fprintf(stderr, "kestrova-match-bench: device %zu reported no race:\n%s", i + 1, games[i]->output().c_str());
        return 1;
      }
      // On the wire each datagram also carries its IPv4 and UDP headers.
      constexpr double kIpUdpHeaders = 28;
      const double upRate = (double(up) + kIpUdpHeaders * double(datagramsUp)) / sec;
      const double downRate = (double(down) + kIpUdpHeaders * double(datagramsDown)) / sec;
      worstUp = std::max(worstUp, upRate);
      std::printf("run %d device %zu (place %d): up %.0f B/s in %.1f datagrams/s, down %.0f B/s in %.1f datagrams/s "
                  "(IP and UDP headers included) over %.1f s of race\n",
                  run + 1, i + 1, games[i]->place(), upRate, double(datagramsUp) / sec, downRate,
                  double(datagramsDown) / sec, sec);
    }
  }
  std::printf("worst up %.0f B/s per player, IP and UDP headers included (goal: at most 1024)\n", worstUp);
  return 0;
}
