/*
 * Checks hit queries against a registry of circular targets. Attack tests one circle and
 * AttackCapsule a swept one; a target that is hit gets marked, loses hit points unless shielded,
 * and is passed to the callback if it ends at zero or below. Every test starts from an emptied
 * world and a new registry, and fills the list itself, because list order decides the order of
 * callbacks.
 */
#include <gtest/gtest.h>

#include "platform/engine/World.h"
#include "runner/AttackManager.h"

namespace {

namespace World = engine::World;

class AttackManagerTest : public ::testing::Test {
 protected:
  // Both resets are needed: with only the static pointer cleared, Create would find the registry
  // still in the scene. A failed assertion here also keeps the test body from running with a null
  // m.
  void SetUp() override {
    World::Reset();
    AttackManager::This = nullptr;
    m = AttackManager::Create();
    ASSERT_NE(m, nullptr);
  }
  void TearDown() override {
    World::Reset();
    AttackManager::This = nullptr;
  }
  AttackManager* m = nullptr;
};

TEST_F(AttackManagerTest, CreateReusesTheSceneRegistry) {
  EXPECT_EQ(AttackManager::Create(), m);
  // Dropping the cached pointer forces Create to look in the scene, where it must find the same
  // object instead of making a second.
  AttackManager::This = nullptr;
  EXPECT_EQ(AttackManager::Create(), m);
  EXPECT_EQ(World::Find("AttackManager"), m->gameObject());
}

TEST_F(AttackManagerTest, OnlyEnemiesAndTheLocalRunnerAreTargets) {
  AtTarget* local = m->AppendAtTarget({0, 0}, 8, 100, 3);
  AtTarget* other = m->AppendAtTarget({0, 0}, 8, 100, 4);
  AtTarget* enemy = m->AppendAtTarget({0, 0}, 8, 100, AtTarget::ownerEnemy);
  AttackManager::localRunnerTarget = local;
  // A weapon of owner 3 never hits owner 3's own target; another player's runner is hit on its own device.
  EXPECT_TRUE(m->Attack({0, 0}, 4, 10, 3));
  EXPECT_EQ(local->hitPoint, 100);
  EXPECT_EQ(other->hitPoint, 100);
  EXPECT_EQ(enemy->hitPoint, 90);
  EXPECT_TRUE(m->Attack({0, 0}, 4, 10, 4));
  EXPECT_EQ(local->hitPoint, 90);
  EXPECT_FALSE(other->hit);
  // Enemies do not hit each other.
  enemy->hit = false;
  EXPECT_TRUE(m->Attack({0, 0}, 4, 10, AtTarget::ownerEnemy));
  EXPECT_FALSE(enemy->hit);
  EXPECT_EQ(local->hitPoint, 80);
  // The fixture doesn't reset this static, so it is cleared here to keep the pointer from reaching
  // later tests.
  AttackManager::localRunnerTarget = nullptr;
}

TEST_F(AttackManagerTest, EveryTargetInRangeIsHitAndBeatenOnesReportedInListOrder) {
  AtTarget* a = m->AppendAtTarget({10, 0}, 4, 20, 256);
  AtTarget* b = m->AppendAtTarget({-10, 0}, 4, 50, 256);
  AtTarget* c = m->AppendAtTarget({0, 12}, 4, 10, 256);
  AtTarget* far = m->AppendAtTarget({100, 0}, 4, 10, 256);
  std::vector<engine::Vector2> beaten;
  EXPECT_TRUE(m->Attack({0, 0}, 8, 30, 1, [&](engine::Vector2 p) { beaten.push_back(p); }));
  // Hit points aren't clamped: 20 - 30 leaves -10. b keeps 50 - 30 = 20 and is therefore not
  // reported.
  EXPECT_EQ(a->hitPoint, -10);
  EXPECT_EQ(b->hitPoint, 20);
  EXPECT_EQ(c->hitPoint, -20);  // exactly at radius + r counts
  EXPECT_FALSE(far->hit);
  ASSERT_EQ(beaten.size(), 2u);
  EXPECT_EQ(beaten[0], a->position);
  EXPECT_EQ(beaten[1], c->position);
}

TEST_F(AttackManagerTest, ShieldedTargetsAreMarkedButKeepHitPoints) {
  AtTarget* t = m->AppendAtTarget({0, 0}, 4, 0, 256);
  t->shield = true;
  int beats = 0;
  EXPECT_TRUE(m->Attack({0, 0}, 1, 50, 1, [&](engine::Vector2) { ++beats; }));
  EXPECT_TRUE(t->hit);
  EXPECT_EQ(t->hitPoint, 0);
  EXPECT_EQ(beats, 1);  // already at zero
}

TEST_F(AttackManagerTest, InactiveTargetsCannotBeHitAndReturnAtTheEnd) {
  AtTarget* a = m->AppendAtTarget({0, 0}, 4, 10, 256);
  AtTarget* b = m->AppendAtTarget({0, 0}, 4, 10, 256);
  // Deactivating takes a out of the list and reactivating appends it, so the order turns from a, b
  // into b, a.
  a->SetActive(false);
  EXPECT_FALSE(a->active());
  m->Attack({0, 0}, 1, 1, 1);
  EXPECT_EQ(a->hitPoint, 10);
  EXPECT_EQ(b->hitPoint, 9);
  a->SetActive(true);
  ASSERT_EQ(m->atTargetList().size(), 2u);
  EXPECT_EQ(m->atTargetList()[0], b);
  EXPECT_EQ(m->atTargetList()[1], a);
  m->RemoveAtTarget(a);
  EXPECT_EQ(m->atTargetList().size(), 1u);
}

TEST_F(AttackManagerTest, CapsuleHitsAlongTheSweepOnly) {
  AtTarget* onPath = m->AppendAtTarget({50, 3}, 2, 10, 256);
  AtTarget* beyond = m->AppendAtTarget({120, 0}, 2, 10, 256);
  AtTarget* behind = m->AppendAtTarget({-6, 0}, 2, 10, 256);
  AtTarget* atStart = m->AppendAtTarget({-3, 0}, 2, 10, 256);
  // The second argument is the sweep's displacement, not its end point. onPath lies 3 off the
  // line, exactly radius 1 + r 2, and counts; beyond is 20 past the end.
  EXPECT_TRUE(m->AttackCapsule({0, 0}, {100, 0}, 1, 5, 1));
  EXPECT_EQ(onPath->hitPoint, 5);
  EXPECT_EQ(beyond->hitPoint, 10);
  EXPECT_EQ(behind->hitPoint, 10);
  EXPECT_EQ(atStart->hitPoint, 5);  // exactly r + radius behind the start
  // No length, no direction: nothing is hit, even a target on the point.
  EXPECT_FALSE(m->AttackCapsule({-3, 0}, {0, 0}, 10, 5, 1));
  EXPECT_EQ(atStart->hitPoint, 5);
}

TEST_F(AttackManagerTest, OnBeatMayRemoveTargetsWhileTheQueryRuns) {
  AtTarget* a = m->AppendAtTarget({0, 0}, 4, 1, 256);
  AtTarget* b = m->AppendAtTarget({0, 0}, 4, 1, 256);
  int beats = 0;
  // Both targets fall to -4, but the first callback removes both, so the second must not be
  // reported.
  m->Attack({0, 0}, 1, 5, 1, [&](engine::Vector2) {
    ++beats;
    m->RemoveAtTarget(a);
    m->RemoveAtTarget(b);
  });
  EXPECT_EQ(beats, 1);
  EXPECT_TRUE(m->atTargetList().empty());
}

}  // namespace
