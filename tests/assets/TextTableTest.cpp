/*
 * Checks the text table: the shipped file, its baked copy, and the parser's handling of escapes
 * and broken input. Localization keeps its table and current language in static state, so the
 * fixture clears the table around each test and puts the language back to English.
 */
#include <gtest/gtest.h>

#include "AssetPaths.h"
#include "platform/Localization.h"

namespace {

class TextTable : public ::testing::Test {
 protected:
  void SetUp() override { Localization::Clear(); }
  // Some tests switch to Japanese, and later ones read English texts without choosing a language,
  // so the language is reset too.
  void TearDown() override {
    Localization::Clear();
    Localization::SetLanguage("English");
  }
};

TEST_F(TextTable, ShippedTableHasEveryKeyTheScreensUseInBothLanguages) {
  std::string err;
  ASSERT_TRUE(Localization::LoadTable(asset_test::SourceDir() / "assets/text/texts.tsv", &err)) << err;
  auto required = asset_test::Required();
  for (auto& key : required["texts"]) {
    EXPECT_TRUE(Localization::Has(key, "English")) << key;
    EXPECT_TRUE(Localization::Has(key, "Japanese")) << key;
  }
}

TEST_F(TextTable, TheBakedCopyIsTheOneTheGameReads) {
  std::string err;
  EXPECT_TRUE(Localization::LoadTable(asset_test::Baked() / "text/texts.tsv", &err)) << err;
  Localization::SetLanguage("Japanese");
  EXPECT_EQ(Localization::Get("MenuBack"), "もどる");
}

TEST_F(TextTable, EscapesAndLanguagesAreRead) {
  // In these literals \t is a real tab between columns, while \\n and \\t reach the parser as a
  // backslash and a letter, which it must turn into a newline and a tab.
  ASSERT_TRUE(Localization::LoadTableText("# note\nkey\tEnglish\tJapanese\nA\tone\\ntwo\t一\\t二\nB\ta\\\\b\tび\n"));
  EXPECT_EQ(Localization::Get("A"), "one\ntwo");
  EXPECT_EQ(Localization::Get("B"), "a\\b");
  Localization::SetLanguage("Japanese");
  EXPECT_EQ(Localization::Get("A"), "一\t二");
}

TEST_F(TextTable, BrokenTablesFailWholeAndChangeNothing) {
  struct Case {
    const char* text;
    const char* expect;
  } cases[] = {
      {"key\tEnglish\tJapanese\nA\tone\t\n", "line 2: \"A\" has no Japanese text"},
      {"key\tEnglish\tJapanese\nA\tone\n", "line 2: \"A\" has 1 texts, the header names 2 languages"},
      {"key\tEnglish\tJapanese\nA\tone\tいち\nA\ttwo\tに\n", "line 3: \"A\" appears twice"},
      {"English\tJapanese\nA\tone\tいち\n", "line 1: the first line must be: key<TAB>language…"},
      {"key\tEnglish\tJapanese\nA\tbad\\q\tいち\n", "line 2: bad escape in \"A\""},
      {"# only a comment\n", "line 0: no header line"},
  };
  // Stored before the broken tables are tried, so the check after the loop shows that a failed
  // load does not clear what was there.
  Localization::SetEntry("Keep", "English", "kept");
  for (auto& c : cases) {
    std::string err;
    EXPECT_FALSE(Localization::LoadTableText(c.text, &err)) << c.text;
    EXPECT_EQ(err, c.expect);
    EXPECT_FALSE(Localization::Has("A", "English")) << "a failed table left texts behind";
  }
  EXPECT_EQ(Localization::Get("Keep"), "kept");
  std::string err;
  EXPECT_FALSE(Localization::LoadTable("/nonexistent/texts.tsv", &err));
  EXPECT_NE(err.find("cannot read"), std::string::npos);
}

}  // namespace
