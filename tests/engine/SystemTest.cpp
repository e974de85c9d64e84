/*
 * Checks the platform layer against real files, environment variables and file locks: whole-file
 * writes, the claim on the data folder, saved preferences, layered settings, checked config
 * tables, journal detection and random ids. The fixture points the data folder at a temporary
 * directory and resets the static Prefs and Settings around each of its tests. Those tests
 * typically put a file, variable or override in place, then read it back through the static calls.
 * The last two groups use no fixture, so they see the environment exactly as the test runner set
 * it.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "platform/Files.h"
#include "platform/Guid.h"
#include "platform/Prefs.h"
#include "platform/Log.h"
#include "platform/Settings.h"
#include "platform/SettingsTable.h"
#include "support/TempDir.h"

namespace {

using testing_support::TempDir;

class SystemTest : public ::testing::Test {
 protected:
  TempDir dir;
  void SetUp() override {
    setenv("KESTROVA_DATA_DIR", dir.path().c_str(), 1);
    Prefs::Reset();
    // Files are read lazily after a reset: tests write kestrova.conf later than this and still see
    // its values. A test must therefore put its file in place before its first read.
    Settings::Reset();
  }
  void TearDown() override {
    unsetenv("KESTROVA_DATA_DIR");
    // Drops values held in memory, so nothing set by one test reaches the next.
    Prefs::Reset();
    Settings::Reset();
  }
};

TEST_F(SystemTest, AtomicWriteReplacesWholeFile) {
  auto file = dir / "f.txt";
  // The first text is longer on purpose. Overwriting in place without truncating would leave
  // "secondversion, long".
  ASSERT_TRUE(Files::WriteAtomic(file, "first version, long"));
  ASSERT_TRUE(Files::WriteAtomic(file, "second"));
  EXPECT_EQ(*Files::ReadAll(file), "second");
  // No temporary file is left behind.
  int entries = 0;
  for (auto& e : std::filesystem::directory_iterator(dir.path())) entries += e.is_regular_file();
  EXPECT_EQ(entries, 1);
}

TEST_F(SystemTest, FailedAtomicWriteKeepsTheOldFile) {
  auto file = dir / "f.txt";
  ASSERT_TRUE(Files::WriteAtomic(file, "keep me"));
  std::string error;
  // The parent folder does not exist and the write does not create it, so it fails and fills in
  // the error text.
  EXPECT_FALSE(Files::WriteAtomic(dir / "missing-folder" / "f.txt", "x", &error));
  EXPECT_NE(error.find("cannot create"), std::string::npos);
  EXPECT_EQ(*Files::ReadAll(file), "keep me");
}

TEST_F(SystemTest, TheDataFolderIsClaimedByOneCopyAndAReadOnlyOneIsToldApart) {
  // /proc takes no new files, even from root; a plain temporary folder does.
  EXPECT_FALSE(Files::IsWritableFolder("/proc"));
  EXPECT_FALSE(Files::IsWritableFolder(dir / "missing"));
  EXPECT_TRUE(Files::IsWritableFolder(dir.path()));
  EXPECT_EQ(Files::ClaimDataFolder("/proc"), Files::DataFolderClaim::NotWritable);

  // Another copy holds the lock: this one is told so and takes nothing.
  TempDir other;
  int fd = ::open((other / "kestrova.lock").c_str(), O_RDWR | O_CREAT, 0600);
  ASSERT_GE(fd, 0);
  // flock locks belong to the open file, not the process, so this separate descriptor can play the
  // other copy within one test.
  ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
  EXPECT_EQ(Files::ClaimDataFolder(other.path()), Files::DataFolderClaim::InUse);
  ::close(fd);  // that copy ends: the folder is free
  EXPECT_EQ(Files::ClaimDataFolder(other.path()), Files::DataFolderClaim::Held);
  // A fresh open and flock would collide with the lock this process already has, so the claim has
  // to remember that it succeeded.
  EXPECT_EQ(Files::ClaimDataFolder(other.path()), Files::DataFolderClaim::Held);  // held once per process
}

TEST_F(SystemTest, PrefsPersistOnlyWhenSaved) {
  Prefs::SetString("id", "abc");
  Prefs::SetInt("n", 5);
  // Reset forgets what is in memory without writing it; only Save makes values survive it.
  Prefs::Reset();
  EXPECT_FALSE(Prefs::HasKey("id"));
  Prefs::SetString("id", "abc");
  Prefs::SetInt("n", 5);
  ASSERT_TRUE(Prefs::Save());
  Prefs::Reset();
  EXPECT_EQ(Prefs::GetString("id"), "abc");
  EXPECT_EQ(Prefs::GetInt("n"), 5);
  EXPECT_EQ(Prefs::GetInt("missing", 7), 7);
}

TEST_F(SystemTest, DamagedPrefsStartEmpty) {
  // The unnamed stream is destroyed at the end of the statement, which flushes and closes the file
  // before the next line reads it.
  std::ofstream(dir / "prefs.json") << "{not json";
  EXPECT_FALSE(Prefs::HasKey("id"));
  EXPECT_EQ(Prefs::GetString("id", "none"), "none");
}

TEST_F(SystemTest, SettingsFileEnvironmentAndOverride) {
  std::ofstream(dir / "kestrova.conf") << "# comment\nbackend.url = http://127.0.0.1:9\nrooms.port=5055\nbad line\n";
  EXPECT_EQ(Settings::GetString("backend.url", "x"), "http://127.0.0.1:9");
  EXPECT_EQ(Settings::GetInt("rooms.port", 1), 5055);
  EXPECT_EQ(Settings::GetInt("absent", 42), 42);
  // The variable name is the key in capitals with dots as underscores, after a KESTROVA_ prefix.
  // It is seen without a Reset, although the file has already been read.
  setenv("KESTROVA_ROOMS_PORT", "6000", 1);
  EXPECT_EQ(Settings::GetInt("rooms.port", 1), 6000);
  // The variable is still set here, so this shows the full order: override 7000 beats environment
  // 6000, which beats 5055 from the file.
  Settings::Override("rooms.port", "7000");
  EXPECT_EQ(Settings::GetInt("rooms.port", 1), 7000);
  unsetenv("KESTROVA_ROOMS_PORT");
  Settings::Override("flag", "maybe");
  EXPECT_TRUE(Settings::GetBool("flag", true));  // unparsable: the default
  Settings::Override("num", "12abc");
  // The whole text must be a number; the leading 12 is not used.
  EXPECT_EQ(Settings::GetInt("num", 3), 3);
}

TEST_F(SystemTest, OneCommentRuleForEveryConfigFile) {
  // '#' at the start of a line or after a space or tab starts a comment; inside a word it is kept.
  std::ofstream(dir / "kestrova.conf") << "# the game's servers\n"
                                          "backend.url = https://b.example/api#v2\n"
                                          "rooms.region.default = rooms.example.net:5055    # code 4\n"
                                          "backend.app_key = abc\t# tab before it\n"
                                          "   # indented comment\n"
                                          "share.folder = /x/#1 # a folder\n"
                                          "contact.address =   # empty\n";
  EXPECT_EQ(Settings::GetString("backend.url", ""), "https://b.example/api#v2");
  EXPECT_EQ(Settings::GetString("rooms.region.default", ""), "rooms.example.net:5055");
  EXPECT_EQ(Settings::GetString("backend.app_key", ""), "abc");
  // The first '#' follows a slash and stays; the second follows a space, so it and the blank
  // before it are cut.
  EXPECT_EQ(Settings::GetString("share.folder", ""), "/x/#1");
  // A key with an empty value counts as set, so the default "x" is not returned.
  EXPECT_EQ(Settings::GetString("contact.address", "x"), "");
}

TEST_F(SystemTest, ATableReadsItsDefaultsChecksEveryOriginAndReloadsOnlyAGoodFile) {
  using namespace Settings;
  const Table table("kestrova-test", {IntKey("t.port", 5055, 0, 65535), NumberKey("t.rate", 0.5, 0, 10, Apply::Live),
                                      BoolKey("t.on", false), ChoiceKey("t.mode", "NORMAL", "OFF|NORMAL|FULL")});
  EXPECT_EQ(Int(table, "t.port"), 5055);
  EXPECT_EQ(Number(table, "t.rate"), 0.5);
  EXPECT_THROW(Int(table, "t.absent"), std::logic_error) << "a key read but not in the table";

  // The game's embedded servers read through the table without a check: a bad value falls back.
  Override("t.port", "99999");
  // A number outside the range is pulled to the nearest bound, while text that is no number gives
  // the default.
  EXPECT_EQ(Int(table, "t.port"), 65535);
  Override("t.port", "12abc");
  EXPECT_EQ(Int(table, "t.port"), 5055);
  Reset();

  const auto conf = dir / "server.conf";
  std::ofstream(conf) << "t.rate = 2   # fast\nt.mode = full\n";
  std::string error;
  ASSERT_TRUE(UseFile(conf, &error)) << error;
  EXPECT_TRUE(Check(table).empty());
  EXPECT_EQ(Number(table, "t.rate"), 2);
  EXPECT_EQ(Text(table, "t.mode"), "FULL") << "a choice reads as the table writes it";
  EXPECT_EQ(Int(table, "t.port"), 5055) << "a server never reads the game's file";

  // The third argument names the origin, which Check puts at the front of its message.
  OverrideFrom("t.on", "maybe", "--on maybe");
  setenv("KESTROVA_T_PORT", "-1", 1);
  auto problems = Check(table);
  // Unset before the assertions, because a failed ASSERT leaves the test at once and TearDown does
  // not clear this variable.
  unsetenv("KESTROVA_T_PORT");
  ASSERT_EQ(problems.size(), 2u);
  EXPECT_EQ(problems[0], "environment KESTROVA_T_PORT: t.port: -1 is out of range (0 to 65535)");
  EXPECT_EQ(problems[1], "--on maybe: t.on: 'maybe' is not true or false");
  Reset();
  ASSERT_TRUE(UseFile(conf, &error));

  // A changed file: the changed keys; a broken one: refused, the old values kept.
  std::ofstream(conf) << "t.rate = 3\nt.mode = FULL\nt.port = 1\n";
  std::vector<std::string> why;
  // t.mode is not listed: "full" and "FULL" read as the same choice. t.port went from its default
  // 5055 to 1, and t.rate from 2 to 3.
  EXPECT_EQ(Reload(table, &why), (std::vector<std::string>{"t.port", "t.rate"}));
  EXPECT_TRUE(why.empty());
  std::ofstream(conf) << "t.rate = 4\nt.prot = 2\nt.port\n";
  EXPECT_TRUE(Reload(table, &why).empty());
  EXPECT_EQ(why, (std::vector<std::string>{conf.string() + ":3: not a 'key = value' line"}));
  std::ofstream(conf) << "t.rate = 4\nt.prot = 2\n";
  EXPECT_TRUE(Reload(table, &why).empty());
  EXPECT_EQ(why, (std::vector<std::string>{conf.string() + ":2: t.prot: unknown key (did you mean t.port?)"}));
  // The valid t.rate = 4 in the refused files was not taken either; a reload applies wholly or not
  // at all.
  EXPECT_EQ(Number(table, "t.rate"), 3);
  std::filesystem::remove(conf);
  EXPECT_TRUE(Reload(table, &why).empty());
  EXPECT_EQ(why, (std::vector<std::string>{conf.string() + ": cannot read the config file: No such file or directory"}));
  EXPECT_EQ(Number(table, "t.rate"), 3);
}

TEST_F(SystemTest, ServerLinesAreStampedUnlessStderrIsTheJournal) {
  struct stat st{};
  ASSERT_EQ(fstat(2, &st), 0);
  // systemd sets JOURNAL_STREAM to the device and inode of the journal stream, so stderr's own
  // pair makes it look connected.
  const std::string mine = std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
  setenv("JOURNAL_STREAM", mine.c_str(), 1);
  EXPECT_TRUE(Log::StderrIsJournal());
  setenv("JOURNAL_STREAM", (std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino + 1)).c_str(), 1);
  EXPECT_FALSE(Log::StderrIsJournal()) << "the journal of a parent, stderr elsewhere";
  unsetenv("JOURNAL_STREAM");
  EXPECT_FALSE(Log::StderrIsJournal());
}

}  // namespace

namespace {

// The test runner gives every test its own data folder, so no developer's saves are touched.
TEST(TestEnvironment, DataFolderAndDummyDriversAreSet) {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  // Must be an ASSERT: building a std::string from a null pointer below would be undefined.
  ASSERT_NE(xdg, nullptr);
  EXPECT_NE(std::string(xdg).find("test-data"), std::string::npos);
  ASSERT_NE(std::getenv("SDL_AUDIODRIVER"), nullptr);
  EXPECT_STREQ(std::getenv("SDL_AUDIODRIVER"), "dummy");
  EXPECT_NE(std::getenv("KESTROVA_BIN_DIR"), nullptr);
}

}  // namespace

namespace {

TEST(Guid, RandomVersionFourInLowercaseHex) {
  std::string a = Guid::NewHex(), b = Guid::NewHex();
  ASSERT_EQ(a.size(), 32u);
  EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(a[12], '4');                                       // version nibble
  // The variant's top two bits are 10, so this digit runs from 1000 to 1011 in binary, that is 8,
  // 9, a or b.
  EXPECT_NE(std::string("89ab").find(a[16]), std::string::npos);  // variant bits
  EXPECT_NE(a, b);
}

}  // namespace
