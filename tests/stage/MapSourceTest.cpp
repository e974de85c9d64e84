// Map sources: text drawings of a stage that `kestrova-map build` turns into the Tiled maps we ship.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "MapSource.h"
#include "MapTool.h"
#include "stage/Map.h"
#include "stage/TileMapLoader.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using Chip = Map::Chip;

// Sources are written into a temporary directory and read back by path, so an include such as
// common.txt is found beside the file that names it.
class MapSource : public testing::Test {
 protected:
  fs::path Write(const std::string& name, const std::string& text) {
    // The unnamed stream closes at the end of this statement, so the text is on disk before a
    // caller hands the path to the reader. Writing the same name again replaces the old text.
    std::ofstream(dir_ / name) << text;
    return dir_ / name;
  }
  testing_support::TempDir dir_;
};

TEST_F(MapSource, SegmentsStandOnTheBottomRowAndRunLeftToRight) {
  // The blank line closes the segment, so a drawing needs one after its last row.
  Write("common.txt",
        "; shared\n"
        "segment ground\n"
        "##\n"
        "\n");
  const fs::path src = Write("m.txt",
                             "height 3\n"
                             "include common.txt\n"
                             "legend X Galaga3\n"
                             "segment tall\n"
                             "X.\n"
                             "?o\n"
                             "#^\n"
                             "\n"
                             "run ground tall*2\n");
  maptool::SourceMap m;
  std::string error;
  ASSERT_TRUE(maptool::ReadSource(src, m, &error)) << error;
  // Two columns of ground plus two copies of the two-column tall: 2 + 2 * 2 = 6.
  ASSERT_EQ(m.width, 6);
  ASSERT_EQ(m.height, 3);
  // The two-column ground segment is padded with sky above it.
  EXPECT_EQ(m.At(0, 0), int(Chip::Floor));
  EXPECT_EQ(m.At(1, 2), 0);
  // The copies of tall start at columns 2 and 4. Rows count from the bottom, so its first drawn
  // line, X., is y 2 and its last, #^, is y 0.
  for (int x0 : {2, 4}) {
    EXPECT_EQ(m.At(x0, 2), int(Chip::Galaga3));
    EXPECT_EQ(m.At(x0 + 1, 2), 0);
    EXPECT_EQ(m.At(x0, 1), int(Chip::ExBox));
    EXPECT_EQ(m.At(x0 + 1, 1), int(Chip::Coin));
    EXPECT_EQ(m.At(x0, 0), int(Chip::Floor));
    EXPECT_EQ(m.At(x0 + 1, 0), int(Chip::Spike));
  }
}

TEST_F(MapSource, TheTiledMapLoadsBackAsTheSameChips) {
  const fs::path src = Write("m.txt", "height 2\nsegment s\nP.Jo\nPP##\n\nrun s\n");
  maptool::SourceMap m;
  std::string error;
  ASSERT_TRUE(maptool::ReadSource(src, m, &error)) << error;
  TileMapResult r = TileMapLoader::Parse(maptool::ToTmx(m), "m.tmx");
  ASSERT_TRUE(r.grid) << r.error;
  EXPECT_TRUE(r.notes.empty());
  // The loaded grid holds chip + 1, with 0 for an empty cell. Taking one off and clamping at 0
  // makes both forms of empty compare equal to the source's 0.
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(std::max(r.grid->Get(x, y) - 1, 0), m.At(x, y)) << x << "," << y;
}

TEST_F(MapSource, MistakesAreNamedWithTheirLine) {
  struct Case {
    const char* text;
    const char* expect;
  };
  // Places are file:line or file:line:column, counted from 1: the % is the second character of the
  // third line. A missing height or run line belongs to no line, so those two expect just the
  // reason.
  const Case cases[] = {
      {"height 2\nsegment s\n#%\n\nrun s\n", "m.txt:3:2: no chip for '%'"},
      {"height 2\nsegment s\n##\n###\n\nrun s\n", "m.txt:4: the row is 3 wide"},
      {"height 1\nsegment s\n#\n#\n\nrun s\n", "m.txt:3: the segment has more rows"},
      {"height 2\nrun nothing\n", "m.txt:2: no segment named nothing"},
      {"height 2\nlegend Q Dragon\n", "m.txt:2: no chip named Dragon"},
      {"height 2\nsegment s\n#\n\nsegment s\n#\n\n", "m.txt:5: segment s is drawn twice"},
      {"segment s\n#\n\nrun s\n", "no height line"},
      {"height 2\nsegment s\n#\n\n", "no run line"},
      {"height 2\nflip everything\n", "m.txt:2: unknown line: flip"},
      {"height 2\ninclude m.txt\n", "includes itself"},
  };
  // The name has to stay m.txt, because the expected places quote it and the last case includes
  // itself by it.
  for (const Case& c : cases) {
    const fs::path src = Write("m.txt", c.text);
    maptool::SourceMap m;
    std::string error;
    EXPECT_FALSE(maptool::ReadSource(src, m, &error)) << c.text;
    EXPECT_NE(error.find(c.expect), std::string::npos) << error << "\nwanted: " << c.expect;
  }
}

// The maps we ship are built from their sources: a hand edit to one side only is caught here.
TEST(ShippedMapSources, EveryStageMapIsItsSourceBuilt) {
  // KESTROVA_SOURCE_DIR has to be set before this test runs, as both the sources and the built
  // maps are looked up below it.
  const fs::path maps = fs::path(std::getenv("KESTROVA_SOURCE_DIR")) / "assets/maps";
  std::vector<std::string> names = Map::raceMaps;
  names.insert(names.end(), Map::battleMaps.begin(), Map::battleMaps.end());
  for (const std::string& name : names) {
    maptool::SourceMap m;
    std::string error;
    ASSERT_TRUE(maptool::ReadSource(maps / "src" / (name + ".txt"), m, &error)) << error;
    // Binary mode keeps line endings as they are on disk, since the comparison is byte for byte.
    std::ifstream in(maps / (name + ".tmx"), std::ios::binary);
    ASSERT_TRUE(in) << name << ".tmx is missing: run scripts/maps";
    std::stringstream tmx;
    tmx << in.rdbuf();
    EXPECT_EQ(tmx.str(), maptool::ToTmx(m)) << name << ".tmx differs from its source: run scripts/maps";
  }
}

}  // namespace
