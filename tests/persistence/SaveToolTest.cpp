/*
 * Runs the save tool as a separate process against the fixture's folder and checks its exit status
 * and output. The game's own store writes the files first, so the tool is held to what the game
 * stores. Status 0 means the save was read, 1 that it does not load, and 2 a wrong command line.
 * Folder snapshots before and after show that the tool only reads.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>

#include "StoreFixture.h"
#include "persistence/EJSaveData.h"
#include "support/ChildProcess.h"

namespace fs = std::filesystem;
using namespace save_test;
using testing_support::ChildProcess;

namespace {

struct ToolRun {
  int status;
  std::string output;
};

class SaveTool : public StoreTest {
 protected:
  ToolRun Tool(std::vector<std::string> args) {
    args.insert(args.begin(), SAVE_TOOL);
    ChildProcess child(args, {{"KESTROVA_DATA_DIR", dir.path().string()}});
    // Output is read to its end before waiting, since a child stuck on a full pipe would never
    // exit. The lines are not needed here because output() returns the whole text.
    while (child.ReadLine()) {
    }
    auto status = child.Wait();
    // -1 stands for a child that gave no exit status, so it matches none of the expected values.
    return {status.value_or(-1), child.output()};
  }
  // Every file of the folder with its bytes: the tool must leave all of them as they were.
  std::map<std::string, std::string> Folder() {
    // Comparing two of these maps shows added and removed files as well as changed bytes.
    std::map<std::string, std::string> files;
    for (auto& e : fs::directory_iterator(dir.path())) files[e.path().filename().string()] = ReadBytes(e.path());
    return files;
  }
};

TEST_F(SaveTool, DumpPrintsTheStoredJson) {
  EJSaveData::SetString("name", "Ann \"A\"");
  EJSaveData::SetInt("finish", 3);
  ASSERT_TRUE(EJSaveData::Save());
  std::string json = EJSaveData::GetJson();
  auto before = Folder();
  ToolRun plain = Tool({"dump"});  // the data folder's own save and preferences
  EXPECT_EQ(plain.status, 0) << plain.output;
  EXPECT_EQ(plain.output, json + "\n");
  fs::copy_file(dir / "prefs.json", dir / "device-prefs.json");
  ToolRun given = Tool({"dump", "--save", SaveFile().string(), "--prefs", (dir / "device-prefs.json").string()});
  EXPECT_EQ(given.output, json + "\n");
  // The identifier given directly takes the place of a preference file.
  ToolRun byId = Tool({"dump", "--id", kDeviceId, "--pretty"});
  EXPECT_EQ(byId.status, 0);
  EXPECT_NE(byId.output.find("\n  \"keys\": ["), std::string::npos) << byId.output;
  // The snapshot was taken before this copy was made, so the copy has to go before the comparison.
  fs::remove(dir / "device-prefs.json");
  EXPECT_EQ(Folder(), before);
}

TEST_F(SaveTool, CheckSaysWhyAFileDoesNotLoad) {
  EJSaveData::SetInt("finish", 3);
  ASSERT_TRUE(EJSaveData::Save());
  ToolRun ok = Tool({"check"});
  EXPECT_EQ(ok.status, 0);
  EXPECT_NE(ok.output.find("ok: "), std::string::npos);
  EXPECT_NE(ok.output.find("1 keys"), std::string::npos) << ok.output;

  // The cases run in order and their damage adds up: "no id" empties the preferences for good,
  // which is why the later cases pass --id.
  struct Case {
    const char* name;
    std::function<void()> damage;
    std::vector<std::string> args;
    const char* reason;
  } cases[] = {
      {"other device", [] {}, {"check", "--id", "ffffffffffffffffffffffffffffffff"}, "JSON"},
      {"no id", [this] { WritePrefs(""); }, {"check"}, "no device identifier"},
      {"damaged", [this] { WriteBytes(SaveFile(), "\xEF\xBB\xBF@@@@\n"); }, {"check", "--id", kDeviceId}, "Base64"},
      {"missing", [this] { fs::remove(SaveFile()); }, {"check", "--id", kDeviceId}, "cannot read the file"},
  };
  for (const auto& c : cases) {
    c.damage();
    // Taken after the damage, so that only changes by the tool count.
    auto before = Folder();
    for (const char* command : {"check", "dump"}) {
      auto args = c.args;
      // Puts each command in front of the same options, since both must refuse the file for the
      // same reason.
      args[0] = command;
      ToolRun run = Tool(args);
      EXPECT_EQ(run.status, 1) << c.name << " " << command << ": " << run.output;
      EXPECT_NE(run.output.find("cannot load"), std::string::npos) << run.output;
      EXPECT_NE(run.output.find(c.reason), std::string::npos) << c.name << ": " << run.output;
    }
    EXPECT_EQ(Folder(), before) << c.name << ": the tool changed a file";
  }
}

// The pair the game kept when the preference store did not load: the tool finds the kept preference file
// beside the kept save, and reads the identifier out of it even though it does not parse.
TEST_F(SaveTool, ReadsTheKeptPairOfASaveAndItsDamagedPreferences) {
  EJSaveData::SetInt("finish", 4);
  ASSERT_TRUE(EJSaveData::Save());
  std::string json = EJSaveData::GetJson();
  Restart();
  WriteBytes(dir / "prefs.json", "{\"id\": \"" + std::string(kDeviceId) + "\", \"volume\": ");  // cut short
  // This access makes the game set the pair aside.
  EXPECT_FALSE(EJSaveData::ContainsKey("finish"));
  fs::path kept = SaveFile().string() + ".unreadable";
  ASSERT_TRUE(fs::exists(kept.string() + ".prefs.json"));
  ToolRun run = Tool({"dump", "--save", kept.string()});
  EXPECT_EQ(run.status, 0) << run.output;
  // Searched for and not compared, because the output also carries a remark about the damaged
  // preferences.
  EXPECT_NE(run.output.find(json + "\n"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("damaged"), std::string::npos) << run.output;

  // Nested without end, the save is refused with a reason and the tool does not crash.
  WriteBytes(SaveFile(), MakeFile("{\"keys\":" + std::string(100000, '[') + ",\"values\":[]}"));
  ToolRun deep = Tool({"check", "--id", kDeviceId});
  EXPECT_EQ(deep.status, 1) << deep.output;
  EXPECT_NE(deep.output.find("nests deeper"), std::string::npos) << deep.output;
}

TEST_F(SaveTool, BadArgumentsAreAUsageError) {
  // In order: no command, an unknown command, an option without its value, an unknown option, and
  // two sources for the identifier at once.
  for (auto args : std::vector<std::vector<std::string>>{
           {}, {"erase"}, {"dump", "--save"}, {"check", "--bogus"}, {"dump", "--id", "x", "--prefs", "y"}}) {
    ToolRun run = Tool(args);
    EXPECT_EQ(run.status, 2) << run.output;
    EXPECT_NE(run.output.find("usage:"), std::string::npos);
  }
}

}  // namespace
