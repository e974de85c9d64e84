// The second golden play: a small stage that sends the hashed state through every path that turns angles
// into positions, which the training play barely touches (its sine and cosine see four arguments, its atan2
// none): shurikens aimed at a rival all around, dropped-coin rings of 1 to 20 coins, energy effects at random
// angles, a warp pair set at a slant, a crashing pole whose spike aims at the runner, a runaway pole and a
// jump box. Hashed every 30 frames against the trace in AnglesTrace.inc, in the g++ and the clang + libc++
// builds alike.
//
// When a rule change is meant to change this play, record the new trace deliberately:
//   KESTROVA_GOLDEN_PRINT=1 build/tests/golden/golden_tests --gtest_filter='*Angles*'
// prints the new table; paste it over the one in AnglesTrace.inc and say in the commit why it changed.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>

#include "SimTrace.h"
#include "chips/ChipObjects.h"
#include "chips/Devices.h"
#include "effects/Effects.h"
#include "frame/FrameTemplates.h"
#include "frame/Game.h"
#include "items/Coin.h"
#include "items/Item.h"
#include "items/Weapons.h"
#include "platform/engine/World.h"
#include "platform/headless/Headless.h"
#include "runner/Runner.h"
#include "runner/RunnerFrame.h"
#include "stage/Layer2D.h"
#include "stage/Map.h"
#include "stage/StageTemplates.h"

namespace {

using golden::Checkpoint;
using golden::Trace;
using Chip = Map::Chip;
namespace World = engine::World;

constexpr Checkpoint kRecordedAngles[] = {
#include "AnglesTrace.inc"
};

constexpr int kEvery = 30;
constexpr int kFrames = 1200;
constexpr float kGroundY = 8 + 7.5f;  // standing on the floor row

// What the play went through, so that a change to the stage or the script that skips a path fails here
// instead of leaving the trace blind to it.
struct Seen {
  std::set<int> shurikenAngles;
  int shurikensFlying = 0;  // the most at once
  int coinRings = 0, coinsOut = 0;
  int energyEffects = 0;
  bool warped = false, spikeAttacked = false, poleRan = false, jumpBoxRidden = false;
};

template <class T>
int Live() {
  int n = 0;
  for (T* t : World::FindObjectsOfType<T>())
    if (!t->gameObject()->destroyed()) ++n;
  return n;
}

template <class T>
T* First() {
  for (T* t : World::FindObjectsOfType<T>())
    if (!t->gameObject()->destroyed()) return t;
  return nullptr;
}

// 96 x 12 chips: a floor, a jump box, a warp pair on a slant, a crashing pole and a runaway pole.
void BuildStage() {
  Layer2D grid;
  constexpr int w = 96, h = 12;
  grid.Create(w, h);
  auto put = [&](int x, int y, Chip c) { grid.Set(x, y, int(c) + 1); };
  for (int x = 0; x < w; ++x) put(x, 0, Chip::Floor);
  put(14, 1, Chip::JumpBox);
  put(30, 1, Chip::WarpA);
  put(37, 6, Chip::WarpA);
  put(52, 1, Chip::PoleCrash);
  put(76, 1, Chip::PoleRunaway);
  World::Instantiate("Prefab/Map/EnvTuto");
  World::Create("Map")->AddComponent<Map>()->InitGrid("Angles", grid);
}

void Place(Runner* r, float x, float y) {
  r->transP = {x, y, 0};
  r->transV = {};
  r->transform()->SetPosition(r->transP);
}

// The scripted play: the own runner stands, then is set down at each device in turn; a rival hops around it
// and is aimed at; coins and effects go off on a beat.
Trace PlayAngles(Seen* seen) {
  RegisterFrameTemplates();
  RegisterStageTemplates();
  Runner::RegisterTemplates();
  Effects::RegisterTemplates();
  StageDevices::Install();
  Game::PlayStartInit(Game::Mode::Tutorial, RunnerType::Guyle);
  Game::SetPlaySec(0);
  World::AddHook(engine::FramePhase::Input, [] { Game::SetPlaySec(float(Game::playFrame() + 1) * 0.016666668f); });
  BuildStage();

  Runner* me = Runner::Create(RunnerType::Guyle, 1, false);
  Runner* rival = Runner::Create(RunnerType::Guyle, 1, false);
  rival->netView = {2, false, {}};
  Place(me, 64, kGroundY);
  Place(rival, 160, kGroundY);

  Runner::hooks.send = [seen](Runner&, const RunnerMessage& m) {
    if (m.name == "NetProcShuriken" && m.args.size() >= 3) seen->shurikenAngles.insert(m.args[2]);
  };
  int frame = 0;
  RunnerFrame::padDriver = [&frame](const Runner&) {
    RunnerFrame::PadsHeld h;
    h.right = (frame >= 300 && frame < 330) || (frame >= 560 && frame < 600) || frame >= 820;
    h.jump = frame == 372 || (frame >= 900 && frame % 90 < 10);
    return h;
  };

  Trace trace{{0, golden::HashSimulation()}};
  for (frame = 1; frame <= kFrames; ++frame) {
    // The devices one after another: the jump box, the warp, the crashing pole, the runaway pole.
    if (frame == 280) Place(me, 14 * 16 - 40, kGroundY);
    if (frame == 331) Place(me, 30 * 16, kGroundY);
    if (frame == 540) Place(me, 52 * 16 + 3, kGroundY + 84);
    if (frame == 800) Place(me, 66 * 16, kGroundY);
    // The rival hops to a new place around the runner, ahead and behind, high and low.
    const int k = frame / 8;
    if (frame % 8 == 0) {
      const float dx = float(24 + (k * 37) % 180) * (k % 5 == 4 ? -1.0f : 1.0f);
      const float dy = float((k * 53) % 200 - 72);
      Place(rival, me->transP.x + dx, me->transP.y + dy);
    }
    if (frame % 8 == 4) {
      if (me->ItemCount(ItemType::WpShuriken) == 0) Item::Create(me->transP.x, me->transP.y, ItemType::WpShuriken, me);
      Weapons::NetSendShuriken(*me);
    }
    if (frame % 37 == 0) {
      DropCoin::Spread(me, me->transP.xy(), 1 + (frame / 37) % 20);
      ++seen->coinRings;
    }
    if (frame % 5 == 0) {
      EffectEnergy::Create(me->gameObject(), 1 + float(frame % 3) * 0.5f, 0.92f);
      ++seen->energyEffects;
    }
    if (headless::RunFrames(1) == 0) break;

    seen->shurikensFlying = std::max(seen->shurikensFlying, Live<WeaponShuriken>());
    seen->coinsOut = std::max(seen->coinsOut, Live<DropCoin>());
    seen->warped |= me->InState(&Runner::StateWarpDash);
    if (const PoleCrash* p = First<PoleCrash>(); p && p->poleFlagSpike)
      seen->spikeAttacked |= p->poleFlagSpike->IsState(&PoleFlagSpike::StateAttack);
    if (const PoleRunaway* p = First<PoleRunaway>()) seen->poleRan |= p->IsState(&PoleRunaway::StateRun);
    if (const JumpBox* b = First<JumpBox>()) seen->jumpBoxRidden |= b->IsState(&JumpBox::StateBound);
    if (frame % kEvery == 0 || frame == kFrames) trace.push_back({frame, golden::HashSimulation()});
  }
  RunnerFrame::padDriver = nullptr;
  Runner::hooks = {};
  return trace;
}

class AnglesGoldenTest : public ::testing::Test {
 protected:
  void SetUp() override { golden::ResetForPlay(); }
  void TearDown() override { golden::ResetForPlay(); }
};

TEST_F(AnglesGoldenTest, TheAnglesPlayMatchesTheRecordedTrace) {
  Seen seen;
  const Trace trace = PlayAngles(&seen);
  if (std::getenv("KESTROVA_GOLDEN_PRINT")) {
    std::printf("--- AnglesTrace.inc ---\n%s---\n", golden::FormatTrace(trace).c_str());
    std::printf("%zu shuriken angles, %d at once; %d coin rings, %d coins out; %d effects; warped %d, spike %d, "
                "pole ran %d, jump box %d\n",
                seen.shurikenAngles.size(), seen.shurikensFlying, seen.coinRings, seen.coinsOut, seen.energyEffects,
                seen.warped, seen.spikeAttacked, seen.poleRan, seen.jumpBoxRidden);
    GTEST_SKIP() << "printed the new trace instead of comparing";
  }
  // The play must still pass where it was built to.
  EXPECT_GE(seen.shurikenAngles.size(), 60u);
  EXPECT_GE(seen.shurikensFlying, 3);
  EXPECT_GE(seen.coinsOut, 20);
  EXPECT_TRUE(seen.warped);
  EXPECT_TRUE(seen.spikeAttacked);
  EXPECT_TRUE(seen.poleRan);
  EXPECT_TRUE(seen.jumpBoxRidden);

  const Trace recorded(std::begin(kRecordedAngles), std::end(kRecordedAngles));
  const golden::Difference diff = golden::FirstDifference(recorded, trace);
  EXPECT_LT(diff.frame, 0) << "the angles play drifted from the recorded trace: " << diff.message
                           << "\n  (if the change is meant, record the new trace: see the top of this file)";
}

TEST_F(AnglesGoldenTest, ASecondPlayInTheSameProcessRepeatsTheFirst) {
  Seen first, second;
  const Trace a = PlayAngles(&first);
  golden::ResetForPlay();
  const Trace b = PlayAngles(&second);
  const golden::Difference diff = golden::FirstDifference(a, b);
  EXPECT_LT(diff.frame, 0) << "the second play differs from the first: " << diff.message;
}

}  // namespace
