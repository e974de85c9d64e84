/*
 * Turns the running game into comparable numbers and finds where two plays part. HashSimulation
 * feeds the static game values, runners, targets and world objects into one Hasher; RunAndTrace
 * calls it between frames and collects checkpoints, which FirstDifference compares and FormatTrace
 * prints. The order and width of what is added are part of the hash, so adding, removing or
 * reordering a field invalidates recorded traces. A play reads and changes static state, so
 * ResetForPlay has to come before it.
 */
#include "SimTrace.h"
#include "support/PlayReset.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "frame/CameraUtil.h"
#include "frame/Game.h"
#include "frame/GameBehaviour.h"
#include "frame/Rand.h"
#include "frame/UITouch.h"
#include "items/Coin.h"
#include "platform/Input.h"
#include "platform/Localization.h"
#include "platform/engine/World.h"
#include "platform/headless/Headless.h"
#include "progression/TutorialScene.h"
#include "runner/AttackManager.h"
#include "runner/Runner.h"
#include "runner/RunnerFrame.h"
#include "stage/Map.h"
#include "stage/MapEnv.h"

namespace golden {

namespace World = engine::World;

// The running value carries over between calls, so only the sequence of bytes counts, not how it
// was split into calls.
void Hasher::Bytes(const void* data, size_t size) {
  const auto* p = static_cast<const unsigned char*>(data);
  for (size_t i = 0; i < size; ++i) {
    h_ ^= p[i];
    h_ *= 0x100000001b3ull;
  }
}

// Widens to eight bytes, so a bool, an enum and an int take the same room. The bytes go in as they
// lie in memory, so traces compare only between machines of the same byte order.
void Hasher::Int(int64_t v) { Bytes(&v, sizeof v); }

// Works on the bits, so 0.0 and -0.0 hash differently although they compare equal.
void Hasher::Float(float v) {
  uint32_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  Bytes(&bits, sizeof bits);
}

void Hasher::Text(std::string_view s) {
  // The length goes first, so that "ab" then "c" differs from "a" then "bc".
  Int(int64_t(s.size()));
  Bytes(s.data(), s.size());
}

namespace {

void AddVector(Hasher& h, engine::Vector3 v) {
  h.Float(v.x);
  h.Float(v.y);
  h.Float(v.z);
}

void AddVector(Hasher& h, engine::Vector2 v) {
  h.Float(v.x);
  h.Float(v.y);
}

// The runner's state as a small number (its method pointer is an address, which differs between builds).
int RunnerStateIndex(const Runner& r) {
  using S = void (Runner::*)();
  // The position in this list is the number that gets hashed: add new states at the end, or
  // recorded traces change.
  static const S kStates[] = {&Runner::StateMatching, &Runner::StateRun,      &Runner::StateJump,
                              &Runner::StateFlipping, &Runner::StateSomer,    &Runner::StateMiss,
                              &Runner::StateSquashed, &Runner::StateSlipRolling, &Runner::StateWarpDash,
                              &Runner::StateFreeze};
  for (size_t i = 0; i < sizeof kStates / sizeof kStates[0]; ++i)
    if (r.InState(kStates[i])) return int(i);
  // A state not listed above; two such states look the same to the hash.
  return -1;
}

void AddGame(Hasher& h) {
  h.Int(int(Game::mode));
  h.Int(int(Game::runnerType));
  h.Int(Game::world);
  h.Int(Game::stage);
  h.Float(Game::restartX);
  h.Int(Game::playFrame());
  // Added besides the frame because the frame is truncated: a drift of less than a frame shows
  // only here.
  h.Float(Game::playSec());
  h.Int(Game::goalFrame);
  h.Int(Game::hiscore);
  h.Int(Game::score);
  h.Int(Game::coin);
  h.Int(Game::rest);
  h.Int(Game::resultRank);
  h.Float(Game::limitSec);
  h.Int(Game::oneGameKey);
  // The seeds reveal an extra or a lost random draw at once, even before it has moved anything.
  h.Int(Rand::sThis.seed);
  h.Int(Items::engineRand.seed);
  h.Int(GameBehaviour::pause());
  AddVector(h, CameraUtil::mainP);
}

void AddRunner(Hasher& h, const Runner& r) {
  h.Int(r.PID());
  h.Int(int(r.type));
  h.Int(r.level);
  AddVector(h, r.transP);
  AddVector(h, r.transV);
  h.Int(RunnerStateIndex(r));
  h.Int(r.step);
  h.Float(r.gravitySign);
  h.Float(r.scale);
  h.Float(r.scaleLR);
  h.Float(r.radius());
  h.Int(r.blinkFrame);
  h.Int(r.mutekiFlag);
  h.Int(r.place);
  h.Float(r.cameraLastX);
  AddVector(h, r.respawnP);
  // -1 stands for a runner without a target.
  h.Int(r.atTarget ? r.atTarget->hitPoint : -1);
  // Adds one number for each item type, so a new type changes the hash even when nobody holds it.
  for (int t = 0; t < kItemTypeCount; ++t) h.Int(r.ItemCount(ItemType(t)));
}

void AddTutorial(Hasher& h) {
  const TutorialScene* s = TutorialScene::I;
  // Tells a missing tutorial from one whose values are all 0.
  h.Int(s != nullptr);
  if (!s) return;
  h.Int(s->index);
  h.Int(s->viewFrame);
  h.Int(s->buttonWaitFrame);
  h.Int(s->startWaitFrame);
  h.Int(s->reachedEnd());
}

}  // namespace

uint64_t HashSimulation() {
  Hasher h;
  AddGame(h);
  AddTutorial(h);
  for (const auto& [pid, r] : Runner::dict) {
    // The id is added even when the entry holds no runner.
    h.Int(pid);
    if (r) AddRunner(h, *r);
  }
  if (AttackManager* am = AttackManager::This) {
    for (const AtTarget* t : am->atTargetList()) {
      AddVector(h, t->position);
      h.Float(t->radius);
      h.Int(t->hitPoint);
      h.Int(t->owner);
      h.Int(t->hit);
      h.Int(t->shield);
    }
  }
  for (const engine::Object* o : World::Objects()) {
    h.Text(o->name);
    h.Int(o->activeSelf());
    h.Int(o->destroyed());
    AddVector(h, o->transform.position());
    AddVector(h, o->transform.localEulerAngles());
    AddVector(h, o->transform.localScale());
    for (const auto& c : o->components())
      if (const auto* b = dynamic_cast<const GameBehaviour*>(c.get())) h.Int(b->step);
  }
  return h.value();
}

// Nine significant digits are enough to tell any two floats apart. Without a runner the line shows
// zeros, state -1 and hit points -1.
std::string DescribeSimulation() {
  char buf[320];
  const Runner* r = Runner::This;
  std::snprintf(buf, sizeof buf,
                "playFrame %d, coin %d, Rand seed %" PRId32 ", %zu objects; runner %s (%.9g, %.9g) moving "
                "(%.9g, %.9g), state %d step %d, hit points %d",
                Game::playFrame(), Game::coin, Rand::sThis.seed, World::Objects().size(), r ? "at" : "(none) at",
                r ? double(r->transP.x) : 0.0, r ? double(r->transP.y) : 0.0, r ? double(r->transV.x) : 0.0,
                r ? double(r->transV.y) : 0.0, r ? RunnerStateIndex(*r) : -1, r ? r->step : 0,
                r && r->atTarget ? r->atTarget->hitPoint : -1);
  return buf;
}

void ResetForPlay() {
  ResetPlay();
  // The tutorial plays load their scene by name, so it has to be registered again for the next
  // one.
  RegisterTutorialScenes();
}

namespace {

// Runs frames until the world quits or the limit, hashing after frame 0, every `every`-th frame and the last.
Trace RunAndTrace(int every, int frameLimit, int describeAt, std::string* described) {
  // With every 30 and a limit of 100 the checkpoints are 0, 30, 60, 90 and 100. every must not be
  // 0, as it is used as a divisor.
  Trace trace{{0, HashSimulation()}};
  if (describeAt == 0) *described = DescribeSimulation();
  for (int frame = 1; frame <= frameLimit; ++frame) {
    // No frame ran, so there is no new state to record.
    if (headless::RunFrames(1) == 0) break;
    if (frame == describeAt) *described = DescribeSimulation();
    if (frame % every == 0 || World::QuitRequested() || frame == frameLimit)
      trace.push_back({frame, HashSimulation()});
  }
  return trace;
}

}  // namespace

Play PlayTutorialWithBot(int every, int frameLimit, int describeAt) {
  World::LoadSceneNow("TutorialScene");
  // Nothing here calls the bot during the play, so it has to exist before the frames run and stay
  // alive until its results are read.
  TutorialAutoplay bot;
  Play play;
  play.trace = RunAndTrace(every, frameLimit, describeAt, &play.described);
  play.reachedEnd = bot.reachedEnd();
  play.clearFrame = bot.clearFrame();
  play.report = bot.Report();
  return play;
}

void PlayTutorialScripted(int frames) {
  World::LoadSceneNow("TutorialScene");
  int tick = 0;
  // Runs right, jumps in bursts and fires whatever it holds; nobody presses "continue".
  RunnerFrame::padDriver = [&tick](const Runner&) {
    RunnerFrame::PadsHeld h;
    h.right = true;
    // Jump is held for 12 of 50 calls and attack for one in 30. tick counts calls of the driver,
    // not frames.
    h.jump = tick % 50 < 12;
    h.attack = tick % 30 == 0;
    ++tick;
    return h;
  };
  headless::RunFrames(frames);
  Game::coin += 5;  // and a counter changed from outside the rules
  // The driver refers to the local tick, so it must be gone before this function returns.
  RunnerFrame::padDriver = nullptr;
}

// Compares pair by pair and stops at the first checkpoint whose frame or hash differs. When one
// trace is only a longer version of the other, the last frame of the shorter one is reported: 0,
// 30, 60 against 0, 30 gives frame 30.
Difference FirstDifference(const Trace& expected, const Trace& actual) {
  const size_t n = std::min(expected.size(), actual.size());
  char buf[256];
  for (size_t i = 0; i < n; ++i) {
    const Checkpoint& e = expected[i];
    const Checkpoint& a = actual[i];
    if (e.frame == a.frame && e.hash == a.hash) continue;
    // -1 means that not even the first checkpoint matched.
    const int lastGood = i == 0 ? -1 : expected[i - 1].frame;
    if (e.frame != a.frame)
      std::snprintf(buf, sizeof buf, "the checkpoints part after frame %d: expected one at frame %d, got frame %d",
                    lastGood, e.frame, a.frame);
    else if (lastGood < 0)
      std::snprintf(buf, sizeof buf, "the state differs already at frame %d (the scene as loaded)", e.frame);
    else
      std::snprintf(buf, sizeof buf,
                    "the state first differs at frame %d (it matched at frame %d): hash %016" PRIx64
                    ", expected %016" PRIx64,
                    e.frame, lastGood, a.hash, e.hash);
    // Takes the earlier frame when the two differ, as the plays had parted by then.
    return {std::min(e.frame, a.frame), buf};
  }
  if (expected.size() == actual.size()) return {};
  if (actual.size() < expected.size())
    std::snprintf(buf, sizeof buf, "the play ended at frame %d, the recorded one ran on to frame %d",
                  actual.empty() ? -1 : actual.back().frame, expected.back().frame);
  else
    std::snprintf(buf, sizeof buf, "the play ran on to frame %d, the recorded one ended at frame %d",
                  actual.back().frame, expected.empty() ? -1 : expected.back().frame);
  // back() needs a non-empty trace, so frame 0 is given when one of them is empty.
  return {n == 0 ? 0 : (actual.size() < expected.size() ? actual : expected).back().frame, buf};
}

std::string FormatTrace(const Trace& trace) {
  std::string out;
  // The longest line, with an 11-character frame number, takes 42 characters and fits.
  char line[64];
  for (const Checkpoint& c : trace) {
    std::snprintf(line, sizeof line, "    {%d, 0x%016" PRIx64 "ull},\n", c.frame, c.hash);
    out += line;
  }
  return out;
}

}  // namespace golden
