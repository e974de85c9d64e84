/*
 * Runs the game as headless child processes and turns what they print into values that tests can
 * compare. A GameProcess starts its child in the constructor, and Pump is the one place that moves
 * child output into lines_ and records the exit status in status_. WaitForLine, Finish and
 * FinishAll are polling loops around Pump, so the parsed getters see only what those loops have
 * already read. The race getters all search the line chosen by report(), while shown() scans every
 * stored line and Saved() runs a separate dump tool on the same data folder.
 */
#include "match/MatchProcesses.h"

#include <chrono>
#include <cstdio>
#include <sstream>
#include <thread>

namespace match_test {

namespace fs = std::filesystem;
using testing_support::BinaryPath;
using testing_support::ChildProcess;
using testing_support::SourcePath;

FixtureAssets::FixtureAssets() {
  const fs::path built = BinaryPath("kestrova").parent_path().parent_path().parent_path() / "assets";
  // Everything but Maps is linked whole. Maps has to be a real directory, because a link to it
  // would put the fixture maps into the build's own assets.
  for (const auto& e : fs::directory_iterator(built))
    if (e.path().filename() != "Maps") fs::create_directory_symlink(e.path(), dir_ / e.path().filename());
  fs::create_directory(dir_ / "Maps");
  for (const auto& e : fs::directory_iterator(built / "Maps")) fs::create_symlink(e.path(), dir_ / "Maps" / e.path().filename());
  // create_symlink throws when the name exists, so a fixture map must not share its file name with
  // a map of the build.
  for (const auto& e : fs::directory_iterator(SourcePath() / "tests" / "match" / "fixtures"))
    if (e.path().extension() == ".tmx") fs::create_symlink(e.path(), dir_ / "Maps" / e.path().filename());
}

GameProcess::GameProcess(const std::string& roomsAddress, const FixtureAssets& assets,
                         std::map<std::string, std::string> settings, std::vector<std::string> extraArgs,
                         const std::string& scene) {
  std::map<std::string, std::string> env{{"KESTROVA_LOG_QUIET", "1"},
                                         {"KESTROVA_CONFIG", "/nonexistent"},
                                         {"XDG_DATA_HOME", data_.path().string()},
                                         {"KESTROVA_ASSET_DIR", assets.path().string()},
                                         {"KESTROVA_MATCH_RACE_MAPS", "RaceTrial"}};
  // Applied after the defaults, so a setting can replace one: MATCH_RACE_MAPS overrides the
  // RaceTrial entry above.
  for (auto& [k, v] : settings) env["KESTROVA_" + k] = v;
  std::vector<std::string> argv{BinaryPath("kestrova").string(), "--headless", "--autoplay", "--scene", scene,
                                "--rooms", roomsAddress};
  argv.insert(argv.end(), extraArgs.begin(), extraArgs.end());
  child_ = std::make_unique<ChildProcess>(argv, env);
}

bool GameProcess::Pump() {
  // A wait under 2 ms would end before the pipe is even polled.
  while (auto line = child_->ReadLine(std::chrono::milliseconds(3))) lines_.push_back(*line);
  // Once the status is known the child is not waited for again, so further calls after the end are
  // harmless and still return true.
  if (status_) return true;
  if (!child_->running()) {
    while (auto line = child_->ReadLine(std::chrono::milliseconds(20))) lines_.push_back(*line);
    // The second drain above comes first because the child can print between the last empty read
    // and its exit; the final report would otherwise be lost.
    status_ = child_->Wait(std::chrono::seconds(1));
    return true;
  }
  return false;
}

bool GameProcess::WaitForLine(const std::string& text, double seconds) {
  auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  // Starts at the first stored line, so text that was read before this call also matches.
  size_t seen = 0;
  for (;;) {
    const bool ended = Pump();
    for (; seen < lines_.size(); ++seen)
      if (lines_[seen].find(text) != std::string::npos) return true;
    // Checked after the search, so lines read in the last pump count even when the process has
    // ended.
    if (ended || std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

std::optional<int> GameProcess::Finish(double seconds) {
  auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  // Pumps before looking at the clock, so Finish(0) still collects the status of a child that has
  // already ended.
  while (!Pump()) {
    if (std::chrono::steady_clock::now() >= until) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return status_;
}

std::string Outputs(const Games& games) {
  std::string all;
  for (size_t i = 0; i < games.size(); ++i) all += "--- device " + std::to_string(i + 1) + "\n" + games[i]->output();
  return all;
}

bool FinishAll(Games& games, double seconds) {
  auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  for (;;) {
    bool all = true;
    // Pump stands left of && so that it runs for every device. The other way round, one running
    // device would stop the reading of those after it.
    for (auto& g : games) all = g->Pump() && all;
    if (all) return true;
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

std::vector<Shown> GameProcess::shown() const {
  std::vector<Shown> out;
  for (const auto& l : lines_) {
    if (l.rfind("show \"", 0) != 0) continue;
    Shown s;
    // The text starts at 6, after the five characters of "show " and the quote. For show "GO" the
    // closing quote is found at 8, which gives two characters.
    size_t end = l.find('"', 6);
    if (end == std::string::npos) continue;
    s.text = l.substr(6, end - 6);
    if (std::sscanf(l.c_str() + end + 1, " playSec %lf server %lf wall %lf", &s.playSec, &s.server, &s.wall) == 3)
      out.push_back(s);
  }
  return out;
}

std::optional<Shown> GameProcess::FirstShown(const std::string& text) const {
  for (const auto& s : shown())
    if (s.text == text) return s;
  return std::nullopt;
}

std::string GameProcess::report() const {
  // Searched from the end, so the latest report wins.
  for (auto it = lines_.rbegin(); it != lines_.rend(); ++it)
    if (it->rfind("PlayScene ", 0) == 0 || it->rfind("BattleScene ", 0) == 0 || it->rfind("TeamBattleScene ", 0) == 0)
      return *it;
  return {};
}

int GameProcess::place() const {
  int p = 0;
  // Without a report nothing is assigned and the place stays 0.
  std::sscanf(report().c_str(), "%*s place %d", &p);
  return p;
}

int GameProcess::actor() const {
  const std::string r = report();
  size_t at = r.find(" actor ");
  return at == std::string::npos ? 0 : std::atoi(r.c_str() + at + 7);
}

std::vector<int> GameProcess::result() const {
  const std::string r = report();
  size_t at = r.find(" result ");
  std::vector<int> out;
  if (at == std::string::npos) return out;
  // A battle's list ends at " coins ", a race's at the end of the line: " result 2,1,0,0 coins 35"
  // gives 2,1,0,0.
  const size_t end = r.find(" coins ", at);
  std::stringstream in(r.substr(at + 8, end == std::string::npos ? std::string::npos : end - at - 8));
  for (std::string v; std::getline(in, v, ',');) out.push_back(std::atoi(v.c_str()));
  return out;
}

int GameProcess::coins() const {
  const std::string r = report();
  size_t at = r.find(" coins ");
  // -1 means no coins were reported, as 0 is a real count.
  return at == std::string::npos ? -1 : std::atoi(r.c_str() + at + 7);
}

std::map<int, int> GameProcess::roomCoins() const {
  const std::string r = report();
  size_t at = r.find(" room ");
  if (at == std::string::npos) return {};
  return ParseCoinCopies(r.substr(at + 6, r.find(' ', at + 6) - at - 6));
}

std::map<int, int> ParseCoinCopies(const std::string& text) {
  std::map<int, int> out;
  std::stringstream in(text);
  for (std::string v; std::getline(in, v, ',');) {
    int actor = 0, coins = 0;
    // "1:35,102:20" gives 35 for actor 1 and 20 for actor 102. Pieces of another form are skipped,
    // and a repeated actor keeps its last count.
    if (std::sscanf(v.c_str(), "%d:%d", &actor, &coins) == 2) out[actor] = coins;
  }
  return out;
}

int GameProcess::team() const {
  const std::string r = report();
  // The closing space keeps this from matching " teamcoin ".
  size_t at = r.find(" team ");
  return at == std::string::npos ? -1 : std::atoi(r.c_str() + at + 6);
}

std::vector<int> GameProcess::teamCoin() const {
  const std::string r = report();
  size_t at = r.find(" teamcoin ");
  std::vector<int> out;
  if (at == std::string::npos) return out;
  std::stringstream in(r.substr(at + 10));
  for (std::string v; std::getline(in, v, ',');) out.push_back(std::atoi(v.c_str()));
  return out;
}

std::string GameProcess::output() const {
  std::string all;
  for (const auto& l : lines_) all += l + "\n";
  return all;
}

std::optional<std::string> GameProcess::Saved(const std::string& key) const {
  ChildProcess dump({BinaryPath("kestrova-save").string(), "dump"},
                    {{"XDG_DATA_HOME", data_.path().string()}, {"KESTROVA_CONFIG", "/nonexistent"}});
  std::string json;
  while (auto line = dump.ReadLine(std::chrono::seconds(10))) json += *line;
  if (dump.Wait(std::chrono::seconds(10)).value_or(-1) != 0) return std::nullopt;
  // {"keys":[...],"values":[...]}: the values are strings, in the order of the keys.
  auto list = [&](const std::string& name) {
    std::vector<std::string> out;
    size_t at = json.find("\"" + name + "\":[");
    if (at == std::string::npos) return out;
    // Steps over the name, its two quotes, the colon and the bracket: 8 characters for "keys":[.
    at += name.size() + 4;
    while (at < json.size() && json[at] != ']') {
      if (json[at] == '"') {
        size_t end = json.find('"', at + 1);
        out.push_back(json.substr(at + 1, end - at - 1));
        at = end + 1;
      } else {
        ++at;
      }
    }
    return out;
  };
  auto keys = list("keys"), values = list("values");
  for (size_t i = 0; i < keys.size() && i < values.size(); ++i)
    if (keys[i] == key) return values[i];
  return std::nullopt;
}

}  // namespace match_test
