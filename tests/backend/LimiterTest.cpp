// The per-account login back-off and the per-client slots, on their own.
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "backend/ClientSlots.h"
#include "backend/LoginLimiter.h"

namespace backend {
namespace {

// The clock is an argument, so no real time passes. With two free failures, the third brings 1000
// ms, the fourth 2000, and the fifth 4000, where the cap holds it.
TEST(LoginLimiterTest, FreeFailuresThenADoublingBackOffUpToItsMaximum) {
  LoginLimitOptions o;
  o.freeFailures = 2;
  o.firstBackoffSeconds = 1;
  o.maxBackoffSeconds = 4;
  LoginLimiter limiter(o);
  int64_t now = 1000000;
  // The wait after each failure: none for the free ones, then 1, 2, 4, 4 s.
  const int64_t waits[] = {0, 0, 1000, 2000, 4000, 4000};
  for (int64_t expected : waits) {
    ASSERT_EQ(limiter.WaitMs("amy", now), 0);
    limiter.Failed("amy", now);
    EXPECT_EQ(limiter.WaitMs("amy", now), expected);
    EXPECT_EQ(limiter.WaitMs("bob", now), 0) << "another account is not limited";
    // Moving on by exactly the wait puts the next round on the edge where the account must be open
    // again.
    now += expected;
  }
  // A success clears the count; a long quiet spell forgives it too.
  limiter.Succeeded("amy");
  limiter.Failed("amy", now);
  EXPECT_EQ(limiter.WaitMs("amy", now), 0);
  // With the free failure above, these two make three since the success, so the wait is the first
  // step again, 1000 ms.
  limiter.Failed("amy", now);
  limiter.Failed("amy", now);
  EXPECT_EQ(limiter.WaitMs("amy", now), 1000);
  // One millisecond past ten times the longest back-off is quiet enough here for the next failure
  // to count as a first, free one.
  now += 10 * 4000 + 1;
  limiter.Failed("amy", now);
  EXPECT_EQ(limiter.WaitMs("amy", now), 0);
}

TEST(LoginLimiterTest, StaysBoundedUnderAFloodOfNames) {
  LoginLimitOptions o;
  o.maxAccounts = 100;
  LoginLimiter limiter(o);
  for (int i = 0; i < 10; ++i)
    for (int k = 0; k < 6; ++k) limiter.Failed("target", 1000 + i);
  // A thousand new names against room for 100 force entries out while the target still has to
  // wait.
  for (int i = 0; i < 1000; ++i) limiter.Failed("name" + std::to_string(i), 2000);
  EXPECT_GT(limiter.WaitMs("target", 2000), 0) << "an account in its back-off is not dropped for newer names";
}

TEST(ClientSlotsTest, AClientHoldsAtMostItsLimitAndWaitersGetTurnsInOrder) {
  ClientSlots slots;
  std::map<int, ClientSlots::Slot> held;
  std::vector<int> order;
  for (int i = 0; i < 4; ++i)
    slots.Acquire("user:a", 2, [&, i](ClientSlots::Slot s) {
      order.push_back(i);
      held[i] = std::move(s);
    });
  ClientSlots::Slot other;
  slots.Acquire("user:b", 1, [&](ClientSlots::Slot s) { other = std::move(s); });
  EXPECT_EQ(order, (std::vector<int>{0, 1}));
  EXPECT_TRUE(other) << "another client is not held up";
  // The slot leaves the map before it is released, because releasing it runs the next waiter's
  // callback, which itself writes to held.
  auto release = [&](int i) {
    ClientSlots::Slot s = std::move(held[i]);
    s.reset();
  };
  release(0);  // request 2 gets its slot
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
  release(2);
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3}));
  release(1);
  release(3);
  other.reset();
  EXPECT_EQ(slots.clients(), 0u) << "nothing is kept for clients that hold nothing";
}

}  // namespace
}  // namespace backend
