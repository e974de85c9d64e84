#pragma once
// Races between real processes: a kestrova-rooms child and headless game children
// (`kestrova --headless --autoplay --scene PlayScene --rooms ...`), each one device with its own data folder,
// playing on the fixture race maps. Parses what each device reports.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/ChildProcess.h"
#include "support/TempDir.h"

namespace match_test {

// The build's assets with the fixture race maps beside the stages (the game loads "Maps/<name>").
class FixtureAssets {
 public:
  FixtureAssets();
  const std::filesystem::path& path() const { return dir_.path(); }

 private:
  testing_support::TempDir dir_;
};

struct Shown {
  std::string text;
  double playSec = 0, server = 0, wall = 0;
};

// One device.
class GameProcess {
 public:
  // settings: KESTROVA_* environment overrides (e.g. {"MATCH_MATCHING_SEC", "3"}).
  GameProcess(const std::string& roomsAddress, const FixtureAssets& assets,
              std::map<std::string, std::string> settings = {}, std::vector<std::string> extraArgs = {},
              const std::string& scene = "PlayScene");
  testing_support::ChildProcess& process() { return *child_; }
  const std::filesystem::path& dataDir() const { return data_.path(); }

  // Reads what is there (never blocks for long); true once the process has ended.
  bool Pump();
  // Pumps until a line containing text has been read, or the time is up.
  bool WaitForLine(const std::string& text, double seconds);
  // Pumps until the process ends; its exit status.
  std::optional<int> Finish(double seconds);

  const std::vector<std::string>& lines() const { return lines_; }
  std::vector<Shown> shown() const;
  std::optional<Shown> FirstShown(const std::string& text) const;
  // From the last line "PlayScene place P time T (F frames) actor A result R" (BattleScene: then
  // " coins C room A:C,...").
  int place() const;
  int actor() const;
  std::vector<int> result() const;
  // A battle's own final coins, and the master's coin copies by actor as this device last saw them.
  int coins() const;
  std::map<int, int> roomCoins() const;
  // A team battle's own team (1 red, 2 blue) and the totals [red, blue] as this device last saw them.
  int team() const;
  std::vector<int> teamCoin() const;
  std::string report() const;
  std::string output() const;

  // The saved value of a key (kestrova-save dump of this device's data folder), or nullopt.
  std::optional<std::string> Saved(const std::string& key) const;

 private:
  testing_support::TempDir data_;
  std::unique_ptr<testing_support::ChildProcess> child_;
  std::vector<std::string> lines_;
  std::optional<int> status_;
};

// "actor:coins,..." (the report's coin copies) by actor.
std::map<int, int> ParseCoinCopies(const std::string& text);

using Games = std::vector<std::unique_ptr<GameProcess>>;

// Every device until all have ended; false when one did not in time.
bool FinishAll(Games& games, double seconds);
// What every device printed, each under a "--- device N" line.
std::string Outputs(const Games& games);

}  // namespace match_test
