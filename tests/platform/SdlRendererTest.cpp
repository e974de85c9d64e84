#include <gtest/gtest.h>

#include "FixtureScene.h"
#include "platform/Input.h"
#include "platform/engine/DynamicMesh.h"
#include "platform/Renderer.h"
#include "platform/Screen.h"
#include "platform/headless/Headless.h"
#include "platform/sdl/SdlPlatform.h"
#include "support/TempDir.h"

namespace {

namespace World = engine::World;
using fixture::Pixel;

// The real SDL renderer (dummy video driver, software renderer, as the test environment sets) draws the
// fixture scene into a 4:3 window: bars above and below, the logical screen 4 window pixels per unit.
class SdlRendererTest : public ::testing::Test {
 protected:
  sdl::Platform platform;
  void SetUp() override {
    World::ResetAll();
    engine::Atlas::Clear();
    std::string error;
    ASSERT_TRUE(platform.Open(fixture::HiddenWindow(), &error)) << error;
    ASSERT_EQ(Input::screenWidth(), 1024);
    fixture::BuildScene();
    engine::Camera::main()->viewport = {0, 64.0f / 768, 1, 640.0f / 768};
  }
  void TearDown() override {
    platform.Close();
    World::ResetAll();
    engine::Atlas::Clear();
    Input::Reset();
  }
  // The window pixel in the middle of target pixel (i, j).
  static Pixel At(const engine::Image& img, int i, int j) { return img.At(i * 4 + 2, 64 + j * 4 + 2); }
  static bool Lit(Pixel p) { return p.r > 160 && p.g > 160 && p.b > 160; }
};

TEST_F(SdlRendererTest, BarsTurnedAndFlippedSpritesAndAJapaneseLabel) {
  platform.Frame();
  engine::Image img = render::Current()->ReadPixels();
  ASSERT_EQ(img.width, 1024);
  ASSERT_EQ(img.height, 768);
  // Bars: black outside the viewport, the camera's background inside.
  for (int x : {0, 300, 1023}) {
    EXPECT_EQ(img.At(x, 0), (Pixel{0, 0, 0, 255}));
    EXPECT_EQ(img.At(x, 63), (Pixel{0, 0, 0, 255}));
    EXPECT_EQ(img.At(x, 704), (Pixel{0, 0, 0, 255}));
    EXPECT_EQ(img.At(x, 767), (Pixel{0, 0, 0, 255}));
    EXPECT_EQ(img.At(x, 64), fixture::kBackground);
    EXPECT_EQ(img.At(x, 703), fixture::kBackground);
  }
  for (const auto& e : fixture::kExpected) EXPECT_EQ(At(img, e.i, e.j), e.colour) << "target pixel " << e.i << "," << e.j;
  // The label: bright glyph pixels around (128, 130), i.e. window (512, 184); none where no text is.
  int lit = 0, stray = 0;
  for (int y = 150; y < 220; ++y)
    for (int x = 300; x < 724; ++x) lit += Lit(img.At(x, y));
  for (int y = 150; y < 220; ++y)
    for (int x = 0; x < 200; ++x) stray += Lit(img.At(x, y));
  EXPECT_GT(lit, 400);
  EXPECT_EQ(stray, 0);
}

// A label takes its place among the sprites by sorting order: a panel above it hides it, one below it
// does not, and the world above a label is still drawn over the label's layer.
TEST_F(SdlRendererTest, LabelsAndSpritesInterleaveBySortingOrder) {
  struct Case {
    int labelOrder, panelOrder;
    bool labelShows;
  };
  const Case cases[] = {{5, 10, false}, {20, 10, true}, {10, 10, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE("label " + std::to_string(c.labelOrder) + ", panel " + std::to_string(c.panelOrder));
    if (&c != cases) {
      TearDown();
      SetUp();
    }
    World::Find("label")->GetComponent<engine::TextLabel>()->sortingOrder = c.labelOrder;
    // The flag stretched into a panel over the label: world x 8..248, y 118..142.
    engine::Object* panel = fixture::Sprite("panel", {128, 130, 0});
    panel->transform.SetLocalScale({30, 6, 1});
    panel->GetComponent<engine::SpriteRenderer>()->sortingOrder = c.panelOrder;
    platform.Frame();
    engine::Image img = render::Current()->ReadPixels();
    int lit = 0;
    for (int y = 150; y < 220; ++y)
      for (int x = 300; x < 724; ++x) lit += Lit(img.At(x, y));
    if (c.labelShows)
      EXPECT_GT(lit, 400);
    else
      EXPECT_EQ(lit, 0);
    // The flags below stay as they were, whichever layer they were drawn in.
    for (const auto& e : fixture::kExpected) EXPECT_EQ(At(img, e.i, e.j), e.colour) << e.i << "," << e.j;
    // The panel itself: red on its left half, green on its right.
    EXPECT_EQ(At(img, 100, 36), fixture::kRed);
    EXPECT_EQ(At(img, 200, 36), fixture::kGreen);
  }
}

TEST_F(SdlRendererTest, AgreesWithTheSoftwarePainterOutsideTheText) {
  World::Find("label")->SetActive(false);
  World::Find("plain")->GetComponent<engine::SpriteRenderer>()->color = {1, 1, 1, 0.5f};
  // A beam: a textured quad stretched over the flag, and a plain coloured triangle.
  engine::Object* beam = World::Create("beam");
  beam->transform.SetPosition({160, 120, 0});
  auto* mesh = beam->AddComponent<engine::DynamicMesh>();
  mesh->sprite = "Flag";
  mesh->AddQuad({0, 0}, {40, 0}, {40, 10}, {0, 10});
  auto* flat = World::Create("flat")->AddComponent<engine::DynamicMesh>();
  flat->vertices = {{{20, 100}, {}, {0, 1, 1, 1}}, {{50, 100}, {}, {0, 1, 1, 1}}, {{20, 140}, {}, {0, 1, 1, 1}}};
  flat->triangles = {0, 1, 2};
  platform.Frame();
  engine::Image sdlImg = render::Current()->ReadPixels();
  engine::Image ref = headless::Paint(engine::CollectDrawList(), 1024, 768);
  ASSERT_EQ(sdlImg.width, ref.width);
  int differ = 0;
  for (int y = 0; y < ref.height; ++y)
    for (int x = 0; x < ref.width; ++x) {
      // SDL's software geometry spreads a texture's texels over its width minus one: inside the textured
      // beam the texel edges land up to a texel apart, so it is checked on its own below.
      if (x >= 160 * 4 && x < 200 * 4 && y >= 64 + 30 * 4 && y < 64 + 40 * 4) continue;
      Pixel a = sdlImg.At(x, y), b = ref.At(x, y);
      if (std::abs(a.r - b.r) > 2 || std::abs(a.g - b.g) > 2 || std::abs(a.b - b.b) > 2) ++differ;
    }
  EXPECT_LT(differ, ref.width * ref.height / 1000) << "pixels that differ";
  // The meshes are there at all: the beam's red half and the cyan triangle.
  for (const engine::Image* img : {&sdlImg, &ref}) {
    EXPECT_EQ(At(*img, 175, 37), fixture::kRed);
    EXPECT_EQ(At(*img, 195, 37), fixture::kGreen);
    EXPECT_EQ(At(*img, 161, 31), fixture::kBlue);
    EXPECT_EQ(At(*img, 201, 35), fixture::kBackground);
  }
  EXPECT_EQ(At(sdlImg, 25, 55), (Pixel{0, 255, 255, 255}));
}

TEST_F(SdlRendererTest, ScreenshotOfTheFrameIsAPng) {
  testing_support::TempDir dir;
  Screen::CaptureScreenshot(dir / "ScreenShot.png");
  platform.Frame();
  engine::Image back = engine::LoadPng(dir / "ScreenShot.png");
  ASSERT_EQ(back.width, 1024);
  EXPECT_EQ(At(back, 62, 80), fixture::kRed);
  // The window can be driven as a whole: a resize refits nothing by itself but is reported to the game.
  EXPECT_EQ(Screen::width(), 1024);
  EXPECT_EQ(Screen::height(), 768);
}

TEST_F(SdlRendererTest, TextIsDrawnInWholePixelsOfThePixelFont) {
  // At 4 window pixels per unit a 9-unit label would be 36 pixels: the pixel font draws it at 32, two window
  // pixels per font pixel, with no blended edge pixels.
  for (const char* n : {"plain", "turned", "flipped", "outlined"}) World::Find(n)->SetActive(false);
  auto* label = World::Find("label")->GetComponent<engine::TextLabel>();
  label->text = "Kestrova 3 2 1 GO!";
  label->fontSize = 9;
  platform.Frame();
  engine::Image img = render::Current()->ReadPixels();
  int lit = 0, other = 0;
  for (int y = 140; y < 230; ++y) {
    int run = 0;
    for (int x = 0; x < 1024; ++x) {
      Pixel p = img.At(x, y);
      const bool white = p == Pixel{255, 255, 255, 255};
      if (!white && !(p == fixture::kBackground)) ++other;
      if (white) {
        ++lit;
        ++run;
      } else if (run) {
        EXPECT_EQ(run % 2, 0) << "a run of " << run << " text pixels at (" << x << ", " << y << ")";
        run = 0;
      }
    }
  }
  EXPECT_GT(lit, 500);
  EXPECT_EQ(other, 0) << "blended pixels at the glyphs' edges";
}

TEST_F(SdlRendererTest, TilesSetEdgeToEdgeShowNoSeamAtAnyCameraPosition) {
  // A camera between whole units must not open gaps between sprites that touch in the world.
  for (const char* n : {"plain", "turned", "flipped", "outlined", "label"}) World::Find(n)->SetActive(false);
  for (int k = 0; k < 12; ++k) fixture::Sprite("tile", {float(64 + 8 * k), 100, 0});
  for (float dx : {0.0f, 0.25f, 0.5f, 0.75f, -0.3f, 0.999f}) {
    engine::Camera::main()->transform()->SetPosition({128 + dx, 80.4f + dx, -10});
    platform.Frame();
    engine::Image img = render::Current()->ReadPixels();
    // Target row 60 crosses every tile (world y 100 is 20 units above the view centre); tiles span 61..155.
    for (int i = 62; i < 154; ++i) EXPECT_NE(At(img, i, 60), fixture::kBackground) << "seam at " << i << ", dx " << dx;
  }
}

}  // namespace
