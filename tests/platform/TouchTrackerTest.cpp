/*
 * Feeds Down, Move and Up calls straight to the touch tracker and checks what each Frame call
 * reports. Events gather between frames; Frame returns the current touches and advances their
 * phases, so the number and order of Frame calls is part of every expectation.
 */
#include <gtest/gtest.h>

#include "platform/engine/TouchTracker.h"

namespace {

using Phase = Input::TouchPhase;

std::vector<Phase> Phases(const std::vector<Input::Touch>& touches) {
  std::vector<Phase> out;
  for (auto& t : touches) out.push_back(t.phase);
  return out;
}

TEST(TouchTrackerTest, AHeldFingerBeginsStaysMovesAndEnds) {
  engine::TouchTracker t;
  t.Down(1, {10, 10});
  auto f = t.Frame();
  ASSERT_EQ(f.size(), 1u);
  EXPECT_EQ(f[0].phase, Phase::Began);
  EXPECT_EQ(f[0].deltaPosition, (engine::Vector2{}));
  EXPECT_EQ(Phases(t.Frame()), (std::vector<Phase>{Phase::Stationary}));
  t.Move(1, {14, 7});
  t.Move(1, {16, 6});
  f = t.Frame();
  EXPECT_EQ(f[0].phase, Phase::Moved);
  // Net movement from (10, 10) to (16, 6), not just the last step of (2, -1).
  EXPECT_EQ(f[0].deltaPosition, (engine::Vector2{6, -4}));  // the whole frame's movement
  t.Up(1, {16, 6});
  f = t.Frame();
  EXPECT_EQ(f[0].phase, Phase::Ended);
  EXPECT_TRUE(t.Frame().empty());
  EXPECT_TRUE(t.empty());
}

TEST(TouchTrackerTest, AQuickTapIsNeverLost) {
  engine::TouchTracker t;
  t.Down(4, {1, 2});
  t.Up(4, {1, 2});
  // Both events precede the first frame, so the end is held back one frame and Began is still
  // seen.
  EXPECT_EQ(Phases(t.Frame()), (std::vector<Phase>{Phase::Began}));
  EXPECT_EQ(Phases(t.Frame()), (std::vector<Phase>{Phase::Ended}));
  EXPECT_TRUE(t.Frame().empty());
}

TEST(TouchTrackerTest, CancelAndStrayEvents) {
  engine::TouchTracker t;
  t.Down(1, {0, 0});
  t.Down(2, {5, 5});
  // Uses up the Began phases, so the next frame can show the cancellation.
  t.Frame();
  t.CancelAll();
  EXPECT_EQ(Phases(t.Frame()), (std::vector<Phase>{Phase::Canceled, Phase::Canceled}));
  t.Move(9, {1, 1});  // never came down
  t.Up(9, {1, 1});
  EXPECT_TRUE(t.Frame().empty());
  t.Down(3, {0, 0});
  t.Down(3, {2, 0});  // a lost up: the touch goes on from the new place
  auto f = t.Frame();
  ASSERT_EQ(f.size(), 1u);
  EXPECT_EQ(f[0].position, (engine::Vector2{2, 0}));
}

}  // namespace
