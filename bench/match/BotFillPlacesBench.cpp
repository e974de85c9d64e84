// kestrova-botfill-bench: how the room's bots race against a better player. Each race is one headless game
// process alone on its own kestrova-rooms (bot fill on) on 127.0.0.1, so the three empty seats go to bots;
// the process's runner is the autoplay, the bots' steering without their delay and slips. Prints every race's
// result and the spread of the autoplay's places over all of them.
// Usage: kestrova-botfill-bench [--races N] [--parallel P] [--maps A,B,...]
// (20 races, 4 at a time, on the fixture race map by default)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "match/MatchProcesses.h"
#include "rooms/RoomsFixture.h"

int main(int argc, char** argv) {
  setenv("KESTROVA_BIN_DIR", KESTROVA_BUILD_ROOT, 0);
  setenv("KESTROVA_SOURCE_DIR", KESTROVA_SOURCE_ROOT, 0);
  setenv("KESTROVA_CONFIG", "/nonexistent", 0);
  int races = 20, parallel = 4;
  std::string maps = "RaceTrial";
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--races" && i + 1 < argc) {
      races = std::max(1, std::atoi(argv[++i]));
    } else if (a == "--parallel" && i + 1 < argc) {
      parallel = std::clamp(std::atoi(argv[++i]), 1, 8);
    } else if (a == "--maps" && i + 1 < argc) {
      maps = argv[++i];
    } else {
      std::fprintf(stderr, "usage: kestrova-botfill-bench [--races N] [--parallel P] [--maps A,B,...]\n");
      return 2;
    }
  }
  match_test::FixtureAssets assets;
  int placeCount[5] = {};  // by the autoplay's place; [0]: no place
  int botsFinished = 0, done = 0;
  for (int first = 0; first < races; first += parallel) {
    const int n = std::min(parallel, races - first);
    std::vector<std::unique_ptr<rooms_test::ServerProcess>> servers;
    std::vector<std::unique_ptr<match_test::GameProcess>> games;
    for (int i = 0; i < n; ++i) {
      servers.push_back(std::make_unique<rooms_test::ServerProcess>(std::vector<std::string>{"--set", "rooms.bot_fill=1"}));
      games.push_back(std::make_unique<match_test::GameProcess>(
          servers.back()->address(), assets,
          std::map<std::string, std::string>{{"MATCH_MATCHING_SEC", "1"}, {"MATCH_RACE_MAPS", maps}}));
    }
    if (!match_test::FinishAll(games, 400)) {
      std::fprintf(stderr, "kestrova-botfill-bench: a race did not end\n");
      return 1;
    }
    for (int i = 0; i < n; ++i) {
      auto& g = *games[size_t(i)];
      const std::vector<int> result = g.result();
      if (g.Finish(0) != 0 || result.size() != 4) {
        std::fprintf(stderr, "kestrova-botfill-bench: race %d reported no result:\n%s", first + i + 1, g.output().c_str());
        return 1;
      }
      std::string line;
      for (int a : result) {
        line += (line.empty() ? "" : ",") + std::to_string(a);
        botsFinished += a > 100;
      }
      const int place = std::clamp(g.place(), 0, 4);
      ++placeCount[place];
      ++done;
      std::printf("race %2d: result %s, the autoplay placed %d (time %s)\n", first + i + 1, line.c_str(), g.place(),
                  [&] {
                    const std::string r = g.report();
                    const size_t at = r.find(" time ");
                    return at == std::string::npos ? std::string("?") : r.substr(at + 6, r.find(' ', at + 6) - at - 6);
                  }().c_str());
    }
  }
  std::printf("the autoplay's places over %d races: 1st %d, 2nd %d, 3rd %d, 4th %d, none %d; bots finished %d of %d\n",
              done, placeCount[1], placeCount[2], placeCount[3], placeCount[4], placeCount[0], botsFinished, 3 * done);
  return 0;
}
