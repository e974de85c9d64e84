// The include layers: every #include of src/, server/ and tools/ against the tables of docs/architecture.md,
// and the checker itself on a small tree with one breach of each kind.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "IncludeRules.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;

namespace {

// A file that cannot be opened gives an empty string, not an exception; for the architecture page,
// ParseRules then fails with "no include-rules block".
std::string Read(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Parent folders come first because a file stream does not create them. An existing file is
// overwritten whole, which lets a test case replace one of the fixture's files, and the temporary
// stream closes at the end of the statement, so the text is written before Check reads it.
void Write(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p) << text;
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string all;
  for (const std::string& l : lines) all += l + "\n";
  return all;
}

TEST(IncludeLayers, EveryIncludeOfTheTreeKeepsToTheArchitecturePage) {
  const fs::path root = KESTROVA_LAYERS_ROOT;
  layers::Rules rules;
  std::string error;
  ASSERT_TRUE(layers::ParseRules(Read(root / "docs" / "architecture.md"), &rules, &error)) << error;
  // ParseRules also succeeds on a block whose table has no data rows, so an empty table has to be
  // ruled out here.
  ASSERT_FALSE(rules.mayInclude.empty());
  const auto problems = layers::Check(root, rules);
  EXPECT_TRUE(problems.empty()) << Joined(problems);
}

// Permissions do not pass from row to row: `src/runner` may include `src/stage`, which may include
// `assets`, yet `src/runner` may not include `assets` itself.
const char* kPage = R"(
<!-- include-rules: begin -->
| Folder | May include |
|---|---|
| `src/platform` | |
| `src/platform/sdl` | `src/platform` |
| `src/frame` | `src/platform` |
| `src/stage` | `src/frame` `src/platform` `assets` |
| `src/runner` | `src/stage` `src/frame` |
<!-- include-rules: end -->
<!-- third-party: begin -->
| Library | Headers | Only in |
|---|---|---|
| SDL2 | `SDL*` | `src/platform/sdl` |
| tinyxml2 | `tinyxml2.h` | `src/stage` |
<!-- third-party: end -->
<!-- system-headers: begin -->
`unistd.h` `sys/*`
<!-- system-headers: end -->
)";

class IncludeCheck : public ::testing::Test {
 protected:
  // Puts at least one file in each listed folder, since a listed folder that does not exist is a
  // problem of its own. ParseRules clears rules_ first, so a test may call this again to rebuild
  // the tree.
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(layers::ParseRules(kPage, &rules_, &error)) << error;
    Write(dir_ / "src/platform/Log.h", "#pragma once\n#include <string>\n");
    Write(dir_ / "src/platform/sdl/Window.cpp", "#include <SDL.h>\n#include \"platform/Log.h\"\n");
    Write(dir_ / "src/frame/Game.h", "#include <vector>\n#include <unistd.h>\n#include <sys/stat.h>\n");
    Write(dir_ / "src/stage/Map.h", "#include \"frame/Game.h\"\n#include <tinyxml2.h>\n#include \"AssetNames.h\"\n");
    // "Map.h" is found beside the including file and "stage/Map.h" under src/; both lie in the
    // file's own folder, which needs no permission. The spaces around the # must not hide the
    // second line.
    Write(dir_ / "src/stage/Map.cpp", "#include \"Map.h\"\n  #  include \"stage/Map.h\"\n");
    Write(dir_ / "src/runner/Runner.h", "#include \"stage/Map.h\"\n");
  }
  std::vector<std::string> Check() { return layers::Check(dir_.path(), rules_); }

  testing_support::TempDir dir_;
  layers::Rules rules_;
};

TEST_F(IncludeCheck, ATreeThatKeepsTheRulesPasses) {
  const auto problems = Check();
  EXPECT_TRUE(problems.empty()) << Joined(problems);
}

TEST_F(IncludeCheck, EachKindOfBreachIsReportedAtItsLine) {
  struct Case {
    const char* file;
    const char* text;
    const char* report;
  };
  const Case cases[] = {
      {"src/frame/Game.h", "#include <vector>\n#include \"runner/Runner.h\"\n",
       "src/frame/Game.h:2: src/frame may not include \"runner/Runner.h\" (src/runner)"},
      {"src/runner/Runner.h", "#include \"AssetNames.h\"\n",
       "src/runner/Runner.h:1: src/runner may not include \"AssetNames.h\" (assets)"},
      {"src/frame/Draw.cpp", "#include <SDL_ttf.h>\n",
       "src/frame/Draw.cpp:1: <SDL_ttf.h> (SDL2) belongs to its owners, not src/frame"},
      {"src/stage/Net.cpp", "#include <enet/enet.h>\n",
       "src/stage/Net.cpp:1: <enet/enet.h> is neither a listed library nor a listed system header"},
      {"src/stage/Gone.cpp", "#include \"stage/Gone.h\"\n", "src/stage/Gone.cpp:1: \"stage/Gone.h\" is no file of the tree"},
      {"src/match/Race.cpp", "#include \"stage/Map.h\"\n", "src/match: a folder of code that docs/architecture.md does not list"},
      {"tools/map/Tool.cpp", "#include <string>\n", "tools/map: a folder of code that docs/architecture.md does not list"},
  };
  for (const Case& c : cases) {
    // The fixture has already run this once, but each pass ends by deleting the tree, so the next
    // one needs it built anew.
    SetUp();
    Write(dir_ / c.file, c.text);
    // The whole list is compared, so a case fails on a second, unexpected problem as well as on a
    // missing one.
    EXPECT_EQ(Joined(Check()), std::string(c.report) + "\n") << c.file;
    // Without this an added file such as src/frame/Draw.cpp would be reported again in the
    // following cases.
    fs::remove_all(dir_.path() / "src");
    fs::remove_all(dir_.path() / "tools");
  }
}

TEST_F(IncludeCheck, AListedFolderThatIsGoneIsReported) {
  // Window.cpp goes with its folder and no other file includes from there, so the missing folder
  // is the only problem left.
  fs::remove_all(dir_.path() / "src/platform/sdl");
  EXPECT_EQ(Joined(Check()), "src/platform/sdl: listed, but there is no such folder\n");
}

TEST(IncludeRulesPage, AMissingBlockOrABrokenRowIsAnError) {
  const std::string page = kPage;
  struct Case {
    std::string page;
    const char* error;
  };
  auto without = [&](const std::string& what) {
    std::string p = page;
    // The text must occur in the page: erase throws when find returns npos. Only the first
    // occurrence goes, which for "`src/runner` " empties the folder cell of its row.
    p.erase(p.find(what), what.size());
    return p;
  };
  const Case cases[] = {
      {without("<!-- include-rules: end -->"), "no include-rules block"},
      {without("<!-- third-party: begin -->"), "no third-party block"},
      {without("<!-- system-headers: end -->"), "no system-headers block"},
      {without("`src/runner` "), "an include-rules row without one folder"},
      {without("`tinyxml2.h` "), "the third-party row of tinyxml2 names no headers"},
  };
  for (const Case& c : cases) {
    layers::Rules rules;
    std::string error;
    EXPECT_FALSE(layers::ParseRules(c.page, &rules, &error)) << c.error;
    EXPECT_EQ(error, c.error);
  }
}

}  // namespace
