/*
 * Checks the services that keep state outside the game: file writing, the claim on the data
 * folder, saved preferences, layered settings and random ids. The fixture points the data folder
 * at a temporary directory and resets the preferences and settings around each of its tests,
 * because both are held process-wide. The tests then write files or environment variables by hand
 * and read them back through the services. Two further tests, which need no fixture, look at the
 * environment set by the test runner and at the id format.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "platform/Files.h"
#include "platform/Guid.h"
#include "platform/Prefs.h"
#include "platform/Settings.h"
#include "support/TempDir.h"

namespace {

using testing_support::TempDir;

class SystemTest : public ::testing::Test {
 protected:
  TempDir dir;
  // The variable is set before the resets, so whatever is loaded afterwards comes from this test's
  // own folder.
  void SetUp() override {
    setenv("KESTROVA_DATA_DIR", dir.path().c_str(), 1);
    Prefs::Reset();
    Settings::Reset();
  }
  // The variable goes first here too, so nothing loaded after the resets can come from a finished
  // test's folder.
  void TearDown() override {
    unsetenv("KESTROVA_DATA_DIR");
    Prefs::Reset();
    Settings::Reset();
  }
};

// The second text is shorter on purpose: writing over the old bytes without replacing the file
// would leave "secondversion, long".
TEST_F(SystemTest, AtomicWriteReplacesWholeFile) {
  auto file = dir / "f.txt";
  ASSERT_TRUE(Files::WriteAtomic(file, "first version, long"));
  ASSERT_TRUE(Files::WriteAtomic(file, "second"));
  EXPECT_EQ(*Files::ReadAll(file), "second");
  // No temporary file is left behind.
  int entries = 0;
  for (auto& e : std::filesystem::directory_iterator(dir.path())) entries += e.is_regular_file();
  EXPECT_EQ(entries, 1);
}

// A missing parent folder is not created; the write fails and fills in the error text, which
// callers may leave out.
TEST_F(SystemTest, FailedAtomicWriteKeepsTheOldFile) {
  auto file = dir / "f.txt";
  ASSERT_TRUE(Files::WriteAtomic(file, "keep me"));
  std::string error;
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
  // A flock lock belongs to the open file description, not to the process, so this separate
  // descriptor conflicts with the claim's own and can stand in for another running copy.
  int fd = ::open((other / "kestrova.lock").c_str(), O_RDWR | O_CREAT, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
  EXPECT_EQ(Files::ClaimDataFolder(other.path()), Files::DataFolderClaim::InUse);
  ::close(fd);  // that copy ends: the folder is free
  EXPECT_EQ(Files::ClaimDataFolder(other.path()), Files::DataFolderClaim::Held);
  EXPECT_EQ(Files::ClaimDataFolder(other.path()), Files::DataFolderClaim::Held);  // held once per process
}

// Reset drops what is in memory, and the next read goes back to the file. The first round
// therefore loses its values and has to set them again before saving.
TEST_F(SystemTest, PrefsPersistOnlyWhenSaved) {
  Prefs::SetString("id", "abc");
  Prefs::SetInt("n", 5);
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
  // The temporary stream closes at the end of this statement, so the broken text is on disk before
  // the first read.
  std::ofstream(dir / "prefs.json") << "{not json";
  EXPECT_FALSE(Prefs::HasKey("id"));
  EXPECT_EQ(Prefs::GetString("id", "none"), "none");
}

// The sources are added from weakest to strongest: the default passed by the caller, then the
// file, then the environment, then an override. Comments and lines without an equals sign are
// skipped, and spaces around it do not matter.
TEST_F(SystemTest, SettingsFileEnvironmentAndOverride) {
  std::ofstream(dir / "kestrova.conf") << "# comment\nbackend.url = http://127.0.0.1:9\nrooms.port=5055\nbad line\n";
  EXPECT_EQ(Settings::GetString("backend.url", "x"), "http://127.0.0.1:9");
  EXPECT_EQ(Settings::GetInt("rooms.port", 1), 5055);
  EXPECT_EQ(Settings::GetInt("absent", 42), 42);
  // The key is upper-cased, its dot becomes an underscore and a prefix is added. The change counts
  // at once, although the file was already read.
  setenv("KESTROVA_ROOMS_PORT", "6000", 1);
  EXPECT_EQ(Settings::GetInt("rooms.port", 1), 6000);
  Settings::Override("rooms.port", "7000");
  EXPECT_EQ(Settings::GetInt("rooms.port", 1), 7000);
  // TearDown only removes the data folder variable, so this one must be cleared here or it would
  // leak into later tests.
  unsetenv("KESTROVA_ROOMS_PORT");
  Settings::Override("flag", "maybe");
  EXPECT_TRUE(Settings::GetBool("flag", true));  // unparsable: the default
  // The whole text has to be a number; leading digits alone do not yield 12.
  Settings::Override("num", "12abc");
  EXPECT_EQ(Settings::GetInt("num", 3), 3);
}

}  // namespace

namespace {

// The test runner gives every test its own data folder, so no developer's saves are touched.
TEST(TestEnvironment, DataFolderAndDummyDriversAreSet) {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  // This must stop the test, since building a std::string from a null pointer is undefined.
  ASSERT_NE(xdg, nullptr);
  EXPECT_NE(std::string(xdg).find("test-data"), std::string::npos);
  ASSERT_NE(std::getenv("SDL_AUDIODRIVER"), nullptr);
  EXPECT_STREQ(std::getenv("SDL_AUDIODRIVER"), "dummy");
  EXPECT_NE(std::getenv("KESTROVA_BIN_DIR"), nullptr);
}

}  // namespace

namespace {

// The id has no hyphens, so the version digit sits at index 12 and the variant digit at 16, where
// the hyphenated form has them at 14 and 19.
TEST(Guid, RandomVersionFourInLowercaseHex) {
  std::string a = Guid::NewHex(), b = Guid::NewHex();
  ASSERT_EQ(a.size(), 32u);
  EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(a[12], '4');                                       // version nibble
  EXPECT_NE(std::string("89ab").find(a[16]), std::string::npos);  // variant bits
  EXPECT_NE(a, b);
}

}  // namespace
