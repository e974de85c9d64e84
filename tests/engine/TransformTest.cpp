/*
 * Checks how local and world placement convert into each other through a parent's position,
 * rotation and scale, and how links between parent and child are changed. The world is global, so
 * each test resets it before building its objects and again when done.
 */
#include <gtest/gtest.h>

#include "frame/Util.h"
#include "platform/engine/World.h"

namespace {

using engine::Vector3;
namespace World = engine::World;

// Rotations go through floating-point sines and cosines, so exact comparison would fail; all three
// axes are reported even if the first is off.
void ExpectNear(Vector3 a, Vector3 b) {
  EXPECT_NEAR(a.x, b.x, 1e-4);
  EXPECT_NEAR(a.y, b.y, 1e-4);
  EXPECT_NEAR(a.z, b.z, 1e-4);
}

// The child's offset is scaled, then turned, then moved: 100 + 2 * 10 = 120, and half a turn about
// y negates the offset, giving 100 - 20 = 80.
TEST(Transform, ChildFollowsParentScaleAndRotation) {
  World::ResetAll();
  auto* parent = World::Create("p");
  auto* child = World::Create("c", &parent->transform);
  child->transform.SetLocalPosition({10, 0, 0});
  parent->transform.SetLocalPosition({100, 50, 0});
  parent->transform.SetLocalScale({2, 2, 1});
  ExpectNear(child->transform.position(), {120, 50, 0});
  parent->transform.SetLocalEulerAngles({0, 180, 0});  // turned around: faces left
  ExpectNear(child->transform.position(), {80, 50, 0});
  parent->transform.SetLocalEulerAngles({180, 0, 0});  // flipped upside down keeps x
  ExpectNear(child->transform.position(), {120, 50, 0});
  World::ResetAll();
}

TEST(Transform, SettingWorldPositionUnderAParent) {
  World::ResetAll();
  auto* parent = World::Create("p");
  parent->transform.SetLocalPosition({5, 5, 0});
  parent->transform.SetLocalEulerAngles({0, 0, 90});
  auto* child = World::Create("c", &parent->transform);
  // The target lies 10 above the parent. With the parent turned by 90° its local x axis points up
  // in the world, so the stored local position is (10, 0).
  child->transform.SetPosition({5, 15, 0});
  ExpectNear(child->transform.localPosition(), {10, 0, 0});
  // Reparenting keeps the world position by default.
  child->transform.SetParent(nullptr);
  ExpectNear(child->transform.position(), {5, 15, 0});
  // Detaching must update the old parent's list as well as the child's link.
  EXPECT_EQ(parent->transform.childCount(), 0);
  World::ResetAll();
}

TEST(Transform, UtilAccessorsKeepOtherComponents) {
  World::ResetAll();
  auto* o = World::Create("o");
  auto* t = &o->transform;
  t->SetPosition({1, 2, 3});
  Util::SetP2(t, 7, 8);
  ExpectNear(t->position(), {7, 8, 3});
  Util::AddPX(t, 1);
  Util::AddPY(t, -1);
  Util::SetPZ(t, -2);
  ExpectNear(t->position(), {8, 7, -2});
  // Sets all three axes, which is why z still reads 3 after y alone is negated.
  Util::SetS(t, 3);
  Util::SetSY(t, -3);
  EXPECT_EQ(Util::SX(t), 3);
  EXPECT_EQ(Util::SY(t), -3);
  EXPECT_EQ(Util::SZ(t), 3);
  EXPECT_EQ(Util::Alpha(engine::Color{0.1f, 0.2f, 0.3f, 1}, 0.5f), (engine::Color{0.1f, 0.2f, 0.3f, 0.5f}));
  World::ResetAll();
}

// The parent that would close the circle is refused and both existing links stay. With a loop,
// following parents to work out a world position would never end.
TEST(Transform, RefusesLoops) {
  World::ResetAll();
  auto* a = World::Create("a");
  auto* b = World::Create("b", &a->transform);
  a->transform.SetParent(&b->transform);
  EXPECT_EQ(a->transform.parent(), nullptr);
  EXPECT_EQ(b->transform.parent(), &a->transform);
  World::ResetAll();
}

}  // namespace
