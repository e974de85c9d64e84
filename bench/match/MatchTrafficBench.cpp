// kestrova-match-bench: the traffic of a real match. Starts kestrova-rooms on 127.0.0.1 and N headless game
// processes that play one match, and reports each client's bytes per second up and down from the start
// signal to the end of its match, as its own room client counted them (ENet headers and resends included,
// and each datagram's IPv4 and UDP headers). Usage:
//   kestrova-match-bench [--scene PlayScene|BattleScene|TeamBattleScene] [--players N] [--runs R]
//                        [--maps A,B,...] [--sec S] [--stream-rate HZ]
// A race (four players) on the fixture race map by default, --maps Stage01SMB,... on the stages; a battle
// (five players) or a team battle (ten) on the battle maps, for their full length unless --sec shortens it;
// the game's stream rate for the mode by default.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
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
  int players = 0, runs = 1, sec = 0;
  std::string maps, scene = "PlayScene";
  std::string streamRate;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--players" && i + 1 < argc) {
      players = std::atoi(argv[++i]);
    } else if (a == "--scene" && i + 1 < argc) {
      scene = argv[++i];
    } else if (a == "--sec" && i + 1 < argc) {
      sec = std::max(10, std::atoi(argv[++i]));
    } else if (a == "--maps" && i + 1 < argc) {
      maps = argv[++i];
    } else if (a == "--stream-rate" && i + 1 < argc) {
      streamRate = std::to_string(std::clamp(std::atoi(argv[++i]), 1, 60));
    } else if (a == "--runs" && i + 1 < argc) {
      runs = std::max(1, std::atoi(argv[++i]));
    } else {
      std::fprintf(stderr,
                   "usage: kestrova-match-bench [--scene PlayScene|BattleScene|TeamBattleScene] [--players N] "
                   "[--runs R] [--maps A,B,...] [--sec S] [--stream-rate HZ]\n");
      return 2;
    }
  }
  // Each scene's room size, its map list and its length setting.
  int roomSize = 4;
  std::map<std::string, std::string> settings{{"MATCH_MATCHING_SEC", "3"}};
  if (scene == "PlayScene") {
    if (streamRate.empty()) streamRate = std::to_string(int(NetworkManager::kStreamRateHz));
    settings["MATCH_STREAM_RATE"] = streamRate;
    settings["MATCH_RACE_MAPS"] = maps.empty() ? "RaceTrial" : maps;
  } else if (scene == "BattleScene" || scene == "TeamBattleScene") {
    const bool team = scene == "TeamBattleScene";
    roomSize = team ? 10 : 5;
    if (streamRate.empty())
      streamRate = std::to_string(int(team ? NetworkManager::kTeamBattleStreamRateHz : NetworkManager::kBattleStreamRateHz));
    settings[team ? "MATCH_TEAM_BATTLE_STREAM_RATE" : "MATCH_BATTLE_STREAM_RATE"] = streamRate;
    if (!maps.empty()) settings["MATCH_BATTLE_MAPS"] = maps;
    if (sec > 0) settings[team ? "MATCH_TEAM_BATTLE_SEC" : "MATCH_BATTLE_SEC"] = std::to_string(sec);
  } else {
    std::fprintf(stderr, "kestrova-match-bench: no match scene %s\n", scene.c_str());
    return 2;
  }
  players = players > 0 ? std::clamp(players, 1, roomSize) : roomSize;
  // A battle starts at three players: the others join a running battle, as late joiners do.
  std::printf("%s, %d players%s, streams at %s Hz\n", scene.c_str(), players,
              sec > 0 ? (", " + std::to_string(sec) + " s").c_str() : "", streamRate.c_str());
  double worstUp = 0, worstDown = 0;
  for (int run = 0; run < runs; ++run) {
    rooms_test::ServerProcess server;
    match_test::FixtureAssets assets;
    std::vector<std::unique_ptr<match_test::GameProcess>> games;
    for (int i = 0; i < players; ++i) {
      games.push_back(std::make_unique<match_test::GameProcess>(server.address(), assets, settings,
                                                                std::vector<std::string>{}, scene));
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    if (!match_test::FinishAll(games, 900)) {
      std::fprintf(stderr, "kestrova-match-bench: a match did not end\n");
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
        std::fprintf(stderr, "kestrova-match-bench: device %zu reported no match:\n%s", i + 1, games[i]->output().c_str());
        return 1;
      }
      // On the wire each datagram also carries its IPv4 and UDP headers.
      constexpr double kIpUdpHeaders = 28;
      const double upRate = (double(up) + kIpUdpHeaders * double(datagramsUp)) / sec;
      const double downRate = (double(down) + kIpUdpHeaders * double(datagramsDown)) / sec;
      worstUp = std::max(worstUp, upRate);
      worstDown = std::max(worstDown, downRate);
      std::printf("run %d device %zu (place %d%s): up %.0f B/s in %.1f datagrams/s, down %.0f B/s in %.1f "
                  "datagrams/s (IP and UDP headers included) over %.1f s of play\n",
                  run + 1, i + 1, games[i]->place(),
                  games[i]->coins() >= 0 ? (", " + std::to_string(games[i]->coins()) + " coins").c_str() : "", upRate,
                  double(datagramsUp) / sec, downRate, double(datagramsDown) / sec, sec);
    }
  }
  std::printf("worst up %.0f B/s per player, IP and UDP headers included (goal: at most 1024); worst down %.0f B/s\n",
              worstUp, worstDown);
  return 0;
}
