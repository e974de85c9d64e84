/*
 * Checks drawing in two stages: CollectDrawList turns the world into ordered draw records, and the
 * painter turns those into pixels. The DrawListTest cases inspect the records without running a
 * frame. The PainterTest cases build the fixture scene, run one frame and read the recorder's
 * picture back. World, atlas, input and recorder are shared, so the fixture resets them and
 * attaches a 256 × 160 target, where one pixel is one world unit for the fixture's camera.
 */
#include <gtest/gtest.h>

#include "FixtureScene.h"
#include "platform/Input.h"
#include "platform/Localization.h"
#include "platform/Screen.h"
#include "platform/engine/DrawList.h"
#include "platform/engine/DynamicMesh.h"
#include "platform/headless/Headless.h"
#include "support/TempDir.h"

namespace {

namespace World = engine::World;
using engine::Vector3;

class DrawListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    World::ResetAll();
    engine::Atlas::Clear();
    headless::ResetInput();
    headless::Attach(256, 160);
  }
  void TearDown() override {
    World::ResetAll();
    engine::Atlas::Clear();
    Input::Reset();
  }
  static engine::SpriteRenderer* Add(const char* name, int order, float z) {
    engine::Object* o = World::Create(name);
    o->transform.SetPosition({0, 0, z});
    auto* sr = o->AddComponent<engine::SpriteRenderer>();
    // The atlas is empty in the tests that use this helper: a sprite name is enough to get into
    // the list, without a frame behind it.
    sr->sprite = "Flag";
    sr->sortingOrder = order;
    return sr;
  }
  static std::vector<std::string> Names(const engine::DrawList& list) {
    std::vector<std::string> out;
    // An entry of the order holds an index into either the meshes or the sprites, so the flag must
    // be looked at first.
    for (auto& item : list.order)
      out.push_back(item.mesh ? list.meshes[item.index].objectName : list.sprites[item.index].objectName);
    return out;
  }
};

TEST_F(DrawListTest, BackToFrontBySortingOrderThenDepthThenCreation) {
  Add("front", 5, 0);
  Add("far", 0, 3);
  Add("near", 0, -1);
  Add("near2", 0, -1);
  // The three that must not appear have the highest order, so a leak would show at the end of the
  // list.
  Add("hidden", 9, 0)->gameObject()->SetActive(false);
  Add("off", 9, 0)->enabled = false;
  Add("nothing", 9, 0)->sprite.clear();
  engine::Object* beam = World::Create("beam");
  auto* mesh = beam->AddComponent<engine::DynamicMesh>();
  mesh->sortingOrder = 2;
  mesh->AddQuad({0, 0}, {4, 0}, {4, 4}, {0, 4});
  // A larger z is farther away, so far comes before the two at -1, which keep their creation
  // order. The mesh, at order 2, is sorted in among the sprites.
  EXPECT_EQ(Names(engine::CollectDrawList()), (std::vector<std::string>{"far", "near", "near2", "beam", "front"}));
}

TEST_F(DrawListTest, WorldTransformGivesRotationScaleAndFlips) {
  engine::Object* parent = World::Create("parent");
  parent->transform.SetPosition({100, 50, 0});
  parent->transform.SetLocalEulerAngles({0, 0, 30});
  parent->transform.SetLocalScale({2, 2, 1});
  auto* child = Add("child", 0, 0);
  // With false the child keeps its local values instead of its place in the world.
  child->transform()->SetParent(&parent->transform, false);
  child->transform()->SetLocalPosition({10, 0, 0});
  child->transform()->SetLocalEulerAngles({0, 0, 15});
  child->transform()->SetLocalScale({1, -1, 1});
  engine::Object* turned = World::Create("turned");  // half a turn about y shows as a mirror
  turned->transform.SetLocalEulerAngles({0, 180, 0});
  turned->AddComponent<engine::SpriteRenderer>()->sprite = "Flag";
  auto list = engine::CollectDrawList();
  const engine::SpriteDraw* c = list.FindObject("child");
  ASSERT_NE(c, nullptr);
  // The local offset of 10 is doubled by the parent's scale and turned by 30 degrees, which puts
  // the child at about (117.32, 60).
  EXPECT_NEAR(c->position.x, 100 + 20 * std::cos(30 * 3.14159265f / 180), 1e-3);
  EXPECT_NEAR(c->position.y, 50 + 20 * std::sin(30 * 3.14159265f / 180), 1e-3);
  EXPECT_NEAR(c->rotation, 45, 1e-3);
  EXPECT_NEAR(c->scale.x, 2, 1e-4);
  // The rotations add up to 45, and the flip survives as a sign: 2 times -1.
  EXPECT_NEAR(c->scale.y, -2, 1e-4);
  const engine::SpriteDraw* t = list.FindObject("turned");
  // A mirror in x equals rotation by 180 with y mirrored.
  EXPECT_NEAR(std::fabs(t->rotation), 180, 1e-3);
  EXPECT_NEAR(t->scale.y, -1, 1e-4);
}

TEST_F(DrawListTest, TextsAndBoxesComeAlong) {
  engine::Object* o = World::Create("label");
  o->transform.SetLocalScale({1, 2, 1});
  auto* t = o->AddComponent<engine::TextLabel>();
  t->text = "READY";
  t->fontSize = 8;
  engine::Gui::Box({1, 2, 3, 4}, "box");
  auto list = engine::CollectDrawList();
  ASSERT_NE(list.FindText("EAD"), nullptr);
  // The label's y scale of 2 doubles the size of 8. FindText matches part of a text.
  EXPECT_FLOAT_EQ(list.FindText("EAD")->fontSize, 16);
  ASSERT_EQ(list.boxes.size(), 1u);
  EXPECT_EQ(list.boxes[0].text, "box");
  // A label by key follows the language.
  Localization::SetEntry("title.start", "English", "START");
  Localization::SetEntry("title.start", "Japanese", "スタート");
  // The key takes the place of the text set above, and the language is looked up at each
  // collection, so switching it needs no change to the label.
  t->key = "title.start";
  Localization::SetLanguage("Japanese");
  EXPECT_NE(engine::CollectDrawList().FindText("スタート"), nullptr);
  Localization::SetLanguage("English");
  EXPECT_NE(engine::CollectDrawList().FindText("START"), nullptr);
  Localization::Clear();
}

// Adds nothing to the fixture; it gives the pixel tests a suite name of their own.
class PainterTest : public DrawListTest {};

TEST_F(PainterTest, FlagsLandWhereTheyBelongTurnedFlippedAndOutlined) {
  fixture::BuildScene();
  headless::RunFrames(1);
  engine::Image img = headless::Recorder().ReadPixels();
  ASSERT_EQ(img.width, 256);
  ASSERT_EQ(img.height, 160);
  for (const auto& e : fixture::kExpected)
    EXPECT_EQ(img.At(e.i, e.j), e.colour) << "target pixel " << e.i << "," << e.j;
}

TEST_F(PainterTest, ColourAlphaAndBarsOnAFourThreeWindow) {
  fixture::BuildScene();
  World::Find("plain")->GetComponent<engine::SpriteRenderer>()->color = {1, 1, 1, 0.5f};
  World::Find("flipped")->GetComponent<engine::SpriteRenderer>()->color = {0.5f, 0.5f, 0.5f, 1};
  auto* cam = engine::Camera::main();
  // A width of 1024 gives 4 pixels a unit, so the picture is 640 high; the 128 rows left over make
  // two bars of 64.
  cam->viewport = {0, 64.0f / 768, 1, 640.0f / 768};
  Input::SetScreenSize(1024, 768);
  headless::RunFrames(1);
  engine::Image img = headless::Recorder().ReadPixels();
  ASSERT_EQ(img.width, 1024);
  EXPECT_EQ(img.At(500, 10), (fixture::Pixel{0, 0, 0, 255}));   // bar above
  EXPECT_EQ(img.At(500, 760), (fixture::Pixel{0, 0, 0, 255}));  // bar below
  EXPECT_EQ(img.At(500, 70), fixture::kBackground);
  // Takes a logical pixel to the window: scaled by 4, moved below the bar, and one pixel in from
  // the block's edge. (62, 80) becomes (249, 385).
  auto at = [&](int i, int j) { return img.At(i * 4 + 1, 64 + j * 4 + 1); };
  // Half of 255 red gives 128, and half of the background's 128 blue gives 64.
  EXPECT_EQ(at(62, 80), (fixture::Pixel{128, 0, 64, 255}));  // half red over the background
  EXPECT_EQ(at(194, 80), (fixture::Pixel{128, 0, 0, 255}));  // darkened red
}

TEST_F(PainterTest, ScreenshotWritesThePaintedFrame) {
  fixture::BuildScene();
  testing_support::TempDir dir;
  // This only places a request; the file is written once a frame has been painted.
  Screen::CaptureScreenshot(dir / "shot.png");
  std::string error;
  EXPECT_FALSE(Screen::SaveScreenshotNow(dir / "early.png", &error));  // nothing drawn yet
  headless::RunFrames(1);
  engine::Image back = engine::LoadPng(dir / "shot.png");
  ASSERT_EQ(back.width, 256);
  // The same point of the plain flag that the expected table lists as red.
  EXPECT_EQ(back.At(62, 80), fixture::kRed);
}

}  // namespace
