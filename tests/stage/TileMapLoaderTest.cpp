// The tile-map format: one fixture per node and row rule, and the ways a map can be broken.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <fstream>

#include "platform/Log.h"
#include "stage/Layer2D.h"
#include "stage/TileMapLoader.h"
#include "support/TempDir.h"

namespace {

std::filesystem::path Fixture(const std::string& name) {
  return std::filesystem::path(STAGE_FIXTURES) / name;
}

// Rows from the top down, values separated by commas.
std::vector<std::string> RowsTopDown(const Layer2D& g) {
  std::vector<std::string> rows;
  for (int y = g.height - 1; y >= 0; --y) {
    std::string row;
    for (int x = 0; x < g.width; ++x) row += (x ? "," : "") + std::to_string(g.Get(x, y));
    rows.push_back(row);
  }
  return rows;
}

// Test names from the fixture ("two_layers.tmx" -> "two_layers").
template <class Case>
std::string FixtureName(const testing::TestParamInfo<Case>& info) {
  std::string name;
  for (const char* c = info.param.fixture; *c && *c != '.'; ++c) name += std::isalnum(*c) ? *c : '_';
  return name;
}

struct GridCase {
  const char* fixture;
  int width, height;
  std::vector<std::string> rows;  // top down
};

void PrintTo(const GridCase& c, std::ostream* os) { *os << c.fixture; }

class TileMapGrid : public testing::TestWithParam<GridCase> {};

TEST_P(TileMapGrid, GivesTheGridTheRulesDescribe) {
  const GridCase& c = GetParam();
  TileMapResult r = TileMapLoader::LoadFile(Fixture(c.fixture));
  ASSERT_TRUE(r.grid) << r.error;
  EXPECT_EQ(r.grid->width, c.width);
  EXPECT_EQ(r.grid->height, c.height);
  EXPECT_EQ(RowsTopDown(*r.grid), c.rows);
}

INSTANTIATE_TEST_SUITE_P(
    Rules, TileMapGrid,
    testing::Values(
        GridCase{"plain.tmx", 4, 3, {"0,0,0,4", "0,3,0,0", "2,2,2,2"}},
        // Only a map's direct layer children count, wherever the map is.
        GridCase{"maps_anywhere.tmx", 2, 1, {"5,6"}},
        // The last layer read replaces the grid, size included.
        GridCase{"two_layers.tmx", 3, 1, {"4,5,6"}},
        // Empty pieces are skipped, a line of spaces is an (empty) row, rows past the height drop.
        GridCase{"rows.tmx", 2, 4, {"3,3", "0,0", "4,4", "5,5"}},
        // Unparsable pieces leave no gap; values past the width drop; short rows keep zeros.
        GridCase{"pieces.tmx", 4, 4, {"1,2,3,0", "7,8,9,10", "-5,12,0,0", "13,0,0,0"}},
        // The first text line is the top row: 12 lines for height 12 put the last one at y = 0.
        GridCase{"tall.tmx", 3, 12, {"1,1,1", "2,2,2", "3,3,3", "4,4,4", "5,5,5", "6,6,6", "7,7,7", "8,8,8",
                                     "9,9,9", "10,10,10", "11,11,11", "12,12,12"}},
        // Carriage returns are folded into line feeds by the XML reader, so no row shifts.
        GridCase{"crlf.tmx", 2, 2, {"1,2", "3,4"}},
        GridCase{"no_layer.tmx", 0, 0, {}}),
    FixtureName<GridCase>);

struct ErrorCase {
  const char* fixture;
  const char* where;  // "file:line"
  const char* what;
};

void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.fixture; }

class TileMapError : public testing::TestWithParam<ErrorCase> {};

TEST_P(TileMapError, GivesNoGridAndSaysWhereAndWhy) {
  const ErrorCase& c = GetParam();
  TileMapResult r = TileMapLoader::LoadFile(Fixture(c.fixture), c.fixture);
  EXPECT_FALSE(r.grid);
  EXPECT_NE(r.error.find(c.where), std::string::npos) << r.error;
  EXPECT_NE(r.error.find(c.what), std::string::npos) << r.error;
}

INSTANTIATE_TEST_SUITE_P(Broken, TileMapError,
                         testing::Values(ErrorCase{"no_width.tmx", "no_width.tmx:3", "\"width\""},
                                         ErrorCase{"bad_height.tmx", "bad_height.tmx:3", "height \"two\""},
                                         ErrorCase{"properties_first.tmx", "properties_first.tmx:4", "<properties>"},
                                         ErrorCase{"comment_in_data.tmx", "comment_in_data.tmx:3", "cell text"},
                                         ErrorCase{"broken.tmx", "broken.tmx:", "XML"},
                                         ErrorCase{"missing.tmx", "missing.tmx", "cannot read"}),
                         FixtureName<ErrorCase>);

TEST(TileMapLoader, RefusesSizesThatOnlyExhaustMemory) {
  for (const char* size : {"width=\"-1\" height=\"2\"", "width=\"100000\" height=\"1\"", "width=\"60000\" height=\"60000\""}) {
    TileMapResult r = TileMapLoader::Parse(std::string("<map><layer ") + size + "><data>1</data></layer></map>", "m");
    EXPECT_FALSE(r.grid) << size;
    EXPECT_NE(r.error.find("out of range"), std::string::npos) << r.error;
  }
}

TEST(TileMapLoader, NotesWhatItSkippedWithTheLine) {
  TileMapResult r = TileMapLoader::LoadFile(Fixture("pieces.tmx"), "pieces.tmx");
  ASSERT_TRUE(r.grid);
  auto noted = [&](int line, const std::string& text) {
    for (const auto& n : r.notes)
      if (n.line == line && n.text.find(text) != std::string::npos) return true;
    return false;
  };
  EXPECT_TRUE(noted(4, "\"\" is not a 32-bit integer"));  // the empty piece inside "1,2,,3,"
  EXPECT_TRUE(noted(5, "\" x \""));
  EXPECT_TRUE(noted(5, "beyond the layer's width"));
  EXPECT_TRUE(noted(6, "\"4294967298\""));
  EXPECT_TRUE(noted(7, "holds 1 of 4 values"));
  // The piece after a trailing comma is the editor's usual layout, not a slip.
  TileMapResult plain = TileMapLoader::LoadFile(Fixture("plain.tmx"));
  EXPECT_TRUE(plain.notes.empty()) << plain.notes.front().text;
}

TEST(TileMapLoader, ParsesSigned32BitPiecesOnly) {
  struct Case {
    const char* piece;
    std::optional<int32_t> value;
  };
  for (const Case& c : {Case{"0", 0}, Case{" 12 ", 12}, Case{"\t-7\r", -7}, Case{"+3", 3},
                        Case{"2147483647", 2147483647}, Case{"-2147483648", INT32_MIN}, Case{"2147483648", {}},
                        Case{"", {}}, Case{" ", {}}, Case{"-", {}}, Case{"1 2", {}}, Case{"0x10", {}}, Case{"3.5", {}}})
    EXPECT_EQ(TileMapLoader::ParseInt(c.piece), c.value) << '"' << c.piece << '"';
}

TEST(TileMapLoader, LoadReadsTheResourceAndLogsTextAndGrid) {
  testing_support::TempDir dir;
  std::filesystem::create_directories(dir / "Maps");
  std::filesystem::copy_file(Fixture("plain.tmx"), dir / "Maps/Little.tmx");
  setenv("KESTROVA_ASSET_DIR", dir.path().c_str(), 1);
  Log::Clear();
  Log::SetEcho(true);
  testing::internal::CaptureStderr();
  auto grid = TileMapLoader::Load("Maps/Little");
  std::string echoed = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(grid);
  // The grids are kept for whoever reads the log, but a normal run does not print them.
  EXPECT_EQ(echoed.find("0,0,0,4,"), std::string::npos) << echoed;
  EXPECT_NE(echoed.find("[Layer2D] (w,h)=(4,3)"), std::string::npos) << echoed;
  EXPECT_EQ(grid->Get(3, 2), 4);
  EXPECT_TRUE(Log::Contains("node val \n\n0,0,0,4,"));
  EXPECT_TRUE(Log::Contains("[Layer2D] (w,h)=(4,3)"));
  EXPECT_TRUE(Log::Contains("\n2,2,2,2,\n0,3,0,0,\n0,0,0,4,"));  // dump: bottom row first

  Log::Clear();
  EXPECT_FALSE(TileMapLoader::Load("Maps/Nowhere"));
  EXPECT_NE(TileMapLoader::LastError().find("Nowhere.tmx"), std::string::npos);
  EXPECT_TRUE(Log::Contains("Nowhere.tmx: cannot read"));
  unsetenv("KESTROVA_ASSET_DIR");
}

TEST(Layer2D, ReadsMinusOneAndIgnoresWritesOutside) {
  Layer2D g;
  g.Create(3, 2);
  EXPECT_EQ(g.Get(2, 1), 0);
  g.Set(2, 1, 9);
  g.Set(3, 0, 5);
  g.Set(-1, 0, 5);
  g.Set(0, 2, 5);
  EXPECT_EQ(g.Get(2, 1), 9);
  EXPECT_EQ(g.values(), (std::vector<int32_t>{0, 0, 0, 0, 0, 9}));
  for (auto [x, y] : {std::pair{3, 0}, {-1, 0}, {0, 2}, {0, -1}}) EXPECT_EQ(g.Get(x, y), -1);
}

}  // namespace
