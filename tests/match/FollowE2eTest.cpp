// Remote copies follow their owners: two devices race with their per-frame traces on, and the drawn position
// of each copy on one device is compared with the owner's own drawn position on the other at the same play
// frame. Once on a clean link, once through the client's link shaper (100 ms delay, 5 % loss).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "match/MatchProcesses.h"
#include "rooms/RoomsFixture.h"

namespace match_test {
namespace {

struct Sample {
  float x = 0, y = 0;
  int jumps = 0;
  bool dead = false;
};
// frame -> actor -> sample, for the own runner ("mine") or the copies ("copy") of one device.
using Trace = std::map<int, std::map<int, Sample>>;

void ReadTrace(const std::filesystem::path& file, Trace* mine, Trace* copies) {
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    int frame = 0, actor = 0, jumps = 0, dead = 0;
    char kind[8] = {};
    float x = 0, y = 0;
    if (std::sscanf(line.c_str(), "%d actor %d %7s %f %f jumps %d dead %d", &frame, &actor, kind, &x, &y, &jumps,
                    &dead) != 7)
      continue;
    (std::string(kind) == "mine" ? *mine : *copies)[frame][actor] = {x, y, jumps, dead != 0};
  }
}

struct Follow {
  int frames = 0;        // frames compared
  float maxError = 0;    // copy's drawn position against the owner's, at the same play frame
  double meanError = 0;
  float maxStep = 0;     // the largest move of a drawn copy in one frame
  float maxOwnerStep = 0;
  int jumps = 0;         // stream records that moved a copy
};

// Compares device b's copies of device a's runner with a's own trace.
Follow Measure(const Trace& ownerMine, const Trace& otherCopies) {
  Follow f;
  double sum = 0;
  const Sample* prev = nullptr;
  const Sample* prevOwner = nullptr;
  int lastFrame = 0;
  for (const auto& [frame, copies] : otherCopies) {
    // A step is one frame's move: where a busy machine made a device skip play frames, the move spans several
    // and says nothing about the correction rule, so the comparison starts again after the gap.
    if (frame != lastFrame + 1) prev = prevOwner = nullptr;
    lastFrame = frame;
    auto own = ownerMine.find(frame);
    if (own == ownerMine.end() || own->second.empty()) {
      prev = prevOwner = nullptr;
      continue;
    }
    const auto& [actor, owner] = *own->second.begin();
    auto c = copies.find(actor);
    if (c == copies.end()) continue;
    const Sample& copy = c->second;
    // Respawns, warps and the walk to the goal slots are not following.
    if (owner.dead || copy.dead) {
      prev = prevOwner = nullptr;
      continue;
    }
    const float err = std::hypot(copy.x - owner.x, copy.y - owner.y);
    f.maxError = std::max(f.maxError, err);
    sum += err;
    ++f.frames;
    if (prev) f.maxStep = std::max(f.maxStep, std::hypot(copy.x - prev->x, copy.y - prev->y));
    if (prevOwner) f.maxOwnerStep = std::max(f.maxOwnerStep, std::hypot(owner.x - prevOwner->x, owner.y - prevOwner->y));
    f.jumps = copy.jumps;
    prev = &copy;
    prevOwner = &owner;
  }
  f.meanError = f.frames ? sum / f.frames : 0;
  return f;
}

class FollowE2eTest : public ::testing::Test {
 protected:
  // Two devices race with traces; the measurement of each one's copy on the other.
  std::vector<Follow> Race(std::map<std::string, std::string> settings) {
    rooms_test::ServerProcess server;
    FixtureAssets assets;
    testing_support::TempDir traces;
    settings["MATCH_MATCHING_SEC"] = "2";
    std::vector<std::unique_ptr<GameProcess>> games;
    for (int i = 0; i < 2; ++i) {
      games.push_back(std::make_unique<GameProcess>(server.address(), assets, settings,
                                                    std::vector<std::string>{"--trace", (traces / std::to_string(i)).string()}));
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    EXPECT_TRUE(FinishAll(games, 90));
    for (auto& g : games) EXPECT_EQ(g->Finish(0), 0) << g->output();
    Trace mine[2], copies[2];
    for (int i = 0; i < 2; ++i) ReadTrace(traces / std::to_string(i), &mine[i], &copies[i]);
    return {Measure(mine[0], copies[1]), Measure(mine[1], copies[0])};
  }
  static void Print(const char* link, const std::vector<Follow>& fs) {
    for (size_t i = 0; i < fs.size(); ++i)
      std::printf("follow %s: device %zu's runner on the other: %d frames, error max %.2f mean %.2f units, "
                  "largest drawn step %.2f (owner's %.2f), %d stream jumps\n",
                  link, i + 1, fs[i].frames, double(fs[i].maxError), fs[i].meanError, double(fs[i].maxStep),
                  double(fs[i].maxOwnerStep), fs[i].jumps);
  }
};

TEST_F(FollowE2eTest, OnACleanLinkCopiesStayWithinOneTileOfTheirOwners) {
  auto fs = Race({});
  Print("clean", fs);
  for (const Follow& f : fs) {
    EXPECT_GT(f.frames, 400);
    EXPECT_LE(f.maxError, 16.0f);
  }
}

// With 100 ms delay and 5 % loss the copies lag, and a copy only ever moves by the correction rule: a jump
// to the record is eased in over frames, so no drawn step is far beyond what the owner itself moves.
TEST_F(FollowE2eTest, ThroughADelayedLossyLinkCopiesNeverJumpBeyondTheCorrectionRule) {
  auto fs = Race({{"ROOMS_CLIENT_LINK_DELAY_MS", "100"}, {"ROOMS_CLIENT_LINK_LOSS", "0.05"}});
  Print("100ms+5%", fs);
  for (const Follow& f : fs) {
    EXPECT_GT(f.frames, 400);
    // At most half a correction at once, on top of one frame of the runner's own movement. Through the delay a
    // correction can be as large as the copy's lag behind its owner, so half of the largest error (at least of
    // one tile) bounds it; a copy that took a correction at once would step by all of it.
    EXPECT_LE(f.maxStep, f.maxOwnerStep + 0.5f * std::max(16.0f, f.maxError) + 1.0f);
    EXPECT_LE(f.maxError, 3 * 16.0f);
  }
}

}  // namespace
}  // namespace match_test
