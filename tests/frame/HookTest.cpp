// The seams rules call into higher layers: an unwired call is a logged error with a default result.
#include <gtest/gtest.h>

#include "frame/Hook.h"
#include "platform/Log.h"

namespace {

TEST(Hook, AnUnwiredCallIsALoggedErrorAndGivesTheDefault) {
  Log::Clear();
  Hook<int(int)> twice{"Test::twice"};
  Hook<void()> ping{"Test::ping"};
  EXPECT_FALSE(twice);
  EXPECT_EQ(twice(4), 0);
  ping();
  EXPECT_TRUE(Log::Contains("hook Test::twice is not wired"));
  EXPECT_TRUE(Log::Contains("hook Test::ping is not wired"));

  Log::Clear();
  int pings = 0;
  twice = [](int x) { return 2 * x; };
  ping = [&] { ++pings; };
  EXPECT_TRUE(twice);
  EXPECT_EQ(twice(4), 8);
  ping();
  EXPECT_EQ(pings, 1);
  EXPECT_FALSE(Log::Contains("is not wired"));

  twice = nullptr;  // unwired again
  EXPECT_EQ(twice(4), 0);
  EXPECT_TRUE(Log::Contains("hook Test::twice is not wired"));
}

}  // namespace
