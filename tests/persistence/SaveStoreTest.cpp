/*
 * Pins down the save store from its text rules to its file: key order, number and list conversion,
 * the exact bytes on disk, and the fate of files that do not load. Entries become compact JSON,
 * zero-padded cipher text, then Base64 between a BOM and a newline. The first access after a
 * Restart loads the file, so tests put files in place before they touch the store. The key comes
 * from the device identifier in the preferences, which ties a save to its preference file.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "StoreFixture.h"
#include "persistence/Crypt.h"
#include "persistence/EJSaveData.h"
#include "persistence/SaveJson.h"
#include "platform/Log.h"
#include "platform/Prefs.h"

namespace fs = std::filesystem;
using namespace save_test;

namespace {

using Store = EJSaveData;

// The plain text in the file on disk, padding zeros cut off.
std::string PlainOnDisk(const fs::path& file) {
  // The cut cannot hit stored text, because JSON writes a zero byte as an escape. Without padding,
  // find returns npos and the whole text is kept.
  std::string plain = DecryptFile(ReadBytes(file));
  return plain.substr(0, plain.find('\0'));
}

// Adds nothing to the fixture; it gives these tests a suite name of their own.
class SaveStore : public StoreTest {};

TEST_F(SaveStore, ReadingWithoutAFileCreatesNone) {
  // This read loads the store but must leave the folder alone. Save then writes a file even though
  // there are no entries.
  EXPECT_EQ(Store::GetInt("finish", 0), 0);
  EXPECT_FALSE(fs::exists(SaveFile()));
  ASSERT_TRUE(Store::Save());
  EXPECT_TRUE(fs::exists(SaveFile()));
}

TEST_F(SaveStore, EmptyStoreFileBytes) {
  ASSERT_TRUE(Store::Save());
  std::string bytes = ReadBytes(SaveFile());
  std::string plain = DecryptFile(bytes);
  // 23 bytes of JSON, padded with 9 zeros to two blocks.
  EXPECT_EQ(plain, std::string("{\"keys\":[],\"values\":[]}") + std::string(9, '\0'));
  EXPECT_EQ(Store::GetJson(), "{\"keys\":[],\"values\":[]}");
  // The 3 is the BOM and the 1 the closing newline. Base64 turns each started group of 3 bytes
  // into 4 characters, so 32 bytes make 11 groups.
  EXPECT_EQ(bytes.size(), 3u + 44u + 1u);  // 32 bytes of cipher text are 44 Base64 characters
}

// The 23 bytes of the empty store, 3 for "k" in quotes and 6 for "vvvv" in quotes make 32, exactly
// two blocks. A padding scheme that adds a block to full input would give 48 bytes of cipher text,
// 64 Base64 characters and a file of 68 bytes; zero padding adds nothing and stays at 48.
TEST_F(SaveStore, WholeBlockPlainTextGetsNoPaddingBlock) {
  Store::SetString("k", "vvvv");
  ASSERT_EQ(Store::GetJson().size(), 32u);
  ASSERT_TRUE(Store::Save());
  std::string bytes = ReadBytes(SaveFile());
  EXPECT_EQ(bytes.size(), 48u);
  EXPECT_EQ(DecryptFile(bytes), "{\"keys\":[\"k\"],\"values\":[\"vvvv\"]}");
}

TEST_F(SaveStore, PlainTextIsCompactKeysThenValuesInStoringOrder) {
  Store::SetFloat("version", 1);
  Store::SetString("name", "ABC");
  Store::SetInt("version", 1);  // an existing key keeps its place
  EXPECT_EQ(Store::GetJson(), "{\"keys\":[\"version\",\"name\"],\"values\":[\"1\",\"ABC\"]}");
  ASSERT_TRUE(Store::Save());
  EXPECT_EQ(PlainOnDisk(SaveFile()), Store::GetJson());
}

TEST_F(SaveStore, LoadAndSaveKeepKeyOrderAndBytes) {
  // Written by hand in an order no sorted map would keep.
  std::string plain = "{\"keys\":[\"zeta\",\"alpha\",\"mid\",\"Alpha\"],\"values\":[\"1\",\"two\",\"3.5\",\"\"]}";
  WriteBytes(SaveFile(), MakeFile(plain));
  EXPECT_EQ(Store::Keys(), (std::vector<std::string>{"zeta", "alpha", "mid", "Alpha"}));
  EXPECT_EQ(Store::GetJson(), plain);
  std::string before = ReadBytes(SaveFile());
  ASSERT_TRUE(Store::Save());
  // Equal bytes also mean that encryption has no random part: the same entries under the same key
  // give the same file.
  EXPECT_EQ(ReadBytes(SaveFile()), before);
  // A removed key goes; a new one is added at the end and survives a restart there.
  Store::Remove("alpha");
  Store::SetInt("new", 7);
  ASSERT_TRUE(Store::Save());
  Restart();
  EXPECT_EQ(Store::Keys(), (std::vector<std::string>{"zeta", "mid", "Alpha", "new"}));
}

TEST_F(SaveStore, TextIsEscapedAndComesBackExactly) {
  // The spaces after \x01 and \x82 matter to the compiler: a hex escape takes in every hex digit
  // that follows, so \x82 directly before "end" would swallow the e.
  std::string tricky = "quote\" back\\slash\nline\ttab\x01 \xE3\x81\x82 end";
  Store::SetString("name", tricky);
  std::string json = Store::GetJson();
  EXPECT_NE(json.find("quote\\\" back\\\\slash\\nline\\ttab\\u0001"), std::string::npos) << json;
  ASSERT_TRUE(Store::Save());
  Restart();
  EXPECT_EQ(Store::GetString("name", ""), tricky);
}

// The whole text has to be a 32-bit number, with surrounding spaces and a leading plus allowed.
// 2147483647 fits, 2147483648 is one too many and reads as 0, and "12abc" is not cut down to 12.
// The caller's default serves a missing key only.
TEST_F(SaveStore, IntegerRules) {
  EXPECT_EQ(Store::GetInt("x", 5), 5);  // absent: the default
  Store::SetInt("x", -1);
  EXPECT_EQ(Store::GetString("x", ""), "-1");
  EXPECT_EQ(Store::GetInt("x", 5), -1);
  struct Case {
    const char* text;
    int32_t value;
  } cases[] = {{"abc", 0},         {"", 0},    {"12abc", 0}, {"2147483647", 2147483647}, {"2147483648", 0},
               {"-2147483648", INT32_MIN}, {" 42 ", 42}, {"+7", 7}, {"1.5", 0}, {"0x10", 0}};
  for (const auto& c : cases) {
    Store::SetString("x", c.text);
    EXPECT_EQ(Store::GetInt("x", 5), c.value) << "\"" << c.text << "\"";  // present but bad: 0, not 5
  }
  // AddInt takes the amount first. A missing key counts as 0, so 0 + 1 = 1 here, and 1 - 3 = -2
  // below.
  Store::AddInt(1, "play");
  EXPECT_EQ(Store::GetString("play", ""), "1");
  Store::AddInt(-3, "play");
  EXPECT_EQ(Store::GetInt("play", 0), -2);
}

// Floats are stored with up to seven significant digits and no trailing zeros: 1/3 becomes
// 0.3333333 and 3.14159265 becomes 3.141593. 1234567 has exactly seven digits and needs no
// exponent.
TEST_F(SaveStore, FloatRules) {
  EXPECT_EQ(Store::GetFloat("f", 2.5f), 2.5f);
  struct Case {
    float value;
    const char* text;
  } cases[] = {{1.0f, "1"},          {0.5f, "0.5"},       {1.0f / 3.0f, "0.3333333"}, {-2.25f, "-2.25"},
               {100000.0f, "100000"}, {1234567.0f, "1234567"}, {0.0f, "0"},          {3.14159265f, "3.141593"}};
  for (const auto& c : cases) {
    Store::SetFloat("f", c.value);
    EXPECT_EQ(Store::GetString("f", ""), c.text);
    // Seven digits do not restore each float bit for bit, so the tolerance grows with the value.
    // For 0 it is 0, which asks for an exact match.
    EXPECT_NEAR(Store::GetFloat("f", 9), c.value, std::abs(c.value) * 1e-6f) << c.text;
  }
  Store::SetString("f", "1E+10");  // exponent forms read back
  EXPECT_EQ(Store::GetFloat("f", 9), 1e10f);
  Store::SetString("f", "abc");
  EXPECT_EQ(Store::GetFloat("f", 9), 0.0f);
  // Texts at the edges of the float range, read the same with every C++ library.
  struct Text {
    const char* text;
    float want;
  } texts[] = {{"3.4028235e38", 3.4028235e38f}, {"3.4028236e38", 0.0f}, {"-1e50", 0.0f}, {"1e-45", 1e-45f},
               {"inf", INFINITY},               {"-Infinity", -INFINITY}, {" .5 ", 0.5f}, {"+2", 2.0f},
               {"0.1", 0.1f},                   {"1.5x", 0.0f},       {"1,5", 0.0f},   {"0x1p3", 0.0f},
               {"-", 0.0f},                     {"1e", 0.0f}};
  // 3.4028235e38 is the largest float; a text beyond it reads as 0 and not as infinity, which has
  // to be spelled out. 1e-45 must survive as the smallest denormal. As with integers, the whole
  // text has to fit: "1.5x", a decimal comma, hex and an unfinished exponent give 0.
  for (const Text& t : texts) {
    Store::SetString("f", t.text);
    EXPECT_EQ(Store::GetFloat("f", 9), t.want) << "\"" << t.text << "\"";
  }
  // Checked apart from the table because NaN compares unequal even to itself.
  Store::SetString("f", "nan");
  EXPECT_TRUE(std::isnan(Store::GetFloat("f", 9)));
}

TEST_F(SaveStore, EmptyKeyIsRejectedWhereGuarded) {
  std::vector<std::pair<const char*, std::function<void()>>> guarded = {
      {"SetString", [] { Store::SetString("", "v"); }},
      {"GetString", [] { Store::GetString("", "d"); }},
      {"SetInt", [] { Store::SetInt("", 1); }},
      {"GetInt", [] { Store::GetInt("", 1); }},
      {"SetFloat", [] { Store::SetFloat("", 1); }},
      {"GetFloat", [] { Store::GetFloat("", 1); }},
      {"SetClass", [] { Store::SetClass("", std::vector<int>{1}); }},
      {"GetClass", [] { Store::GetClass("", 0); }},
      {"SetList", [] { Store::SetList("", std::vector<int>{1}); }},
      {"GetList", [] { Store::GetList("", std::vector<int>{}); }},
      {"Remove", [] { Store::Remove(""); }},
      {"GetJsonString", [] { Store::Savedatabase().GetJsonString(""); }},
  };
  // ADD_FAILURE records a call that did not throw and lets the loop go on, so one run names them
  // all. An exception of another type is not caught here and fails the test.
  for (auto& [name, call] : guarded) {
    try {
      call();
      ADD_FAILURE() << name << " accepted an empty key";
    } catch (const std::invalid_argument& e) {
      EXPECT_STREQ(e.what(), "invalid key!!") << name;
    }
  }
  // Asking for the empty key is allowed and answers false, unlike the calls in the table.
  EXPECT_FALSE(Store::ContainsKey(""));
  EXPECT_NO_THROW(Store::Keys());
  EXPECT_NO_THROW(Store::Clear());
  EXPECT_TRUE(Store::Keys().empty());  // none of the rejected calls stored anything
}

struct Tuning {
  int level = 0;
  std::string label;
};
// Generates the JSON conversions SetClass and GetClass need. It has to stand in the namespace of
// Tuning, where argument-dependent lookup finds them, and a new field must be listed here to be
// stored.
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(Tuning, level, label)

TEST_F(SaveStore, ClassAndListValues) {
  Store::SetList("list", std::vector<int>{3, 1, 2});
  // A list is wrapped in an object under "target", and that JSON is itself stored as the text
  // value of one entry.
  EXPECT_EQ(Store::GetString("list", ""), "{\"target\":[3,1,2]}");
  EXPECT_EQ(Store::GetList("list", std::vector<int>{}), (std::vector<int>{3, 1, 2}));
  EXPECT_EQ(Store::GetList("none", std::vector<int>{9}), (std::vector<int>{9}));
  Store::SetClass("tune", Tuning{4, "fast"});
  Tuning back = Store::GetClass("tune", Tuning{});
  EXPECT_EQ(back.level, 4);
  EXPECT_EQ(back.label, "fast");
  Store::SetString("tune", "not json");
  // Text that does not parse gives the caller's default, where a bad number would give 0.
  EXPECT_EQ(Store::GetClass("tune", Tuning{1, "d"}).label, "d");
}

TEST_F(SaveStore, ClearChangesTheFileOnlyOnSave) {
  Store::SetInt("a", 1);
  ASSERT_TRUE(Store::Save());
  std::string saved = ReadBytes(SaveFile());
  Store::Clear();
  EXPECT_FALSE(Store::ContainsKey("a"));
  EXPECT_EQ(ReadBytes(SaveFile()), saved);
  ASSERT_TRUE(Store::Save());
  EXPECT_EQ(PlainOnDisk(SaveFile()), "{\"keys\":[],\"values\":[]}");
}

// Keys and values are matched by position, and the surplus of the longer list is dropped: three
// keys with two values leave a and b, and one key with two values leaves a with "1".
TEST_F(SaveStore, OnlyPairedEntriesLoad) {
  WriteBytes(SaveFile(), MakeFile("{\"keys\":[\"a\",\"b\",\"c\"],\"values\":[\"1\",\"2\"]}"));
  EXPECT_EQ(Store::Keys(), (std::vector<std::string>{"a", "b"}));
  // Drops the loaded entries; otherwise the next read would answer from memory and miss the second
  // file.
  Restart();
  WriteBytes(SaveFile(), MakeFile("{\"keys\":[\"a\"],\"values\":[\"1\",\"2\"]}"));
  EXPECT_EQ(Store::GetJson(), "{\"keys\":[\"a\"],\"values\":[\"1\"]}");
}

TEST_F(SaveStore, ReadsOnlyTheMembersItNeeds) {
  // A BOM-less file and unknown members still load; "keys" may come second.
  std::string file = MakeFile("{\"values\":[\"1\"],\"extra\":5,\"keys\":[\"a\"]}").substr(3);
  WriteBytes(SaveFile(), file);
  EXPECT_EQ(Store::GetInt("a", 0), 1);
}

// ---- files that do not load ----

struct BadFile {
  const char* name;
  std::string bytes;
  const char* reason;  // a piece of the error text
};

// Files that fail at successive stages: Base64, block length, JSON under the right key, then the
// shape of the lists. The reason text names the stage, so a file turned away for the wrong cause
// fails its test. The wrong-key case shows up as a JSON error, since decryption itself gives bytes
// but no verdict.
std::vector<BadFile> BadFiles() {
  // 17 bytes encode to valid Base64 of 24 characters, so this file passes that stage and fails on
  // block length, 17 being one more than 16.
  std::string shortCipher = Base64Encode(std::string(17, 'x'));
  return {
      {"empty file", "", "JSON"},
      {"bom only", "\xEF\xBB\xBF\n", "JSON"},
      {"not base64", "\xEF\xBB\xBF!!!not base64!!!\n", "Base64"},
      {"base64 cut short", MakeFile("{\"keys\":[],\"values\":[]}").substr(0, 20), "Base64"},
      {"cipher not whole blocks", "\xEF\xBB\xBF" + shortCipher + "\n", "multiple of 16"},
      {"another device's key", MakeFile("{\"keys\":[\"a\"],\"values\":[\"1\"]}", "ffffffffffffrW5e"), "JSON"},
      {"json but not an object", MakeFile("[1,2,3]"), "object"},
      {"no values list", MakeFile("{\"keys\":[\"a\"]}"), "values"},
      {"number among keys", MakeFile("{\"keys\":[1],\"values\":[\"1\"]}"), "not text"},
      {"repeated key", MakeFile("{\"keys\":[\"a\",\"a\"],\"values\":[\"1\",\"2\"]}"), "twice"},
      {"trailing garbage", MakeFile("{\"keys\":[],\"values\":[]}x"), "JSON"},
      {"bad utf-8", MakeFile("{\"keys\":[\"\xFF\"],\"values\":[\"1\"]}"), "JSON"},
      // A parser recurses per level: this deep it would crash the game at every start.
      {"nested 100,000 deep", MakeFile("{\"keys\":" + std::string(100000, '[') + std::string(100000, ']') +
                                       ",\"values\":[]}"), "nests deeper"},
      {"a list in a list", MakeFile("{\"keys\":[[\"a\"]],\"values\":[\"1\"]}"), "nests deeper"},
  };
}

TEST_F(SaveStore, DamagedFilesFailToLoadWithAReason) {
  // The test builds SaveDataBase directly and not through the static calls of EJSaveData, so it
  // sets the key itself, before the constructor reads the file.
  Crypt::SetKey16(kDeviceKey);
  for (const auto& bad : BadFiles()) {
    WriteBytes(SaveFile(), bad.bytes);
    try {
      EJSaveData::SaveDataBase store(dir.path().string() + "/", SaveFile().filename().string());
      ADD_FAILURE() << bad.name << " loaded";
    } catch (const SaveLoadError& e) {
      EXPECT_NE(std::string(e.what()).find(bad.reason), std::string::npos) << bad.name << ": " << e.what();
    }
  }
}

TEST_F(SaveStore, FailedReloadKeepsWhatWasLoaded) {
  Crypt::SetKey16(kDeviceKey);
  WriteBytes(SaveFile(), MakeFile("{\"keys\":[\"a\"],\"values\":[\"1\"]}"));
  EJSaveData::SaveDataBase store(dir.path().string() + "/", SaveFile().filename().string());
  WriteBytes(SaveFile(), "garbage");
  // A failed Load throws and leaves the entries as they were, so new content may replace the old
  // only once it has been read completely.
  EXPECT_THROW(store.Load(), SaveLoadError);
  EXPECT_EQ(store.GetInt("a", 0), 1);
}

TEST_F(SaveStore, UnreadableFileIsKeptAsideAndReported) {
  for (const auto& bad : BadFiles()) {
    SCOPED_TRACE(bad.name);
    Restart();
    // The preference file stays because it holds the identifier behind the key. Without it each
    // case would fail for a wrong key and hide its own reason.
    for (auto& e : fs::directory_iterator(dir.path()))
      if (e.path().filename() != "prefs.json") fs::remove(e.path());
    WriteBytes(SaveFile(), bad.bytes);
    // Empties the log so that a message from the case before cannot satisfy the check below.
    Log::Clear();
    // The store starts empty instead of failing...
    EXPECT_FALSE(Store::ContainsKey("a"));
    fs::path aside = SaveFile().string() + ".unreadable";
    // ...after moving the file aside untouched, logging it and posting a notice for the player.
    ASSERT_TRUE(fs::exists(aside));
    EXPECT_EQ(ReadBytes(aside), bad.bytes);
    EXPECT_FALSE(fs::exists(SaveFile()));
    EXPECT_TRUE(Log::Contains("cannot be loaded"));
    auto notice = Store::PendingNotice();
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->kind, EJSaveData::Notice::Kind::UnreadableFileKeptAside);
    EXPECT_EQ(notice->keptAs, aside.string());
    EXPECT_NE(notice->message.find(aside.filename().string()), std::string::npos);
    EXPECT_NE(notice->detail.find(bad.reason), std::string::npos) << notice->detail;
    Store::ClearNotice();
    EXPECT_FALSE(Store::PendingNotice());
    // A fresh record is then saved beside it, and the kept file is still there.
    Store::SetInt("a", 2);
    ASSERT_TRUE(Store::Save());
    EXPECT_EQ(ReadBytes(aside), bad.bytes);
    // The second start finds a file that loads, so it must neither post a notice nor touch the
    // kept one.
    Restart();
    EXPECT_EQ(Store::GetInt("a", 0), 2);
    EXPECT_FALSE(Store::PendingNotice());
  }
}

TEST_F(SaveStore, SecondUnreadableFileGetsItsOwnName) {
  fs::path first = SaveFile().string() + ".unreadable";
  WriteBytes(first, "older");
  WriteBytes(SaveFile(), "newer");
  // Any access will do; this one triggers the load that moves the file. The plain name is taken by
  // the older file, so the newer one gets "-2" and neither is lost.
  Store::Keys();
  EXPECT_EQ(ReadBytes(first), "older");
  EXPECT_EQ(ReadBytes(SaveFile().string() + ".unreadable-2"), "newer");
}

TEST_F(SaveStore, DeviceIdIsMadeOnceAndGivesTheKey) {
  WritePrefs("");
  Store::SetInt("a", 1);
  ASSERT_TRUE(Store::Save());
  Prefs::Reset();
  std::string id = Prefs::GetString("id", "");  // on disk, not only in memory
  ASSERT_EQ(id.size(), 32u);
  EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos) << id;
  // The key is the first 12 characters of the identifier and a fixed ending of 4, together the 16
  // bytes the cipher takes. The JSON below is 29 bytes long and padded to 32, hence the cut.
  std::string key = id.substr(0, 12) + "rW5e";
  EXPECT_EQ(DecryptFile(ReadBytes(SaveFile()), key).substr(0, 29), "{\"keys\":[\"a\"],\"values\":[\"1\"]}");
  Restart();
  EXPECT_EQ(Store::GetInt("a", 0), 1);
  EXPECT_EQ(Prefs::GetString("id", ""), id);
}

TEST_F(SaveStore, ClearedPreferencesMakeANewKeyAndTheOldFileUnreadable) {
  Store::SetInt("a", 1);
  ASSERT_TRUE(Store::Save());
  std::string old = ReadBytes(SaveFile());
  Restart();
  // The save itself is intact, but a store without an identifier makes a new one. Its key turns
  // the old file into noise, so the file is kept aside like a damaged one.
  WritePrefs("");
  EXPECT_FALSE(Store::ContainsKey("a"));
  EXPECT_NE(Prefs::GetString("id", ""), kDeviceId);
  EXPECT_EQ(ReadBytes(SaveFile().string() + ".unreadable"), old);
}

// A preference store that does not load holds the only copy of the identifier that opens the save: both are
// kept as a pair beside each other, the player is told, and a fresh record starts under a new identifier.
TEST_F(SaveStore, UnloadablePreferencesAreKeptWithTheSaveTheyOpen) {
  // Three ways not to load: JSON that breaks off, nesting too deep to parse, and well-formed JSON
  // whose identifier has the wrong type.
  const std::string damagedPrefs[] = {
      "{\"id\":\"" + std::string(kDeviceId) + "\"",                 // cut short
      "{\"id\":\"" + std::string(kDeviceId) + "\",\"x\":" + std::string(100000, '[') + "}",
      "{\"id\":5}",                                                // not a text
  };
  for (const std::string& prefs : damagedPrefs) {
    SCOPED_TRACE(prefs.substr(0, 40));
    Restart();
    for (auto& e : fs::directory_iterator(dir.path())) fs::remove_all(e.path());
    WritePrefs(kDeviceId);
    Store::SetInt("a", 7);
    ASSERT_TRUE(Store::Save());
    std::string save = ReadBytes(SaveFile());
    // Forgets the loaded preferences and entries, so that the next access meets the damaged file
    // as a new start would.
    Restart();
    WriteBytes(dir / "prefs.json", prefs);
    Log::Clear();

    EXPECT_FALSE(Store::ContainsKey("a"));  // a fresh record
    fs::path savedAside = SaveFile().string() + ".unreadable";
    // The name is built from the kept save's name, including any number it was given, so it stays
    // clear which preference file belongs to which save.
    fs::path prefsAside = savedAside.string() + ".prefs.json";
    // The save is undamaged and still moves, because the new identifier gives another key that
    // could not open it and the next save would replace it.
    EXPECT_EQ(ReadBytes(savedAside), save);
    EXPECT_EQ(ReadBytes(prefsAside), prefs);
    auto notice = Store::PendingNotice();
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->kind, EJSaveData::Notice::Kind::PrefsKeptAside);
    EXPECT_EQ(notice->keptAs, savedAside.string());
    EXPECT_NE(notice->message.find(savedAside.filename().string()), std::string::npos) << notice->message;
    EXPECT_TRUE(Log::Contains("does not load"));
    // A new identifier is stored in a fresh preference file, and the fresh record saves and loads with it.
    Store::SetInt("b", 1);
    ASSERT_TRUE(Store::Save());
    Restart();
    EXPECT_EQ(Store::GetInt("b", 0), 1);
    EXPECT_NE(Prefs::GetString("id", ""), kDeviceId);
    EXPECT_EQ(ReadBytes(prefsAside), prefs);
  }
}

TEST_F(SaveStore, UnloadablePreferencesWithoutASaveAreKeptAndNeverWrittenOver) {
  WriteBytes(dir / "prefs.json", "not json");
  Prefs::Reset();
  // Preferences alone refuse to save while the damaged file is in place. The store's first access
  // below moves it aside, which clears the way for a fresh file with a new identifier.
  EXPECT_FALSE(Prefs::Save()) << "a file that did not load is never written over";
  EXPECT_EQ(ReadBytes(dir / "prefs.json"), "not json");
  EXPECT_FALSE(Store::ContainsKey("a"));
  auto notice = Store::PendingNotice();
  ASSERT_TRUE(notice);
  EXPECT_EQ(notice->kind, EJSaveData::Notice::Kind::PrefsOnlyKeptAside);
  EXPECT_EQ(notice->keptAs, (dir / "prefs.json.unreadable").string());
  EXPECT_EQ(ReadBytes(dir / "prefs.json.unreadable"), "not json");
  EXPECT_EQ(Prefs::GetString("id", "").size(), 32u);
  EXPECT_TRUE(fs::exists(dir / "prefs.json"));
}

TEST_F(SaveStore, FailedSaveIsReportedAndWritesNothing) {
  Store::SetInt("a", 1);
  // A folder where the file should be: nothing can be renamed over it.
  fs::create_directories(SaveFile() / "inside");
  Log::Clear();
  EXPECT_FALSE(Store::Save());
  EXPECT_FALSE(Store::Save());
  EXPECT_TRUE(Log::Contains("cannot save"));
  auto notice = Store::PendingNotice();
  ASSERT_TRUE(notice);
  EXPECT_EQ(notice->kind, EJSaveData::Notice::Kind::SaveFailed);
  Store::ClearNotice();
  EXPECT_FALSE(Store::PendingNotice()) << "a repeated failure posts one notice";
  EXPECT_TRUE(fs::is_directory(SaveFile() / "inside"));
  for (auto& e : fs::directory_iterator(dir.path()))
    EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << "temporary left: " << e.path();
}

TEST_F(SaveStore, ASaveIntoAFolderThatTakesNoFilesSaysSoAndWhere) {
  // /proc takes no files, even from root: the player is told the folder, not to free storage space.
  setenv("KESTROVA_DATA_DIR", "/proc", 1);
  // The folder changed under a running store, so a restart is needed before the next access uses
  // it.
  Restart();
  Store::SetInt("a", 1);
  EXPECT_FALSE(Store::Save());
  auto notice = Store::PendingNotice();
  ASSERT_TRUE(notice);
  // A kind of its own: in the test above the folder took files and only the target was blocked,
  // which is SaveFailed.
  EXPECT_EQ(notice->kind, EJSaveData::Notice::Kind::FolderNotWritable);
  EXPECT_EQ(notice->folder, "/proc");
  EXPECT_NE(notice->message.find("data folder cannot be written: /proc"), std::string::npos) << notice->message;
  Store::ClearNotice();
}

TEST_F(SaveStore, LeftoverTemporariesAreRemoved) {
  // A temporary is a dot, the save's file name, ".tmp" and a number. Loading clears up names built
  // on this save's name and leaves those of other files alone.
  fs::path stale = dir / ("." + SaveFile().filename().string() + ".tmp12345");
  fs::path other = dir / ".other.tmp1";
  WriteBytes(stale, "half a write");
  WriteBytes(other, "not ours");
  Store::Keys();
  EXPECT_FALSE(fs::exists(stale));
  EXPECT_TRUE(fs::exists(other));
}

TEST_F(SaveStore, ShutdownSavesWhatWasNotSavedYet) {
  Store::SetInt("play", 3);
  EJSaveData::Shutdown();
  EXPECT_EQ(PlainOnDisk(SaveFile()), "{\"keys\":[\"play\"],\"values\":[\"3\"]}");
}

}  // namespace
