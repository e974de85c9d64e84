// kestrova-map: what check reports and what dump prints.
#include <gtest/gtest.h>

#include <fstream>

#include "MapTool.h"
#include "platform/engine/Image.h"
#include "support/TempDir.h"

namespace {

std::filesystem::path Fixture(const std::string& name) {
  return std::filesystem::path(STAGE_FIXTURES) / name;
}

bool Has(const std::vector<std::string>& lines, const std::string& text) {
  for (const auto& l : lines)
    if (l.find(text) != std::string::npos) return true;
  return false;
}

TEST(MapTool, DumpPrintsTheChipsAsLoadedTopRowFirst) {
  std::string out, error;
  ASSERT_TRUE(maptool::Dump(Fixture("plain.tmx"), out, &error)) << error;
  EXPECT_EQ(out, "4 3\n0,0,0,3\n0,2,0,0\n1,1,1,1\n");
  ASSERT_TRUE(maptool::Dump(Fixture("pieces.tmx"), out, &error));
  EXPECT_EQ(out, "4 4\n0,1,2,0\n6,7,8,9\n0,11,0,0\n12,0,0,0\n");
  EXPECT_FALSE(maptool::Dump(Fixture("no_width.tmx"), out, &error));
  EXPECT_NE(error.find("no_width.tmx:3"), std::string::npos);
}

TEST(MapTool, CheckPassesACleanMapAndNamesEveryProblemWithItsPlace) {
  EXPECT_TRUE(maptool::Check(Fixture("plain.tmx")).empty());

  testing_support::TempDir dir;
  std::ofstream(dir / "slips.tmx") << "<?xml version=\"1.0\"?>\n"
                                      "<map width=\"3\" height=\"2\">\n"
                                      " <tileset firstgid=\"2\" source=\"tiles.tsx\"/>\n"
                                      " <layer width=\"3\" height=\"2\"><data encoding=\"csv\">\n"
                                      "2,13,38,\n"
                                      "2,2147483650,2\n"
                                      "</data></layer>\n"
                                      "</map>\n";
  auto problems = maptool::Check(dir / "slips.tmx");
  std::string file = (dir / "slips.tmx").string();
  EXPECT_TRUE(Has(problems, file + ":3: the tileset's firstgid must be 1")) << testing::PrintToString(problems);
  EXPECT_TRUE(Has(problems, file + ":6:3: \"2147483650\" is not a 32-bit integer"));  // a flipped tile
  EXPECT_TRUE(Has(problems, file + ":5: cell (1, 1): value 13 has no chip of that number"));
  EXPECT_TRUE(Has(problems, file + ":5: cell (2, 1): value 38 is a reserved chip"));
  // Characters and map objects of later subsystems are accepted.
  std::ofstream(dir / "later.tmx") << "<map><tileset firstgid=\"1\" source=\"tiles.tsx\"/>"
                                      "<layer width=\"3\" height=\"1\"><data>129,209,212</data></layer></map>";
  EXPECT_TRUE(maptool::Check(dir / "later.tmx").empty()) << testing::PrintToString(maptool::Check(dir / "later.tmx"));
}

TEST(MapTool, CheckNamesChipsThatLackTheNeighboursTheyNeed) {
  // The fixture with one of every chip has each where it belongs.
  EXPECT_TRUE(maptool::Check(Fixture("every_chip.tmx")).empty())
      << testing::PrintToString(maptool::Check(Fixture("every_chip.tmx")));
  testing_support::TempDir dir;
  // Rows from the top (gid = chip + 1): a plant on its pipe's left half, one on the right half, one on
  // nothing; a spike under a brick, one in the air, one carried by the pipe across the map's loop.
  std::ofstream(dir / "lonely.tmx") << "<map><tileset firstgid=\"1\" source=\"tiles.tsx\"/>"
                                       "<layer width=\"8\" height=\"4\"><data>\n"
                                       "0,0,0,0,3,0,0,0,\n"
                                       "0,0,0,0,194,0,193,0,\n"
                                       "204,204,0,0,0,0,0,0,\n"
                                       "8,8,8,8,0,204,0,193\n"
                                       "</data></layer></map>";
  auto problems = maptool::Check(dir / "lonely.tmx");
  const std::string file = (dir / "lonely.tmx").string();
  EXPECT_TRUE(Has(problems, file + ":4: cell (1, 1): PipeFlower needs the left half of a pipe directly below it"))
      << testing::PrintToString(problems);
  EXPECT_TRUE(Has(problems, file + ":5: cell (5, 0): PipeFlower needs the left half"));
  EXPECT_TRUE(Has(problems, file + ":3: cell (6, 2): Spike needs a solid chip beside it to carry it"));
  EXPECT_FALSE(Has(problems, "cell (0, 1)"));  // on its pipe
  EXPECT_FALSE(Has(problems, "cell (4, 2)"));  // under the brick
  EXPECT_EQ(problems.size(), 3u) << testing::PrintToString(problems);
}

TEST(MapTool, CheckReportsAMapThatCannotLoad) {
  auto problems = maptool::Check(Fixture("properties_first.tmx"));
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_NE(problems[0].find("properties_first.tmx:4"), std::string::npos) << problems[0];
  EXPECT_TRUE(Has(maptool::Check(Fixture("no_layer.tmx")), "no layer"));
}

TEST(MapTool, RenderShowsTheGamesOwnPiecesAndTheTilesOfObjectsWithRowZeroAtTheBottom) {
  testing_support::TempDir dir;
  // Two columns: ground two chips deep on the left, one deep on the right with a coin two cells above it.
  // The tileset is not beside the map, so the one the build baked is used.
  std::ofstream(dir / "m.tmx") << "<map><tileset firstgid=\"1\" source=\"tiles.tsx\"/>"
                                  "<layer width=\"2\" height=\"3\"><data>\n0,129\n2,0\n2,2\n</data></layer></map>";
  std::string error;
  ASSERT_TRUE(maptool::Render(dir / "m.tmx", dir / "m.png", &error)) << error;
  engine::Image out = engine::LoadPng(dir / "m.png");
  ASSERT_EQ(out.width, 32);
  ASSERT_EQ(out.height, 48);
  using P = engine::Image::Pixel;
  auto green = [](P p) { return p.g > p.r + 60 && p.g > p.b + 40; };
  auto brown = [](P p) { return p.r > p.b + 40 && p.r > p.g; };
  // Ground with nothing above shows its grass top; ground under ground shows plain earth, as in play.
  EXPECT_TRUE(green(out.At(2, 16))) << "top of the left ground";
  EXPECT_TRUE(brown(out.At(2, 32))) << "the left ground's lower chip is earth, not grass";
  EXPECT_TRUE(green(out.At(18, 32))) << "top of the right ground";
  // The coin is no block piece: it keeps its editor tile, which is drawn (not the sky).
  const P sky = out.At(2, 2);
  int coinPixels = 0;
  for (int y = 0; y < 16; ++y)
    for (int x = 16; x < 32; ++x) coinPixels += !(out.At(x, y) == sky);
  EXPECT_GT(coinPixels, 20);
  EXPECT_FALSE(maptool::Render(dir / "missing.tmx", dir / "x.png", &error));
}

}  // namespace
