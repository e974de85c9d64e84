// Hurts, misses, respawn and the take-over states, and the messages that replay them.
#include "support/RunnerSim.h"
#include "platform/engine/Animator.h"

namespace runner_sim {
namespace {

using Key = Input::Key;

class RunnerDamageTest : public RunnerSim {
 protected:
  Runner* Standing(RunnerType t = RunnerType::Guyle, float x = 64) {
    FlatMap(60, 16);
    Runner* r = Spawn(t, x, kGroundY);
    Run(3);
    return r;
  }
  static std::vector<RunnerMessage>& Sent() {
    static std::vector<RunnerMessage> sent;
    return sent;
  }
  void RecordSends() {
    Sent().clear();
    Runner::hooks.send = [](Runner&, const RunnerMessage& m) { Sent().push_back(m); };
  }
};

TEST_F(RunnerDamageTest, OneEnvironmentalDamageIsSurvivedTheSecondKnocksOut) {
  Runner* r = Standing();
  r->transV = {1, 0};
  EXPECT_TRUE(r->SetDamage());
  EXPECT_EQ(r->atTarget->hitPoint, 20);
  EXPECT_EQ(r->blinkFrame, 15);
  EXPECT_EQ(r->transV.x, 0.5f);
  EXPECT_FALSE(r->SetDamage());  // blinking: dropped
  EXPECT_EQ(r->atTarget->hitPoint, 20);
  Run(15);
  EXPECT_FALSE(r->IsMuteki());
  EXPECT_FALSE(r->SetDamage());  // knocked out: no damage "taken", a miss instead
  EXPECT_TRUE(r->IsDead());
  EXPECT_EQ(r->transV, (engine::Vector2{-1, 3}));
  EXPECT_EQ(r->atTarget->hitPoint, 0);
}

TEST_F(RunnerDamageTest, AKnockOutFliesRespawnsAndBlinks) {
  Runner* r = Standing(RunnerType::Guyle, 200);
  r->atTarget->hitPoint = 0;  // brought to zero by a weapon
  Run(1);
  ASSERT_TRUE(r->IsDead());
  EXPECT_TRUE(r->IsMuteki());
  const engine::Vector2 respawn = r->respawnP;
  EXPECT_EQ(respawn, (engine::Vector2{208, 16}));  // the first free two cells above the floor of x's column
  Run(30);
  EXPECT_LT(r->transP.x, 200 - 20);  // the knock-out flight
  Run(59);
  EXPECT_NE(r->transP.xy(), respawn);
  Run(1);
  EXPECT_EQ(r->transP.xy(), respawn);
  Run(59);
  EXPECT_TRUE(r->IsDead());
  Run(1);
  EXPECT_TRUE(r->InState(&Runner::StateJump));
  EXPECT_EQ(r->atTarget->hitPoint, 100);
  EXPECT_EQ(r->blinkFrame, 90);
  Run(20);
  EXPECT_TRUE(r->landing);
}

TEST_F(RunnerDamageTest, BlinkingShowsTwoFramesFaintTwoSolid) {
  Runner* r = Standing();
  r->blinkFrame = 9;
  std::vector<float> alpha;
  Run(9, [&](int) {});
  // Recompute over a fresh blink, frame by frame.
  r->blinkFrame = 8;
  for (int i = 0; i < 8; ++i) {
    Run(1);
    alpha.push_back(r->spriteColor.a);
  }
  // blinkFrame after each frame: 7 6 5 4 3 2 1 0 -> bit 1 set for 7, 6, 3, 2.
  const std::vector<float> want = {0.25f, 0.25f, 1, 1, 0.25f, 0.25f, 1, 1};
  EXPECT_EQ(alpha, want);
  EXPECT_FALSE(r->IsMuteki());
}

TEST_F(RunnerDamageTest, AGrownRunnerLosesOnlyItsGrowth) {
  Runner* r = Standing();
  HeldItem berry;
  r->AddItem(ItemType::Berry, &berry);
  Run(64);
  ASSERT_EQ(r->scale, 2);
  EXPECT_TRUE(r->SetDamage());
  EXPECT_TRUE(berry.removed);
  EXPECT_EQ(r->ItemCount(ItemType::Berry), 0);
  EXPECT_EQ(r->blinkFrame, 90);
  EXPECT_EQ(r->atTarget->hitPoint, 100);
  // Still shrinking and above 1.1 after the blink: still counts as grown.
  r->blinkFrame = 0;
  ASSERT_GT(r->scale, 1.1f);
  EXPECT_TRUE(r->SetDamage());
  EXPECT_EQ(r->atTarget->hitPoint, 100);
}

TEST_F(RunnerDamageTest, AShieldTakesTheHitAndGoesWithItsCandies) {
  Runner* r = Standing();
  HeldItem candy;
  r->AddItem(ItemType::Candy, &candy);
  r->CreateShield();
  ASSERT_TRUE(r->shield);
  EXPECT_EQ(r->shield->transform.parent(), r->transform());
  EXPECT_TRUE(r->SetDamage());
  EXPECT_FALSE(r->shield);
  EXPECT_TRUE(candy.removed);
  EXPECT_EQ(r->atTarget->hitPoint, 100);
  EXPECT_EQ(r->blinkFrame, 90);
}

TEST_F(RunnerDamageTest, WeaponHitsGoThroughTheAttackTarget) {
  Runner* r = Standing();
  ASSERT_EQ(AttackManager::localRunnerTarget, r->atTarget);
  EXPECT_TRUE(AttackManager::This->Attack(r->transP.xy(), 4, 60, 7));
  Run(1);
  EXPECT_EQ(r->atTarget->hitPoint, 40);
  EXPECT_EQ(r->blinkFrame, 1);  // +2, then one blinked away
  EXPECT_FALSE(r->atTarget->hit);
  Run(1);
  // A grown runner's target is shielded: the hit costs the growth, not hit points.
  HeldItem berry;
  r->AddItem(ItemType::Berry, &berry);
  Run(2);
  EXPECT_TRUE(r->atTarget->shield);
  EXPECT_TRUE(AttackManager::This->Attack(r->transP.xy(), 4, 60, 7));
  Run(1);
  EXPECT_TRUE(berry.removed);
  EXPECT_EQ(r->atTarget->hitPoint, 40);
  // While invincible the target is out of the list.
  EXPECT_FALSE(r->atTarget->active());
  EXPECT_FALSE(AttackManager::This->Attack(r->transP.xy(), 4, 60, 7));
}

// A bot driven here is hurt by each enemy once. The enemies it met are known by their serials, not their
// addresses: a pipe flower made where a freed one's target was is another enemy (a replay that met the
// reused address where the recording met a fresh one played another race).
TEST_F(RunnerDamageTest, ABotDrivenHereIsHurtOnceByEachEnemyAlsoOneAtAFreedOnesAddress) {
  Runner* bot = Standing();
  bot->netView = {Runner::kBotIdBase + 1, true, {}, true};
  bot->padSource = [](const Runner&) { return RunnerFrame::PadsHeld{}; };
  AttackManager* am = AttackManager::Create();
  AtTarget* enemy = am->AppendAtTarget(bot->transP.xy(), 8, 1, AtTarget::ownerEnemy);
  Run(1);
  EXPECT_EQ(bot->atTarget->hitPoint, 20);
  Run(30);  // the blink is over and the bot still stands in it: met already
  ASSERT_FALSE(bot->IsMuteki());
  EXPECT_EQ(bot->atTarget->hitPoint, 20);

  // The enemy goes; new targets are made (far away) until one takes the freed address.
  const AtTarget* freed = enemy;
  am->RemoveAtTarget(enemy);
  AtTarget* again = nullptr;
  for (int i = 0; i < 256 && !again; ++i)
    if (AtTarget* t = am->AppendAtTarget({5000, 5000}, 8, 1, AtTarget::ownerEnemy); t == freed) again = t;
  ASSERT_NE(again, nullptr) << "the allocator never reused the address";
  again->position = bot->transP.xy();
  Run(1);
  EXPECT_TRUE(bot->IsDead());  // the second hurt knocks it out
}

TEST_F(RunnerDamageTest, AFallIsTakenEvenWhileBlinkingAKnockOutIsNot) {
  Runner* r = Standing();
  r->blinkFrame = 50;
  r->SetMiss(false);
  EXPECT_FALSE(r->IsDead());
  r->SetMiss(true);
  EXPECT_TRUE(r->IsDead());
  EXPECT_EQ(r->transV, (engine::Vector2{0, 0}));
}

TEST_F(RunnerDamageTest, BattleMissesAndSquashesDropCoins) {
  Game::mode = Game::Mode::Battle;
  std::vector<int> drops;
  Runner::hooks.dropCoins = [&](Runner&, engine::Vector2, int n) { drops.push_back(n); };
  Game::SetPlaySec(0);  // the start signal: the runner leaves its waiting state, blinking 3 seconds
  Runner* r = Standing();
  EXPECT_TRUE(r->InState(&Runner::StateJump) || r->InState(&Runner::StateRun));
  EXPECT_GT(r->blinkFrame, 170);
  r->blinkFrame = 0;
  Game::coin = 37;
  r->SetMiss(false);
  EXPECT_EQ(Game::coin, 19);
  Run(160);
  Game::coin = 10;
  r->blinkFrame = 0;
  r->SetSquashed();
  EXPECT_EQ(Game::coin, 8);
  EXPECT_EQ(drops, (std::vector<int>{3, 1}));  // 10 / 20 = 0, raised to 1 by the message
}

TEST_F(RunnerDamageTest, EveryHurtIsSentAndReplayedByTheSameHandler) {
  RecordSends();
  Runner* r = Standing(RunnerType::Guyle, 100.75f);
  r->SetMiss(true);
  ASSERT_EQ(Sent().size(), 1u);
  EXPECT_EQ(Sent()[0].name, "NetProcSetMiss");
  EXPECT_EQ(Sent()[0].args, (std::vector<int16_t>{1, 100, 15}));
  EXPECT_EQ(r->transP.x, 100);  // the owner plays the same truncated position

  // A copy of another player's runner reacts only to messages, never to its own contacts.
  Runner* copy = Spawn(RunnerType::Guyle, 300, kGroundY);
  copy->netView = {2, false, {}};
  Run(2);
  copy->SetMiss(true);
  copy->SetSquashed();
  EXPECT_FALSE(copy->SetDamage());
  EXPECT_EQ(Sent().size(), 1u);
  EXPECT_TRUE(copy->NetReceive({"NetProcSetMiss", {0, 310, 40}}));
  EXPECT_TRUE(copy->IsDead());
  EXPECT_EQ(copy->transP.xy(), (engine::Vector2{310, 40}));
  EXPECT_TRUE(copy->NetReceive({"NetProcSetWarp", {400, 60}}));
  EXPECT_TRUE(copy->InState(&Runner::StateWarpDash));
  EXPECT_FALSE(copy->NetReceive({"NetProcSetWarp", {400}}));
  EXPECT_FALSE(copy->NetReceive({"NetProcNothing", {}}));
}

TEST_F(RunnerDamageTest, RespawnFindsTheLowestGapAboveTheFirstSolidChip) {
  Map* map = MakeMap({
      "............",
      "............",
      "............",
      "..C.........",  // row 8: at two thirds of 12 rows, never scanned
      "............",
      "............",
      "............",
      ".C.C........",
      ".C.C........",
      ".C.#........",
      "...C........",
      "...C........",
  });
  Runner* r = Spawn(RunnerType::Guyle, 0, 100);
  Run(1);
  (void)map;
  struct Case {
    float x;
    int lr;
    engine::Vector2 want;
  } cases[] = {
      {16, 1, {16, 80}},   // column 1: solid from row 2 to 4, gap at 5 and 6
      {3 * 16, 1, {48, 80}},  // column 3: solid 0..4, gap 5..6
      {2 * 16, 1, {48, 80}},  // column 2 has no solid chip in rows 0..7: the next column wins
      {5 * 16, 0, {80, 176}},  // no search: the top row of the column
      {2 * 16, -1, {16, 80}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.x);
    EXPECT_EQ(r->DetectRespawnP({c.x, 40}, c.lr), c.want);
  }
}

TEST_F(RunnerDamageTest, NormalRunnersPassThroughEachOtherAGrownOneSquashes) {
  FlatMap(60, 16);
  Runner* a = Spawn(RunnerType::Guyle, 100, kGroundY);
  Runner* b = Spawn(RunnerType::Guyle, 100, kGroundY + 40);
  b->netView = {2, false, {}};
  Run(60);
  EXPECT_FALSE(a->InState(&Runner::StateSquashed));
  EXPECT_NEAR(b->transP.y, kGroundY, 0.5f);  // b fell straight through a onto the floor
  // Now b grows, away from a, and drops onto a from above.
  b->SetTransP(300, kGroundY + 8);
  HeldItem berry;
  b->AddItem(ItemType::Berry, &berry);
  Run(64);
  ASSERT_FALSE(a->InState(&Runner::StateSquashed));
  b->SetTransP(100, kGroundY + 40);
  b->transV = {};
  RunUntil([&] { return a->InState(&Runner::StateSquashed); }, 30);
  ASSERT_TRUE(a->InState(&Runner::StateSquashed));
  Run(1);  // b pressed it after a's own update; the squashed state shows from the next frame
  EXPECT_TRUE(a->IsMuteki());
  EXPECT_LT(a->transform()->localScale().y, 0.3f);
  int sweat = 0;
  Run(150, [&](int) { sweat = std::max(sweat, int(engine::World::FindObjectsOfType<EffectSweat>().size())); });
  EXPECT_GT(sweat, 0);
  EXPECT_FALSE(a->InState(&Runner::StateSquashed));
  EXPECT_GT(a->blinkFrame, 30);
}

TEST_F(RunnerDamageTest, SlipRollingSlidesOnForFourSeconds) {
  Runner* r = Standing();
  r->transV = {1, 0};
  r->SetSlipRolling();
  ASSERT_TRUE(r->InState(&Runner::StateSlipRolling));
  EXPECT_FLOAT_EQ(r->transV.x, 0.66f);
  Run(100);
  EXPECT_TRUE(r->IsMuteki());
  EXPECT_FLOAT_EQ(r->transV.x, 0.66f);  // no friction while rolling
  Run(140);
  EXPECT_TRUE(r->InState(&Runner::StateJump) || r->InState(&Runner::StateRun));
  EXPECT_GT(r->blinkFrame, 0);
}

// The result scenes' pose: frozen in place, a second into the jump clip.
TEST_F(RunnerDamageTest, AJumpPoseFreezesTheRunnerASecondIntoItsJump) {
  Runner* r = Standing();
  auto* an = r->gameObject()->GetComponent<engine::Animator>();
  ASSERT_TRUE(an);
  ASSERT_EQ(an->state(), "run");
  r->SetJumpPose(100, 48);
  EXPECT_TRUE(r->InState(&Runner::StateFreeze));
  EXPECT_EQ(r->transform()->position().x, 100);
  EXPECT_EQ(r->transform()->position().y, 48);
  EXPECT_EQ(an->state(), "jump");
  EXPECT_FLOAT_EQ(an->stateTime(), 1);
  const engine::Vector3 p = r->transform()->position();
  Run(30);
  EXPECT_EQ(r->transform()->position(), p);
}

TEST_F(RunnerDamageTest, AWarpDashesThroughWallsToItsTarget) {
  MakeMap({
      "........................",
      "........................",
      "........................",
      "........................",
      "........................",
      "........................",
      "........................",
      "........................",
      "........................",
      ".........CC.............",
      ".........CC.............",
      "########################",
  });
  Runner* r = Spawn(RunnerType::Guyle, 64, kGroundY);
  Run(3);
  r->SetWarp({260.9f, 40.5f});
  EXPECT_EQ(r->warpTargetP, (engine::Vector2{260, 40}));
  RunUntil([&] { return !r->InState(&Runner::StateWarpDash); }, 60);
  EXPECT_TRUE(r->InState(&Runner::StateJump));
  EXPECT_NEAR(r->transP.x, 260, 3);
  EXPECT_NEAR(r->transP.y, 40, 3);
}

TEST_F(RunnerDamageTest, AWarpWithNoDestinationIsAForwardDash) {
  FlatMap(60, 16);
  Runner* r = Spawn(RunnerType::Guyle, 64, 120);
  Run(1);
  r->SetWarp({0, 50});
  Run(3);
  EXPECT_GT(r->transP.x, 64 + 10);  // not a teleport to x = 0
  EXPECT_TRUE(r->InState(&Runner::StateWarpDash));
  RunUntil([&] { return r->InState(&Runner::StateRun); }, 60);
  EXPECT_TRUE(r->InState(&Runner::StateRun));
  EXPECT_LE(r->transV.x, r->ctx.speedMax);
}

TEST_F(RunnerDamageTest, AGrownRunnerBreaksBricksOthersAreStopped) {
  for (bool grown : {false, true}) {
    SetUp();
    Map* map = MakeMap({
        "........................",
        "........................",
        "........................",
        "........................",
        "........................",
        "........................",
        "........................",
        "........................",
        "........................",
        "..........B.............",
        "..........B.............",
        "########################",
    });
    Runner* r = Spawn(RunnerType::Guyle, 64, kGroundY + 8);
    HeldItem berry;
    if (grown) r->AddItem(ItemType::Berry, &berry);
    Run(64);
    Hold(Key::Right);
    Run(120);
    if (grown) {
      EXPECT_EQ(map->GetChip(10, 1), Map::Chip::None);
      EXPECT_GT(r->transP.x, 180);
      EXPECT_EQ(Game::score, 20 * 2);
    } else {
      EXPECT_EQ(map->GetChip(10, 1), Map::Chip::Block);
      EXPECT_LT(r->transP.x, 160);
    }
    TearDown();
  }
}

TEST_F(RunnerDamageTest, RisingIntoAnItemBoxKnocksIt) {
  MakeMap({
      "........................",
      "........................",
      "........................",
      "........................",
      "........................",
      "........................",
      "........................",
      "........................",
      "......E.................",
      "........................",
      "........................",
      "########################",
  });
  std::vector<std::pair<int, int>> knocked;
  Map::knockItem = [&](int ix, int iy, Runner*) { knocked.push_back({ix, iy}); };
  Runner* r = Spawn(RunnerType::Guyle, 96, kGroundY);
  Run(3);
  Hold(Key::Up);
  Run(20);
  Map::knockItem = nullptr;
  ASSERT_EQ(knocked.size(), 1u);
  EXPECT_EQ(knocked[0], (std::pair<int, int>{6, 3}));
  (void)r;
}

}  // namespace
}  // namespace runner_sim
