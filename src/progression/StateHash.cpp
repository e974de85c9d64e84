/*
 * Folds the running game's state into one 64-bit number, or into one readable line. HashSimulation
 * feeds a single Hasher with the game counters, the training controller, the runners, the
 * hit-point targets and the objects, in that order. Order and width of what is added are part of
 * the result, so moving or adding a field changes every hash, and stored ones stop matching.
 */
#include "progression/StateHash.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "frame/CameraUtil.h"
#include "frame/Game.h"
#include "frame/GameBehaviour.h"
#include "frame/Rand.h"
#include "items/Coin.h"
#include "platform/engine/World.h"
#include "progression/TutorialScene.h"
#include "runner/AttackManager.h"
#include "runner/Runner.h"

namespace state_hash {

namespace World = engine::World;

void Hasher::Bytes(const void* data, size_t size) {
  const auto* p = static_cast<const unsigned char*>(data);
  for (size_t i = 0; i < size; ++i) {
    // Xor comes before the multiply, as FNV-1a has it, and the unsigned product is meant to wrap
    // at 64 bits.
    h_ ^= p[i];
    h_ *= 0x100000001b3ull;
  }
}

// Narrower values widen to eight bytes with their sign: an int of -1 goes in as eight 0xff bytes.
void Hasher::Int(int64_t v) { Bytes(&v, sizeof v); }

void Hasher::Float(float v) {
  // Bits, not values, are compared in effect: 0.0 and -0.0 are equal but hash differently.
  uint32_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  Bytes(&bits, sizeof bits);
}

void Hasher::Text(std::string_view s) {
  // The length keeps neighbouring texts apart: without it "ab" then "c" would hash like "a" then
  // "bc".
  Int(int64_t(s.size()));
  Bytes(s.data(), s.size());
}

int RunnerStateIndex(const Runner& r) {
  using S = void (Runner::*)();
  // The position in this table is what gets hashed, so a new state belongs at the end; one put in
  // the middle renumbers those after it. StateRun gives 1, an unlisted state -1.
  static const S kStates[] = {&Runner::StateMatching, &Runner::StateRun,      &Runner::StateJump,
                              &Runner::StateFlipping, &Runner::StateSomer,    &Runner::StateMiss,
                              &Runner::StateSquashed, &Runner::StateSlipRolling, &Runner::StateWarpDash,
                              &Runner::StateFreeze};
  for (size_t i = 0; i < sizeof kStates / sizeof kStates[0]; ++i)
    if (r.InState(kStates[i])) return int(i);
  return -1;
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

void AddGame(Hasher& h) {
  h.Int(int(Game::mode));
  h.Int(int(Game::runnerType));
  h.Int(Game::world);
  h.Int(Game::stage);
  h.Float(Game::restartX);
  h.Int(Game::playFrame());
  h.Float(Game::playSec());
  h.Int(Game::goalFrame);
  h.Int(Game::hiscore);
  h.Int(Game::score);
  h.Int(Game::coin);
  h.Int(Game::rest);
  h.Int(Game::resultRank);
  h.Float(Game::limitSec);
  h.Int(Game::oneGameKey);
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
  h.Int(r.atTarget ? r.atTarget->hitPoint : -1);
  for (int t = 0; t < kItemTypeCount; ++t) h.Int(r.ItemCount(ItemType(t)));
}

void AddTutorial(Hasher& h) {
  const TutorialScene* s = TutorialScene::I;
  // Presence goes in first, so a play without the controller adds just a 0.
  h.Int(s != nullptr);
  if (!s) return;
  h.Int(s->index);
  h.Int(s->viewFrame);
  h.Int(s->buttonWaitFrame);
  h.Int(s->startWaitFrame);
  h.Int(s->reachedEnd());
}

}  // namespace

uint64_t HashSimulation(Options options) {
  Hasher h;
  AddGame(h);
  AddTutorial(h);
  for (const auto& [pid, r] : Runner::dict) {
    h.Int(pid);
    if (r) AddRunner(h, *r);
  }
  if (AttackManager* am = AttackManager::This) {
    // Targets count in list order: the same ones registered in another order give another hash.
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
    if (options.skipPersistent && o->persistent()) continue;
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

std::string DescribeSimulation() {
  char buf[320];
  const Runner* r = Runner::This;
  // Nine significant digits tell any two floats apart. Without a runner the line shows zeros, with
  // -1 for state and hit points.
  std::snprintf(buf, sizeof buf,
                "playFrame %d, coin %d, Rand seed %" PRId32 ", %zu objects; runner %s (%.9g, %.9g) moving "
                "(%.9g, %.9g), state %d step %d, hit points %d",
                Game::playFrame(), Game::coin, Rand::sThis.seed, World::Objects().size(), r ? "at" : "(none) at",
                r ? double(r->transP.x) : 0.0, r ? double(r->transP.y) : 0.0, r ? double(r->transV.x) : 0.0,
                r ? double(r->transV.y) : 0.0, r ? RunnerStateIndex(*r) : -1, r ? r->step : 0,
                r && r->atTarget ? r->atTarget->hitPoint : -1);
  return buf;
}

}  // namespace state_hash
