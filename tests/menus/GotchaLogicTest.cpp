// The lottery's odds and rolls on a fresh progress record in a data folder of its own.
#include <gtest/gtest.h>

#include <numeric>

#include "MenuFixture.h"
#include "frame/Rand.h"
#include "menus/GotchaLogic.h"
#include "persistence/EJSaveData.h"
#include "platform/Log.h"
#include "progression/SaveData.h"

namespace {

using Pool = std::array<int32_t, GotchaLogic::kTypes>;

class GotchaLogicTest : public MenuFixture {
 protected:
  static int Level(RunnerType t) { return EJSaveData::GetInt(SaveData::RunnerKey(t), 0); }
  static void SetLevel(RunnerType t, int level) { EJSaveData::SetInt(SaveData::RunnerKey(t), level); }
  static int64_t Total(const Pool& p) { return std::accumulate(p.begin(), p.end(), int64_t(0)); }
};

TEST_F(GotchaLogicTest, TablesAreCompletedOnceAndGiveThePublishedOdds) {
  EXPECT_FALSE(GotchaLogic::initialized);
  EXPECT_FLOAT_EQ(GotchaLogic::GetOdds(0), 7.25f);
  EXPECT_FLOAT_EQ(GotchaLogic::GetOdds(11), 7.25f);
  EXPECT_FLOAT_EQ(GotchaLogic::GetOdds(12), 4.0f);
  EXPECT_FLOAT_EQ(GotchaLogic::GetOdds(15), 1.5f);
  EXPECT_FLOAT_EQ(GotchaLogic::GetOdds(17), 1.0f);
  EXPECT_TRUE(GotchaLogic::initialized);
  double sumC = 0, sumP = 0;
  for (int i = 0; i < 18; ++i) {
    sumC += GotchaLogic::rateC[size_t(i)];
    sumP += GotchaLogic::rateP[size_t(i)];
  }
  EXPECT_NEAR(sumC, 0.18006, 1e-12) << "the regular table has no zeros and stays as stored";
  EXPECT_NEAR(sumP, 1.0, 1e-12);
  // A second completion changes nothing.
  GotchaLogic::rateP[0] = 0;
  GotchaLogic::Initialize();
  EXPECT_EQ(GotchaLogic::rateP[0], 0);
}

TEST_F(GotchaLogicTest, ATableAlreadyOverOneHundredPercentFillsItsZerosWithOneEighteenth) {
  GotchaLogic::rateP = {0.5, 0.6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  GotchaLogic::Initialize();
  EXPECT_TRUE(Log::Contains("Over 100% 1.1"));
  EXPECT_DOUBLE_EQ(GotchaLogic::rateP[2], 1.0 / 18.0);
  EXPECT_DOUBLE_EQ(GotchaLogic::rateP[0], 0.5);
}

TEST_F(GotchaLogicTest, TheFirstTwoRegularRollsAreWizardThenGuyle) {
  EXPECT_EQ(GotchaLogic::RollGotcha(false), RunnerType::Wizard);
  EXPECT_EQ(Level(RunnerType::Wizard), 1);
  EXPECT_EQ(EJSaveData::GetInt(SaveKey::gotchaC, 0), 1);
  EXPECT_EQ(EJSaveData::GetInt(SaveKey::gotchaLast, 0), 1);
  EXPECT_EQ(GotchaLogic::RollGotcha(false), RunnerType::Guyle);
  EXPECT_EQ(Level(RunnerType::Guyle), 2);
  EXPECT_EQ(EJSaveData::GetInt(SaveKey::gotchaC, 0), 2);
  EXPECT_EQ(EJSaveData::GetString(SaveKey::gotchaCHistory, ""), "0,1,0");
  EXPECT_EQ(EJSaveData::GetInt(SaveKey::gotchaLast, 0), 0);
  // Recorded on disk at once: a restart reads the same.
  EJSaveData::Reset();
  EXPECT_EQ(EJSaveData::GetInt(SaveKey::gotchaC, 0), 2);
  EXPECT_EQ(Level(RunnerType::Guyle), 2);
  // One analytics event per roll, "1" for types above 9.
  ASSERT_EQ(events.sent.size(), 2u);
  EXPECT_EQ(events.sent[0].first, "GotchaC0");
  EXPECT_EQ(events.sent[0].second, (Analytics::Params{{"Runner", "RunnerWizard"}}));
}

TEST_F(GotchaLogicTest, TheThirdRegularRollDrawsFromTheWorkedPool) {
  GotchaLogic::RollGotcha(false);
  GotchaLogic::RollGotcha(false);
  const Pool pool = GotchaLogic::BuildPool(false);
  const Pool expected = {0, 44040, 24117, 23068, 22020, 20971, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(pool, expected);
  EXPECT_EQ(Total(pool), 134216);
  // The draw walks the pool with the shared generator: the same seed gives the same runner.
  Rand::sThis.seed = 12345;
  Rand probe(12345);
  int r = probe.i(0, 134216 - 1);
  RunnerType want = RunnerType::Guyle;
  for (int i = 0; i < 18; ++i) {
    if (pool[size_t(i)] <= 0) continue;
    r -= pool[size_t(i)];
    if (r < 0) {
      want = RunnerType(i);
      break;
    }
  }
  EXPECT_EQ(GotchaLogic::RollGotcha(false), want);
  EXPECT_EQ(EJSaveData::GetInt(SaveKey::gotchaC, 0), 3);
}

TEST_F(GotchaLogicTest, RangesWidenWithTheRollCounters) {
  struct Case {
    bool premium;
    int rolls, lower, upper;
  } cases[] = {
      {false, 2, 0, 5},   {false, 15, 0, 5},   {false, 16, 0, 6},  {false, 96, 0, 11}, {false, 500, 0, 11},
      {true, 0, 6, 14},   {true, 3, 6, 14},    {true, 4, 5, 15},   {true, 12, 3, 17},  {true, 24, 0, 17},
      {true, 100, 0, 17},
  };
  for (const Case& c : cases) {
    auto r = GotchaLogic::NewRange(c.premium, c.rolls);
    EXPECT_EQ(r.lower, c.lower) << c.premium << " " << c.rolls;
    EXPECT_EQ(r.upper, c.upper) << c.premium << " " << c.rolls;
  }
  // Types 12 to 17 are never new from a regular roll, however many were made.
  EJSaveData::SetInt(SaveKey::gotchaC, 1000);
  const Pool pool = GotchaLogic::BuildPool(false);
  for (int i = 12; i < 18; ++i) EXPECT_EQ(pool[size_t(i)], 0) << i;
}

TEST_F(GotchaLogicTest, TheFirstPremiumRollGivesANewRunnerFromGiantToParoB) {
  SetLevel(RunnerType::Samrai, 4);  // owned: no weight, even though it is in the range
  const Pool pool = GotchaLogic::BuildPool(true);
  for (int i = 0; i < 18; ++i) {
    int32_t want = 0;
    if (i >= 6 && i <= 11 && i != int(RunnerType::Samrai)) want = 76021;  // 0.0725 × 2^20
    if (i == 12) want = 41943;
    if (i == 13) want = 31457;
    if (i == 14) want = 20971;
    EXPECT_EQ(pool[size_t(i)], want) << i;
  }
  const RunnerType got = GotchaLogic::RollGotcha(true);
  EXPECT_GE(int(got), 6);
  EXPECT_LE(int(got), 14);
  EXPECT_NE(got, RunnerType::Samrai);
  EXPECT_EQ(Level(got), 1);
  EXPECT_EQ(EJSaveData::GetInt(SaveKey::gotchaP, 0), 1);
  EXPECT_EQ(EJSaveData::GetString(SaveKey::gotchaPHistory, ""), " ," + std::to_string(int(got)));
}

TEST_F(GotchaLogicTest, APremiumRollOfAnOwnedRunnerAddsTwoLevels) {
  // Every type owned at level 1 and the first premium roll made: only owned runners can come.
  for (int i = 0; i < 18; ++i) SetLevel(RunnerType(i), 1);
  EJSaveData::SetInt(SaveKey::gotchaP, 1);
  const RunnerType got = GotchaLogic::RollGotcha(true);
  EXPECT_EQ(Level(got), 3);
  EXPECT_EQ(events.sent.back().first, int(got) > 9 ? "GotchaP1" : "GotchaP0");
  // ResultSave on its own: level 1 to 3, a new one to 1.
  SetLevel(RunnerType::Santa, 1);
  GotchaLogic::ResultSave(true, RunnerType::Santa);
  EXPECT_EQ(Level(RunnerType::Santa), 3);
  SetLevel(RunnerType::Duct, 0);
  GotchaLogic::ResultSave(true, RunnerType::Duct);
  EXPECT_EQ(Level(RunnerType::Duct), 1);
  EXPECT_EQ(events.sent.back().second, (Analytics::Params{{"Runner", "RunnerDuct"}}));
}

TEST_F(GotchaLogicTest, OwnedWeightsFillTheRestOnlyWithMoreThanTwo) {
  // Three owned and eligible (Guyle, Wizard, Rau), the last result elsewhere.
  EJSaveData::SetInt(SaveKey::gotchaC, 2);
  EJSaveData::SetInt(SaveKey::gotchaLast, 17);
  SetLevel(RunnerType::Wizard, 1);
  SetLevel(RunnerType::Rau, 1);
  Pool pool = GotchaLogic::BuildPool(false);
  // New ones 3..5 keep their rates; owned ones share 1 − (0.022 + 0.021 + 0.02) in proportion.
  EXPECT_EQ(pool[3], 23068);
  const int64_t owned = int64_t(pool[0]) + pool[1] + pool[2];
  EXPECT_NEAR(double(owned), (1 - 0.063) * 1048576.0, 3.0);
  EXPECT_GT(pool[0], pool[2]) << "in proportion to 0.03 + 0.5 × rate";
  // Two owned: unscaled.
  SetLevel(RunnerType::Rau, 0);
  pool = GotchaLogic::BuildPool(false);
  EXPECT_EQ(pool[0], int32_t((0.03 + 0.5 * 0.025) * 1048576.0));
  EXPECT_EQ(pool[1], 44040);
  EXPECT_EQ(pool[2], 24117);
}

TEST_F(GotchaLogicTest, AnEmptyPoolLogsAndGivesGuyle) {
  // The first premium roll with every type of its range owned: nothing can be drawn.
  for (int i = 6; i <= 14; ++i) SetLevel(RunnerType(i), 1);
  EXPECT_EQ(Total(GotchaLogic::BuildPool(true)), 0);
  EXPECT_EQ(GotchaLogic::RollGotcha(true), RunnerType::Guyle);
  EXPECT_TRUE(Log::Contains("Gotcha PickOne() error"));
  EXPECT_EQ(Level(RunnerType::Guyle), 3) << "recorded like any result: an owned Guyle gains two";
}

}  // namespace
