// The rules a race or battle map keeps for the match flows, on small drawn maps.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "MapFixture.h"
#include "MapRules.h"
#include "MapSource.h"

namespace stage_test {
namespace {

using Rows = std::vector<std::string>;  // drawn top row first, in the map sources' characters

// Draw turns characters into chip numbers by the map tool's own legend, so these drawings mean the
// same as the map sources.
class MapRules : public MapTestBase {
 protected:
  Map* Draw(const Rows& rows) {
    std::vector<std::vector<int>> chips;
    for (const std::string& row : rows) {
      std::vector<int> line;
      // Looked up with at, so a character that the legend lacks stops the test instead of becoming
      // an empty cell.
      for (char ch : row) line.push_back(maptool::DefaultLegend().at(ch));
      chips.push_back(line);
    }
    return Build(chips);
  }
  // Puts all problems into one text, so that a case can look for its own sentence whatever else is
  // reported with it.
  static std::string Joined(const std::vector<std::string>& problems) {
    std::string all;
    for (const auto& p : problems) all += p + "\n";
    return all;
  }
};

// 40 columns, 8 rows: the starting grid on three rows of ground, the goal area on one.
Rows RaceMap() {
  Rows r(8, std::string(40, '.'));
  // Drawn row 7 is y 0. The ground is three rows high up to column 27 and one row high from column
  // 28, the column of the finish line.
  for (int y : {5, 6, 7})
    for (int x = 0; x < 40; ++x) r[size_t(y)][size_t(x)] = (y == 7 || x < 28) ? '#' : '.';
  return r;
}

// 34 columns, 10 rows: two rows of ground and a line of 24 coins high up.
Rows BattleMap() {
  Rows r(10, std::string(34, '.'));
  for (int x = 0; x < 34; ++x) r[8][size_t(x)] = r[9][size_t(x)] = '#';
  // Exactly the 24 coins that the rules ask for, so taking away a single one makes the map unfit.
  for (int x = 0; x < 24; ++x) r[0][size_t(x)] = 'o';
  return r;
}

TEST_F(MapRules, EachBrokenRuleIsNamedAndAFitMapHasNone) {
  struct Case {
    const char* what;
    Game::Mode mode;
    std::function<Rows()> rows;
    const char* expect;  // empty: fit to play
  };
  const Case cases[] = {
      {"a fit race map", Game::Mode::Race, RaceMap, ""},
      {"a crate on the grid", Game::Mode::Race,
       [] {
         Rows r = RaceMap();
         r[4][5] = 'C';  // cell (5, 3), where the first grid place (88, 48) stands
         return r;
       },
       "the starting grid place (88, 48) stands in the solid chip at cell (5, 3)"},
      {"a pit under the grid", Game::Mode::Race,
       [] {
         Rows r = RaceMap();
         // Clears columns 0 to 2 through all three ground rows, so the place at x 16, in column 1,
         // has nothing beneath it at any depth.
         for (int y : {5, 6, 7}) r[size_t(y)].replace(0, 3, "...");
         return r;
       },
       "the starting grid place (16, 60) has no ground below it"},
      {"a wall where the finishers line up", Game::Mode::Race,
       [] {
         Rows r = RaceMap();
         // The goal place is at x 576, and 576 / 16 is column 36.
         for (int y : {3, 4, 5}) r[size_t(y)][36] = 'B';  // rows 4 to 2 of column 36
         return r;
       },
       "the goal place (576, 70) stands in the solid chip"},
      {"no ground to the finish line", Game::Mode::Race,
       [] {
         Rows r = RaceMap();
         for (int y : {5, 6, 7}) r[size_t(y)].replace(27, 13, std::string(13, '.'));
         return r;
       },
       "no ground reaches the finish line at column 28"},
      {"a race too short for the screen", Game::Mode::Race,
       [] {
         Rows r = RaceMap();
         // Cutting the rows to 24 columns also removes the goal area, so other problems may be
         // listed too; the case asks only for the one about the width.
         for (auto& row : r) row.resize(24);
         return r;
       },
       "a race map needs at least 32 columns"},
      {"a fit battle map", Game::Mode::Battle, BattleMap, ""},
      {"a loop narrower than the battle window", Game::Mode::Battle,
       [] {
         Rows r = BattleMap();
         // The coins fill columns 0 to 23 and survive the cut, so their number stays sufficient
         // and the width is what fails.
         for (auto& row : r) row.resize(30);
         return r;
       },
       "the loop is 30 columns; the battle window needs 33"},
      {"a step where the loop joins", Game::Mode::TeamBattle,
       [] {
         Rows r = BattleMap();
         // Drawn row 7 of 10 is y 2, one above the two rows of ground, so the last column is 3
         // high where it meets the first, which is 2 high.
         r[7][33] = '#';
         return r;
       },
       "the loop has a seam: the ground is 3 rows high in the last column and 2 in the first"},
      {"a platform where a team waits", Game::Mode::Battle,
       [] {
         Rows r = BattleMap();
         r[2][13] = 'B';  // cell (13, 7): the blue team's fourth place (216, 108)
         return r;
       },
       "the team battle place (216, 108) stands in the solid chip at cell (13, 7)"},
      {"too few coins to fight over", Game::Mode::Battle,
       [] {
         Rows r = BattleMap();
         r[0][0] = '.';
         return r;
       },
       "a battle map needs at least 24 coins, this one has 23"},
  };
  for (const Case& c : cases) {
    Map* map = Draw(c.rows());
    const auto problems = maptool::CheckRules(*map, int(c.mode));
    // A fit map must give no problem at all, while a broken one has to name the expected problem
    // among those found.
    if (std::string(c.expect).empty())
      EXPECT_TRUE(problems.empty()) << c.what << ":\n" << Joined(problems);
    else
      EXPECT_NE(Joined(problems).find(c.expect), std::string::npos) << c.what << ":\n" << Joined(problems);
    // Each case's map is destroyed before the next is drawn, so maps don't pile up in the world.
    engine::World::Destroy(map->gameObject());
  }
}

TEST_F(MapRules, TheStartingGridsAreTheMatchFlowsPlaces) {
  const auto race = maptool::StartSlots(int(Game::Mode::Race));
  // An assertion that ends the test, because the lines below index into the list.
  ASSERT_EQ(race.size(), 4u);
  EXPECT_EQ(race[0], Vector2(88, 48));
  EXPECT_EQ(race[3], Vector2(16, 60));
  const auto battle = maptool::StartSlots(int(Game::Mode::Battle));
  ASSERT_EQ(battle.size(), 5u);
  EXPECT_EQ(battle[1], Vector2(64, 44));
  EXPECT_EQ(battle[4], Vector2(88, 60));
  const auto team = maptool::StartSlots(int(Game::Mode::TeamBattle));
  ASSERT_EQ(team.size(), 20u);
  EXPECT_EQ(team[9], Vector2(140, 92));       // the tenth waiting place
  // The last two entries are a red and a blue place, so the teams' places are interleaved after
  // the ten waiting ones, not listed one team after the other.
  EXPECT_EQ(team[18], Vector2(32, 132));      // the fifth red place
  EXPECT_EQ(team[19], Vector2(224, 132));     // the fifth blue place
}

TEST_F(MapRules, TheStageListsSayWhichRulesAMapKeeps) {
  EXPECT_EQ(maptool::ModeOfMapName("Stage05VG"), int(Game::Mode::Race));
  EXPECT_EQ(maptool::ModeOfMapName("Battle03Mappy"), int(Game::Mode::Battle));
  EXPECT_EQ(maptool::ModeOfMapName("StageTuto"), int(Game::Mode::Tutorial));
  // A name that is in none of the stage lists gives -1, which is not a mode, so a sketch isn't
  // held to the rules of one by mistake.
  EXPECT_EQ(maptool::ModeOfMapName("Sketch"), -1);
}

}  // namespace
}  // namespace stage_test
