/*
 * Checks the baked sprites and tileset against what the code asks for, then runs the sprite baker
 * itself. The sprite tests load the atlases afresh through LoadSheets, which pairs a JSON
 * description with its decoded pixels, and Pixels cuts single pictures out of them. The tileset
 * test compares the baked files with the committed copies. The baker test works in temporary
 * folders and needs the built tool, the authored art and the baked sprites to be in place.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

#include "AssetNames.h"
#include "AssetPaths.h"
#include "support/TempDir.h"

#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>

namespace {

namespace fs = std::filesystem;

// Reads in binary so that comparisons are byte for byte. A file that cannot be opened reads as
// empty text, which the JSON parser in LoadSheets answers with an exception.
std::string Slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// One atlas: its JSON description and its pixels, four bytes each, in rows from the top without
// padding.
struct Sheet {
  nlohmann::json doc;
  int w = 0, h = 0;
  std::vector<unsigned char> rgba;
};

std::map<std::string, Sheet> LoadSheets() {
  std::map<std::string, Sheet> out;
  for (auto name : asset_names::kSheets) {
    Sheet s;
    fs::path dir = asset_test::Baked() / "sprites";
    s.doc = nlohmann::json::parse(Slurp(dir / (std::string(name) + ".json")));
    int n = 0;
    // The final 4 forces four channels, so the stride is w * 4 whatever the PNG stores; n receives
    // the file's own channel count and is not used.
    unsigned char* px = stbi_load((dir / (std::string(name) + ".png")).string().c_str(), &s.w, &s.h, &n, 4);
    EXPECT_NE(px, nullptr) << name;
    // A failed decode is reported above and leaves rgba empty; freeing the null pointer afterwards
    // does nothing.
    if (px) s.rgba.assign(px, px + size_t(s.w) * s.h * 4);
    stbi_image_free(px);
    out[std::string(name)] = std::move(s);
  }
  return out;
}

// The pixels of one sprite, for comparing pictures.
std::vector<unsigned char> Pixels(const Sheet& s, const std::string& sprite) {
  // The sprite must be in the sheet, because operator[] on a const JSON object requires the key to
  // exist. Rows are copied one at a time: in an atlas 64 wide, a sprite at x=8, y=2 with w=4 has
  // its first row in bytes (2*64+8)*4 = 544 up to 560.
  auto f = s.doc["frames"][sprite]["frame"];
  int x = f["x"], y = f["y"], w = f["w"], h = f["h"];
  std::vector<unsigned char> out;
  for (int r = y; r < y + h; ++r)
    out.insert(out.end(), s.rgba.begin() + (size_t(r) * s.w + x) * 4, s.rgba.begin() + (size_t(r) * s.w + x + w) * 4);
  return out;
}

TEST(BakedSprites, EverySpriteAndAnimationTheCodeAsksForExists) {
  auto sheets = LoadSheets();
  // Names are pooled over all sheets, since the required list does not say which sheet holds a
  // sprite.
  std::set<std::string> sprites, anims;
  for (auto& [name, s] : sheets) {
    for (auto& [k, v] : s.doc["frames"].items()) sprites.insert(k);
    for (auto& t : s.doc["meta"]["frameTags"]) anims.insert(t["name"].get<std::string>());
  }
  auto req = asset_test::Required();
  for (auto& n : req["sprites"]) EXPECT_TRUE(sprites.count(n)) << "no sprite " << n;
  for (auto& n : req["animations"]) EXPECT_TRUE(anims.count(n)) << "no animation " << n;
  // The generated names are the ones baked (the header is what code compiles against).
  EXPECT_EQ(asset_names::sprite::Runners2_35, "Runners2_35");
  // The set holds a name once even if two sheets carry it, so such a repeat would make the counts
  // differ if the header lists both.
  EXPECT_EQ(std::size(asset_names::kSprites), sprites.size());
}

TEST(BakedSprites, FramesLieInsideTheirAtlasAndTagsNameRealFrames) {
  for (auto& [name, s] : LoadSheets()) {
    SCOPED_TRACE(name);
    EXPECT_EQ(s.doc["meta"]["image"], name + ".png");
    EXPECT_EQ(s.doc["meta"]["size"]["w"], s.w);
    EXPECT_EQ(s.doc["meta"]["size"]["h"], s.h);
    std::vector<std::string> order;
    for (auto& [k, v] : s.doc["frames"].items()) {
      auto f = v["frame"];
      EXPECT_GE(f["x"].get<int>(), 0);
      EXPECT_GE(f["y"].get<int>(), 0);
      // The right and bottom edges are exclusive, so a frame may end exactly at the atlas size.
      EXPECT_LE(f["x"].get<int>() + f["w"].get<int>(), s.w) << k;
      EXPECT_LE(f["y"].get<int>() + f["h"].get<int>(), s.h) << k;
      EXPECT_EQ(v["sourceSize"]["w"], f["w"]);
      order.push_back(k);
      auto px = Pixels(s, k);
      bool visible = false;
      // Byte 3 of a pixel is its alpha; one pixel that is not fully transparent is enough.
      for (size_t i = 3; i < px.size(); i += 4) visible |= px[i] != 0;
      EXPECT_TRUE(visible) << k << " is blank";
    }
    for (auto& t : s.doc["meta"]["frameTags"]) {
      ASSERT_FALSE(t["frames"].empty());
      for (auto& f : t["frames"]) EXPECT_TRUE(s.doc["frames"].contains(f)) << t["name"] << " -> " << f;
      EXPECT_GT(t["fps"].get<int>(), 0);
    }
  }
}

TEST(BakedSprites, EveryRunnerLooksDifferentInEveryPose) {
  auto sheets = LoadSheets();
  std::vector<std::string> runners;
  // Kept in a variable because a range-for over Required()["sprites"] would, before C++23, walk a
  // list whose map had already been destroyed.
  auto required = asset_test::Required();
  for (auto& n : required["sprites"])
    if (n.rfind("Runners", 0) == 0) runners.push_back(n);
  ASSERT_EQ(runners.size() % 4, 0u);
  for (int pose = 0; pose < 4; ++pose) {
    std::set<std::vector<unsigned char>> seen;
    // The required list gives a runner's four poses in a row, so pose 1 is at indices 1, 5, 9 and
    // so on. Runners are compared within a pose, not across poses.
    for (size_t r = size_t(pose); r < runners.size(); r += 4) {
      const std::string& n = runners[r];
      // The sheet name is the part before the first underscore: "Runners2_35" is looked up in
      // sheet "Runners2".
      auto px = Pixels(sheets[n.substr(0, n.find('_'))], n);
      EXPECT_TRUE(seen.insert(px).second) << n << " is a copy of another runner";
    }
  }
}

TEST(BakedSprites, TheSkyStaysSkyColouredDownToItsBottomRow) {
  // Pits show the lowest rows of the sky below the ground line: a pale band there reads as a white hole.
  auto sheets = LoadSheets();
  auto px = Pixels(sheets["Effects"], "Sky");
  ASSERT_FALSE(px.empty());
  for (size_t i = 0; i < px.size(); i += 4) {
    int r = px[i], g = px[i + 1], b = px[i + 2];
    // Blue must exceed red by more than 60 at every pixel. A pale 200,225,250 differs by 50 and
    // fails.
    EXPECT_GT(b - r, 60) << "sky row " << i / 4 << " is not blue: " << r << "," << g << "," << b;
  }
}

TEST(Tileset, TileKIsChipKAndTheCommittedCopyIsCurrent) {
  fs::path baked = asset_test::Baked() / "Maps", committed = asset_test::SourceDir() / "assets/maps";
  std::string tsx = Slurp(baked / "tiles.tsx");
  // Ids start at 0, so 212 tiles end at id 211, which is checked below.
  EXPECT_NE(tsx.find("tilecount=\"212\""), std::string::npos);
  EXPECT_NE(tsx.find("<tile id=\"1\">\n  <properties>\n   <property name=\"chip\" value=\"Floor\"/>"), std::string::npos);
  EXPECT_NE(tsx.find("<tile id=\"211\">\n  <properties>\n   <property name=\"chip\" value=\"WarpB\"/>"), std::string::npos);
  int w = 0, h = 0, n = 0;
  unsigned char* px = stbi_load((baked / "tiles.png").string().c_str(), &w, &h, &n, 4);
  ASSERT_NE(px, nullptr);
  EXPECT_EQ(w, 256);
  // 212 tiles at 16 to a row need 14 rows, as 13 rows hold just 208; a row is 16 pixels high.
  EXPECT_EQ(h, 14 * 16);
  stbi_image_free(px);
  EXPECT_EQ(Slurp(committed / "tiles.tsx"), tsx) << "run: cmake --build build --target kestrova_tileset_update";
  EXPECT_EQ(Slurp(committed / "tiles.png"), Slurp(baked / "tiles.png"))
      << "run: cmake --build build --target kestrova_tileset_update";
}

TEST(SpriteBaker, BakesByteIdenticalOutputAndRejectsBrokenArt) {
  testing_support::TempDir a, b;
  fs::path baker = asset_test::BinDir() / "tools/assets/kestrova-sprite-baker";
  fs::path art = asset_test::SourceDir() / "assets/sprites";
  // All outputs go under `out`, so runs do not overwrite each other. The quotes keep paths with
  // spaces whole, and both output streams go to the log that the error cases search.
  auto bake = [&](const fs::path& artDir, const fs::path& out) {
    std::string cmd = "'" + baker.string() + "' --art '" + artDir.string() + "' --out '" + (out / "s").string() +
                      "' --header '" + (out / "h/AssetNames.h").string() + "' --tileset '" + (out / "t").string() +
                      "' --contact '" + (out / "c.png").string() + "' > '" + (out / "log").string() + "' 2>&1";
    return std::system(cmd.c_str());
  };
  // Baking the same art into two different folders shows that neither the output path nor the run
  // itself changes the bytes.
  ASSERT_EQ(bake(art, a.path()), 0);
  ASSERT_EQ(bake(art, b.path()), 0);
  for (auto& e : fs::recursive_directory_iterator(a.path() / "s")) {
    if (!e.is_regular_file()) continue;
    auto rel = fs::relative(e.path(), a.path());
    EXPECT_EQ(Slurp(e.path()), Slurp(b.path() / rel)) << rel;
    // The fresh bake must also match the build's own sprites, so a stale build folder fails here.
    EXPECT_EQ(Slurp(e.path()), Slurp(asset_test::Baked() / "sprites" / fs::relative(e.path(), a.path() / "s"))) << rel;
  }
  EXPECT_EQ(Slurp(a.path() / "c.png"), Slurp(b.path() / "c.png"));

  struct Case {
    const char* art;
    const char* message;
  } cases[] = {
      {"sheet S\nsprite A\nkZ\nend\n", "colour not in the palette: Z"},
      {"sheet S\nsprite A\nk\nend\nsprite A\nk\nend\n", "name used twice: A"},
      {"sheet S\nmake A = Missing\n", "no part or sprite named Missing"},
      {"sheet S\nsprite A\nk\n", "grid without \"end\""},
      {"sheet S size 2x2\nsprite A\nk\nend\n", "A is 1x1, its sheet wants 2x2"},
      {"sheet S\nsprite A\nk\nend\nanim Go fps 4 A B\n", "animation frame B is not a sprite"},
      {"sheet S\nsprite A\nk\nend\ntiles 4 4 A\ntile 9 X A\n", "chip outside the tileset"},
  };
  for (auto& c : cases) {
    testing_support::TempDir dir;
    fs::create_directories(dir.path() / "art");
    // The palette defines k alone, which is what makes Z an unknown colour in the first case. The
    // unnamed stream closes at the end of the statement, so the file is complete before the baker
    // starts.
    std::ofstream(dir.path() / "art/palette.txt") << "k #000000\n";
    std::ofstream(dir.path() / "art/10-x.txt") << c.art;
    EXPECT_NE(bake(dir.path() / "art", dir.path()), 0) << c.art;
    EXPECT_NE(Slurp(dir.path() / "log").find(c.message), std::string::npos) << Slurp(dir.path() / "log");
  }
}

}  // namespace
