#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <thread>

#include "StoreFixture.h"
#include "persistence/Crypt.h"
#include "persistence/EJSaveData.h"
#include "support/ChildProcess.h"

namespace fs = std::filesystem;
using namespace save_test;
using testing_support::ChildProcess;

namespace {

std::string PadFor(int n) { return std::string(size_t(n * 37 % 700), char('a' + n % 26)); }

// A child killed at any moment of a save leaves a file that loads and holds the last record it reported
// saved, or the one after it (written but not yet reported).
TEST(SaveCrash, KilledWhileSavingLeavesTheOldOrTheNewRecord) {
  testing_support::TempDir data;
  WriteBytes(data / "prefs.json", std::string("{\"id\":\"") + kDeviceId + "\"}");
  fs::path file = data / "Kestrova.Kestrova.data.json";
  Crypt::SetKey16(kDeviceKey);
  std::mt19937 rng(20240611);
  std::uniform_int_distribution<int> delayUs(0, 4000);
  int lastSeen = 0;
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    ChildProcess child({SAVE_CRASH_CHILD},
                       {{"KESTROVA_DATA_DIR", data.path().string()}, {"KESTROVA_LOG_QUIET", "1"}});
    ASSERT_TRUE(child.WaitFor("saved", std::chrono::seconds(10))) << child.output();
    std::this_thread::sleep_for(std::chrono::microseconds(delayUs(rng)));
    child.Signal(SIGKILL);
    child.Wait();
    // The last save the child saw finish.
    while (child.ReadLine(std::chrono::milliseconds(200))) {
    }
    int reported = 0;
    for (size_t at = 0; (at = child.output().find("saved ", at)) != std::string::npos; at += 6)
      reported = std::max(reported, std::stoi(child.output().substr(at + 6)));
    ASSERT_GE(reported, 1);
    SaveDictionary loaded;
    ASSERT_NO_THROW(loaded = EJSaveData::SaveDataBase::ParseFile(ReadBytes(file)));
    ASSERT_TRUE(loaded.Find("n") && loaded.Find("pad"));
    int n = std::stoi(*loaded.Find("n"));
    EXPECT_TRUE(n == reported || n == reported + 1) << "file holds " << n << ", child reported " << reported;
    EXPECT_EQ(*loaded.Find("pad"), PadFor(n)) << "a record mixed from two saves";
    lastSeen = n;
  }
  EXPECT_GT(lastSeen, 0);
  EXPECT_FALSE(fs::exists(file.string() + ".unreadable")) << "some restart found the file unreadable";
  // Each restart cleans up what the killed writes left.
  ChildProcess last({SAVE_CRASH_CHILD},
                    {{"KESTROVA_DATA_DIR", data.path().string()}, {"KESTROVA_LOG_QUIET", "1"}});
  ASSERT_TRUE(last.WaitFor("saved"));
  last.Signal(SIGSTOP);
  int temporaries = 0;
  for (auto& e : fs::directory_iterator(data.path()))
    temporaries += e.path().filename().string().find(".tmp") != std::string::npos;
  EXPECT_LE(temporaries, 1) << "only the write in progress may have a temporary file";
  last.Signal(SIGKILL);
}

// A program saves at its end explicitly, while its libraries are still whole. A save left to the exit
// handlers ran after OpenSSL's own cleanup when the first cipher use came after the store was made, and
// crashed inside the cipher; so the store registers nothing at exit, and an end without the explicit save
// simply keeps the last saved record.
TEST(SaveExit, TheFinalSaveIsExplicitAndTheExitClean) {
  struct Case {
    const char* mode;
    const char* n;  // what the file holds afterwards
  };
  for (const Case& c : {Case{"explicit", "2"}, Case{"none", "1"}}) {
    SCOPED_TRACE(c.mode);
    testing_support::TempDir data;
    WriteBytes(data / "prefs.json", std::string("{\"id\":\"") + kDeviceId + "\"}");
    Crypt::SetKey16(kDeviceKey);
    ChildProcess child({SAVE_EXIT_CHILD, c.mode},
                       {{"KESTROVA_DATA_DIR", data.path().string()}, {"KESTROVA_LOG_QUIET", "1"}});
    EXPECT_EQ(child.Wait(std::chrono::seconds(10)), 0) << child.output();
    SaveDictionary loaded;
    ASSERT_NO_THROW(loaded = EJSaveData::SaveDataBase::ParseFile(ReadBytes(data / "Kestrova.Kestrova.data.json")));
    ASSERT_TRUE(loaded.Find("n"));
    EXPECT_EQ(*loaded.Find("n"), c.n);
  }
}

}  // namespace
