/*
 * Checks the progress record as it lands in the save store: the values a first start writes, the
 * coin balance with its limits and stored form, and the booking of a finished match. Tests drive
 * SaveData, then read raw entries through EJSaveData, often after a Restart so that the answer
 * comes from disk. A match is faked by filling static fields of Game, which SaveOnGameFinished
 * consumes, so Finish has to run before each booking.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "StoreFixture.h"
#include "frame/Game.h"
#include "persistence/EJSaveData.h"
#include "platform/Analytics.h"
#include "platform/Settings.h"
#include "progression/SaveData.h"

namespace fs = std::filesystem;
using namespace save_test;

namespace {

class Recorder : public Analytics::Service {
 public:
  struct Event {
    std::string name;
    Analytics::Params params;
  };
  std::vector<Event> events;
  void CustomEvent(std::string_view name, const Analytics::Params& params) override {
    events.push_back({std::string(name), params});
  }
};

class ProgressRecord : public StoreTest {
 protected:
  Recorder recorder;
  void SetUp() override {
    StoreTest::SetUp();
    Analytics::SetService(&recorder);
  }
  // The match state the result screen leaves behind.
  void Finish(Game::Mode mode, RunnerType runner, int rank, int coins) {
    Game::mode = mode;
    Game::runnerType = runner;
    Game::resultRank = rank;
    Game::coin = coins;
    // A non-zero key marks a match still to be booked. Booking sets it back to 0, so another call
    // without a new Finish does nothing.
    Game::oneGameKey = 12345;
  }
};

TEST_F(ProgressRecord, FreshRecordIsWrittenInOrderWithItsFile) {
  SaveData::Init();
  EXPECT_TRUE(fs::exists(SaveFile()));
  EXPECT_EQ(SaveData::GetCoin(), 6502);
  // Keys come back in storing order, so this list pins order as well as content: 13 general
  // entries, 18 runners, then the coin entry, 32 in all.
  std::vector<std::string> expected = {"version", "review",  "play",    "finish",         "place1",
                                       "place2",  "place3",  "place4",  "GotchaP",        "GotchaC",
                                       "GotchaPHistory", "GotchaCHistory", "GotchaLast"};
  for (const char* name : {"Guyle", "Wizard", "Rau", "Felix", "Pinch", "Pop", "Giant", "Samrai", "Beat", "Lupin2",
                           "Mirabel", "Penguin", "Zibbo", "Santa", "ParoB", "Duct", "Skmiq", "Brawzo"})
    expected.push_back(std::string("Runner") + name);
  expected.push_back("pdbq");
  EXPECT_EQ(EJSaveData::Keys(), expected);
  EXPECT_EQ(EJSaveData::GetString("version", ""), "1");
  EXPECT_EQ(EJSaveData::GetString("GotchaPHistory", ""), " ");
  EXPECT_EQ(EJSaveData::GetString("GotchaCHistory", ""), "0");
  EXPECT_EQ(EJSaveData::GetInt("GotchaLast", 18), -1);
  EXPECT_EQ(EJSaveData::GetInt("RunnerGuyle", 0), 1);
  // Starts at 1 to leave out Guyle, the one runner stored as 1. The default "absent" tells a
  // missing entry from a stored 0.
  for (int t = 1; t < int(RunnerType::Total); ++t)
    EXPECT_EQ(EJSaveData::GetString(SaveData::RunnerKey(RunnerType(t)), "absent"), "0") << t;
  // What the file holds is the whole record, as a restart sees it.
  std::string json = EJSaveData::GetJson();
  Restart();
  EXPECT_EQ(EJSaveData::GetJson(), json);
  EXPECT_EQ(SaveData::GetCoin(), 6502);
}

TEST_F(ProgressRecord, InitLeavesAnExistingRecordAlone) {
  SaveData::Init();
  SaveData::SetCoinSave(10);
  EJSaveData::SetInt("RunnerGuyle", 7);
  SaveData::Init();
  EXPECT_EQ(SaveData::GetCoin(), 10);
  EXPECT_EQ(EJSaveData::GetInt("RunnerGuyle", 0), 7);
}

// The balance stays within 0 to 99999: 99500 + 700 = 100200 gives 99999, and 100 - 300 = -200
// gives 0. In the last case the low 32 bits are all zero, so narrowing before the limit is applied
// would give 0 instead of 99999.
TEST_F(ProgressRecord, CoinsAreClampedAndSavedAtOnce) {
  struct Case {
    int64_t start, set;
    bool add;
    int32_t expect;
  } cases[] = {{0, -5, false, 0},       {0, 150000, false, 99999}, {99500, 700, true, 99999},
               {100, -300, true, 0},    {0, 99999, false, 99999},  {1234, 66, true, 1300},
               {0, int64_t(1) << 40, false, 99999}};
  for (const auto& c : cases) {
    SaveData::SetCoinSave(c.start);
    if (c.add)
      SaveData::AddCoinSave(c.set);
    else
      SaveData::SetCoinSave(c.set);
    EXPECT_EQ(SaveData::GetCoin(), c.expect) << c.start << (c.add ? " + " : " set ") << c.set;
    Restart();  // already on disk
    EXPECT_EQ(SaveData::GetCoin(), c.expect);
  }
}

TEST_F(ProgressRecord, CoinsAreStoredScrambled) {
  SaveData::SetCoinSave(6502);
  int64_t stored = EJSaveData::GetInt("pdbq", 0);
  EXPECT_NE(stored, 6502);
  // With the constants 17 and 52361, seen again below, this is 110534 + 52361 = 162895.
  EXPECT_EQ(stored, 6502LL * SaveData::CoinMultiplier() + SaveData::CoinAddend());
  // The constants are settings; a record written with other constants reads with them.
  Settings::Override("save.coin_multiplier", "3");
  Settings::Override("save.coin_addend", "7");
  SaveData::SetCoinSave(10);
  EXPECT_EQ(EJSaveData::GetString("pdbq", ""), "37");
  EXPECT_EQ(SaveData::GetCoin(), 10);
  // A pair that would overflow 32 bits is refused as a whole.
  Settings::Override("save.coin_multiplier", "30000");
  // 99999 * 30000 is about 3.0 billion, above the 32-bit maximum of 2147483647. The addend 7 is
  // still set, yet reads as 52361, because the constants are replaced as a pair.
  EXPECT_EQ(SaveData::CoinMultiplier(), 17);
  EXPECT_EQ(SaveData::CoinAddend(), 52361);
}

// Reading takes off the addend, divides by the multiplier and limits the result. With 17 and
// 52361, a + 16 still gives 0, a + 17 gives 1, and a + 88 drops the remainder and gives 5.
// INT32_MIN less the addend does not fit 32 bits, so reading must not rely on a 32-bit
// subtraction.
TEST_F(ProgressRecord, StoredValuesOutsideTheRangeRead0To99999) {
  const int32_t a = SaveData::CoinAddend(), m = SaveData::CoinMultiplier();
  EXPECT_EQ(SaveData::GetCoin(), 0);  // no "pdbq" at all
  struct Case {
    int32_t stored, coins;
  } cases[] = {{a - 1, 0}, {0, 0}, {INT32_MIN, 0}, {-1, 0}, {a, 0}, {a + m - 1, 0}, {a + m, 1},
               {a + 5 * m + 3, 5}, {INT32_MAX, 99999}};
  for (const auto& c : cases) {
    EJSaveData::SetInt("pdbq", c.stored);
    EXPECT_EQ(SaveData::GetCoin(), c.coins) << c.stored;
  }
  EJSaveData::SetString("pdbq", "junk");
  EXPECT_EQ(SaveData::GetCoin(), 0);
}

TEST_F(ProgressRecord, FinishedMatchIsBookedOnce) {
  SaveData::Init();
  Finish(Game::Mode::Race, RunnerType::Pop, 2, 300);
  SaveData::SaveOnGameFinished();
  // The match's coins are already 0 by now, so a second booking would show in the finish count
  // below rather than in the balance.
  SaveData::SaveOnGameFinished();
  EXPECT_EQ(Game::oneGameKey, 0);
  EXPECT_EQ(Game::coin, 0);
  EXPECT_EQ(SaveData::GetCoin(), 6802);
  // Booked and on disk.
  Restart();
  EXPECT_EQ(EJSaveData::GetInt("finish", 0), 1);
  EXPECT_EQ(EJSaveData::GetInt("place2", 0), 1);
  EXPECT_EQ(EJSaveData::GetInt("place1", 0), 0);
  EXPECT_EQ(SaveData::GetCoin(), 6802);
}

TEST_F(ProgressRecord, PlacesBeyondFourGetTheirOwnKey) {
  SaveData::Init();
  Finish(Game::Mode::Battle, RunnerType::Guyle, 5, 0);
  SaveData::SaveOnGameFinished();
  // A first start makes place1 to place4 only, so this entry comes into being with its first
  // count.
  EXPECT_EQ(EJSaveData::GetString("place5", ""), "1");
  Finish(Game::Mode::Race, RunnerType::Guyle, 99, 0);  // a race lost on time
  SaveData::SaveOnGameFinished();
  EXPECT_EQ(EJSaveData::GetInt("place99", 0), 1);
  EXPECT_EQ(EJSaveData::GetInt("finish", 0), 2);
}

// The digit ending the event name follows the runner: Lupin2 gives 0 and Mirabel, the next runner
// in the record, gives 1. Rank 2 and the tutorial send nothing.
TEST_F(ProgressRecord, WinnersSendOneAnalyticsEvent) {
  struct Case {
    Game::Mode mode;
    RunnerType runner;
    int rank;
    const char* event;  // nullptr: none
    const char* runnerName;
  } cases[] = {
      {Game::Mode::TeamBattle, RunnerType::Mirabel, 1, "Winner TeamB1", "Mirabel"},
      {Game::Mode::TeamBattle, RunnerType::Lupin2, 1, "Winner TeamB0", "Lupin2"},
      {Game::Mode::Race, RunnerType::Guyle, 1, "Winner Race0", "Guyle"},
      {Game::Mode::Race, RunnerType::Brawzo, 1, "Winner Race1", "Brawzo"},
      {Game::Mode::Battle, RunnerType::Beat, 1, "Winner Battle0", "Beat"},
      {Game::Mode::Battle, RunnerType::Penguin, 1, "Winner Battle1", "Penguin"},
      {Game::Mode::TeamBattle, RunnerType::Mirabel, 2, nullptr, nullptr},
      {Game::Mode::Tutorial, RunnerType::Guyle, 1, nullptr, nullptr},
  };
  SaveData::Init();
  for (const auto& c : cases) {
    recorder.events.clear();
    Finish(c.mode, c.runner, c.rank, 0);
    SaveData::SaveOnGameFinished();
    SaveData::SaveOnGameFinished();
    if (!c.event) {
      EXPECT_TRUE(recorder.events.empty()) << int(c.mode) << " rank " << c.rank;
      continue;
    }
    ASSERT_EQ(recorder.events.size(), 1u) << c.event;
    EXPECT_EQ(recorder.events[0].name, c.event);
    EXPECT_EQ(recorder.events[0].params, (Analytics::Params{{"runner", c.runnerName}}));
  }
}

TEST_F(ProgressRecord, DefaultAnalyticsAppendsJsonLinesInTheDataFolder) {
  Analytics::SetService(nullptr);
  SaveData::Init();
  Finish(Game::Mode::Race, RunnerType::Santa, 1, 0);
  SaveData::SaveOnGameFinished();
  Analytics::CustomEvent("ConnectionFail", {{"cause", "Timeout \"x\""}, {"b", "2"}});
  EXPECT_EQ(fs::path(Analytics::DefaultLogPath()).parent_path(), dir.path());
  std::istringstream lines(ReadBytes(Analytics::DefaultLogPath()));
  std::vector<nlohmann::ordered_json> events;
  for (std::string line; std::getline(lines, line);) events.push_back(nlohmann::ordered_json::parse(line));
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0]["event"], "Winner Race1");
  EXPECT_EQ(events[0]["params"], nlohmann::ordered_json({{"runner", "Santa"}}));
  EXPECT_EQ(events[1]["event"], "ConnectionFail");
  // Parameters keep the caller's order, "cause" before "b", where a sorted map would swap them.
  // Quotes inside a value are escaped, so the line stays valid JSON.
  EXPECT_EQ(events[1]["params"].dump(), "{\"cause\":\"Timeout \\\"x\\\"\",\"b\":\"2\"}");
  EXPECT_TRUE(events[1]["time"].is_number_integer());
}

}  // namespace
