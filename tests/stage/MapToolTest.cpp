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

TEST(MapTool, CheckReportsAMapThatCannotLoad) {
  auto problems = maptool::Check(Fixture("properties_first.tmx"));
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_NE(problems[0].find("properties_first.tmx:4"), std::string::npos) << problems[0];
  EXPECT_TRUE(Has(maptool::Check(Fixture("no_layer.tmx")), "no layer"));
}

TEST(MapTool, RenderDrawsTileKForChipKWithRowZeroAtTheBottom) {
  testing_support::TempDir dir;
  // Two columns of 2 x 2 tiles: tile 1 red, tile 2 green, tile 3 half-transparent blue.
  engine::Image tiles = engine::Image::Filled(4, 4, {0, 0, 0, 0});
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 2; ++x) {
      tiles.Set(2 + x, y, {255, 0, 0, 255});
      tiles.Set(x, 2 + y, {0, 255, 0, 255});
      tiles.Set(2 + x, 2 + y, {0, 0, 255, 0});
    }
  ASSERT_TRUE(engine::SavePng(dir / "t.png", tiles));
  std::ofstream(dir / "t.tsx") << "<tileset tilewidth=\"2\" tileheight=\"2\" columns=\"2\"><image source=\"t.png\"/></tileset>";
  std::ofstream(dir / "m.tmx") << "<map><tileset firstgid=\"1\" source=\"t.tsx\"/>"
                                  "<layer width=\"3\" height=\"2\"><data>\n0,3,4\n2,0,0\n</data></layer></map>";
  std::string error;
  ASSERT_TRUE(maptool::Render(dir / "m.tmx", dir / "m.png", &error)) << error;
  engine::Image out = engine::LoadPng(dir / "m.png");
  ASSERT_EQ(out.width, 6);
  ASSERT_EQ(out.height, 4);
  engine::Image::Pixel sky = out.At(0, 0);
  EXPECT_EQ(out.At(1, 3), (engine::Image::Pixel{255, 0, 0, 255}));  // chip 1 at (0, 0): bottom left
  EXPECT_EQ(out.At(3, 1), (engine::Image::Pixel{0, 255, 0, 255}));  // chip 2 at (1, 1)
  EXPECT_EQ(out.At(5, 0), sky);                                      // a clear tile shows the backdrop
  EXPECT_EQ(out.At(3, 3), sky);
  EXPECT_FALSE(maptool::Render(dir / "missing.tmx", dir / "x.png", &error));
}

}  // namespace
