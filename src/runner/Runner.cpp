/*
 * Moves a runner through one frame at a time and keeps its copies on other devices in step.
 * GameUpdate fills the four pads, from the real input for a runner decided here or from touchBit
 * for a copy, and then runs the current state function. The normal ground and air states change
 * transV and transP first and then call CoState, which handles contact, damage, camera and drawing
 * in a fixed order. Gravity can point either way, so vertical speeds are multiplied by
 * gravitySign, and a positive product means rising. Start has to run before the states, because it
 * derives ctx and gives the item lists their placeholder.
 */
#include "runner/Runner.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "effects/Effects.h"
#include "frame/ExMath.h"
#include "frame/Game.h"
#include "frame/Rand.h"
#include "platform/Input.h"
#include "platform/Log.h"
#include "platform/engine/Animator.h"
#include "platform/engine/SpriteRenderer.h"
#include "platform/engine/Time.h"
#include "runner/AttackManager.h"
#include "runner/RunnerColor.h"
#include "runner/RunnerFrame.h"
#include "runner/RunnerSprite.h"
#include "stage/Map.h"

namespace World = engine::World;
using engine::Vector2;
using engine::Vector3;
using ExMath::Clamp;

std::map<int, Runner*> Runner::dict;
Runner* Runner::This = nullptr;

namespace {

std::string B(bool b) { return b ? "True" : "False"; }

std::string F(float f) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%g", double(f));
  return buf;
}

}  // namespace

// --- statics, creation, life ---

void Runner::ResetStatics() {
  dict.clear();
  This = nullptr;
}

void Runner::RegisterTemplates() {
  for (int t = 0; t < kRunnerTypeCount; ++t) {
    std::string name(RunnerContexts::TypeName(Type(t)));
    std::string path = "Prefab/Runner/Runner" + name;
    if (World::HasTemplate(path)) continue;
    World::RegisterTemplate(path, [name, t] {
      engine::Object* obj = World::Create("Runner" + name);
      auto* sr = obj->AddComponent<engine::SpriteRenderer>();
      sr->sprite = std::string(RunnerSprite::SpriteName(Type(t)));
      sr->sortingOrder = kSortingOrder;
      // Runs (its speed follows the runner's) while landing, shows the jump pose in the air.
      auto* anim = obj->AddComponent<engine::Animator>();
      anim->AddState("run", name + "Run");
      anim->AddState("jump", name + "Jump");
      anim->AddTransition("run", "jump", "landing", false);
      anim->AddTransition("jump", "run", "landing", true);
      anim->Play("run");
      obj->AddComponent<Runner>()->type = Type(t);
      return obj;
    });
  }
  if (!World::HasTemplate("Prefab/Runner/Shield")) {
    World::RegisterTemplate("Prefab/Runner/Shield", [] {
      engine::Object* obj = World::Create("Shield");
      auto* sr = obj->AddComponent<engine::SpriteRenderer>();
      sr->sprite = "Shield";
      sr->sortingOrder = kSortingOrder + 1;  // the glow lies over the body
      return obj;
    });
  }
}

void Runner::WireOfflineSession() {
  hooks.send = [](Runner&, const RunnerMessage&) {};
  RunnerFrame::streamOn = [](Runner&) {};
}

void Runner::WireOfflineRace() {
  hooks.updatePlace = [](Runner&) {};
  hooks.checkFinish = [](Runner&) {};
}

Runner* Runner::Create(Type type, int lv, bool online) {
  const std::string name(RunnerContexts::TypeName(type));
  Log::Write("Runner.Create() type=" + name + " " + std::to_string(int(type)) + " LV" + std::to_string(lv) +
             " online=" + B(online));
  const std::string path = "Prefab/Runner/Runner" + name;
  if (online) {
    if (!onlineCreate) {
      Log::Error("Runner.Create(): no network layer to create " + path);
      return nullptr;
    }
    // The order, type and then level, is the one Start reads back as data[0] and data[1].
    return onlineCreate(path, {128, 80, -2}, {int32_t(type), int32_t(lv)});
  }
  engine::Object* obj = World::Instantiate(path);
  Runner* r = obj ? obj->GetComponent<Runner>() : nullptr;
  if (!r) {
    Log::Error(path + " has no Runner");
    if (obj) World::Destroy(obj);
    return nullptr;
  }
  // Start derives ctx from type and level, so both must be set before it runs.
  r->type = type;
  r->level = lv;
  Log::Write("Created(offline) type " + std::to_string(int(type)) + " LV" + std::to_string(lv));
  return r;
}

Vector2 Runner::Position() { return This ? This->transP.xy() : Vector2{}; }
float Runner::Radius() { return This ? This->radius_ : 0; }
float Runner::ScaleLR() { return This ? This->scaleLR : 0; }
// Wraps instead of clamping: -3.7 gives -3, while 40000 gives 40000 - 65536 = -25536.
int16_t Runner::To16(float f) { return int16_t(uint16_t(uint32_t(ExMath::TruncToInt(f)))); }

int Runner::AtOwnerID() const { return Game::mode == Game::Mode::TeamBattle ? team0AB : PID(); }

void Runner::Awake() {
  // What the constructor of the object sets before anything else runs.
  SetState(&Runner::StateNone);
  gravitySign = 1;
  syncCo = 1;
  scaleFlipY = 1;
  // An empty list makes ItemCount return -1, which lasts until Start puts the null placeholder in.
  for (auto& list : equipItems) list.clear();
}

void Runner::Start() {
  // With fewer than two values, type and level stay as Create or the template set them.
  const auto& data = netView.instantiationData;
  if (data.size() >= 2) {
    type = Type(data[0]);
    level = data[1];
    Log::Write("Runner instantiation data type=" + std::to_string(data[0]) + " LV" + std::to_string(data[1]));
  }
  Log::Write("Runner type=" + std::to_string(int(type)) + " LV" + std::to_string(level) +
             " owner=" + std::to_string(PID()));
  if (IsLocalPlayer()) This = this;
  dict[PID()] = this;
  ctx = RunnerContexts::Derive({type, std::max(level, 1), Game::mode == Game::Mode::TeamBattle, teamBattleHpCo,
                                teamBattleDropCo});

  // Set-up (the parameters are known now).
  transP = transform()->position();
  transP.x += Game::restartX;
  if (IsLocalPlayer()) transP.z -= 0.1f;
  radius_ = baseRadius;
  scale = scaleTarget = scaleLR = scaleFlipY = 1;
  AttackManager* am = AttackManager::Create();
  if (am) {
    atTarget = am->AppendAtTarget(transP.xy(), baseRadius, ctx.hp, AtOwnerID());
    if (IsLocalPlayer()) AttackManager::localRunnerTarget = atTarget;
  }
  // Without a target, or with zero hit points, the bar counts as full, which also avoids dividing
  // by zero.
  hpGaugeRatio = atTarget && ctx.hp > 0 ? float(atTarget->hitPoint) / float(ctx.hp) : 1;
  SetState(&Runner::StateMatching);
  for (auto& list : equipItems)
    if (list.empty()) list.push_back(nullptr);
  if (IsLocalPlayer()) RunnerFrame::CreatePads(*this);
  if (Game::IsOffline()) {
    SetState(&Runner::StateRun);
  } else if (auto* sr = gameObject()->GetComponent<engine::SpriteRenderer>()) {
    if (RunnerFrame::OutlineEnabled()) {
      sr->SetShader(engine::SpriteRenderer::kOutlineShader);
      sr->SetColor(engine::SpriteRenderer::kEdgeColorProperty, RunnerColor::GetUniqueColor(ColorID()));
    }
  }
  ApplyDisplay();
}

void Runner::OnDestroy() {
  if (atTarget) {
    if (AttackManager::This) AttackManager::This->RemoveAtTarget(atTarget);
    atTarget = nullptr;
  }
  auto it = dict.find(PID());
  // A later runner with the same id replaces the entry in Start, so only an entry that still
  // points here is erased.
  if (it != dict.end() && it->second == this) dict.erase(it);
  if (This == this) This = nullptr;
}

// --- equipment ---

void Runner::AddItem(ItemType t, RunnerEquipItem* item) {
  // Element 0 of a list is a null placeholder and real items start at index 1, which is why
  // ItemCount subtracts one. Two items make a list of three.
  auto& list = equipItems[size_t(t)];
  if (list.empty()) list.push_back(nullptr);
  list.push_back(item);
}

void Runner::ForgetItem(ItemType t, RunnerEquipItem* item) {
  auto& list = equipItems[size_t(t)];
  // The search starts behind the placeholder, so even a null item can't take it out.
  auto it = std::find(list.begin() + (list.empty() ? 0 : 1), list.end(), item);
  if (it != list.end()) list.erase(it);
}

void Runner::RemoveItems(ItemType t) {
  auto& list = equipItems[size_t(t)];
  // Taken out first: an item may call back into the runner while it leaves.
  std::vector<RunnerEquipItem*> gone(list.begin() + (list.empty() ? 0 : 1), list.end());
  // ItemCount is already 0 when the Remove calls start, and an item that calls ForgetItem from
  // there finds nothing to erase.
  list.assign(1, nullptr);
  for (RunnerEquipItem* item : gone)
    if (item) item->Remove();
}

// --- the frame ---

void Runner::GameUpdate() {
  if (!IsMine()) {
    // OnStreamSample sets syncFrame to 0, so the bits are unpacked once per sample, and between
    // samples the copy goes on with the same pads.
    if (syncFrame == 0) {
      // A copy's pad is Touch or None and never Press. The branches that test Press, such as the
      // jump in StateRun or the double jump, therefore don't run on a copy; its velocity and jump
      // flags come from the stream.
      auto pad = [](int bits, int mask) { return (bits & mask) ? RunnerPad::State::Touch : RunnerPad::State::None; };
      touchLeft.state = pad(touchBit, 0x400);
      touchRight.state = pad(touchBit, 0x800);
      touchJump.state = pad(touchBit, 0x4);
      touchAttack.state = pad(touchBit, 0x8);
      if (touchBit & 0x10) SEJump(8);
      keepingJumpTouch = touchBit & 0x20;
      reboundJumpTouch = touchBit & 0x40;
      airStepJumpTouch = touchBit & 0x80;
      scaleLR = (touchBit & 0x100) ? -1 : 1;
      gravitySign = scaleFlipY = (touchBit & 0x200) ? -1 : 1;
    }
    ++syncFrame;
    transP.x = RivalX(transP.x);
  } else {
    ReadPads();
    // Packed before the state runs, so the jump flags and facing are those the previous frame
    // left, while the pads are this frame's. Holding right and jump in a kept, upright jump gives
    // 0x800 | 0x4 | 0x20 = 0x824. Bit 0 changes every 16 play frames.
    touchBit = ((Game::playFrame() >> 4) & 1) | (touchJump.Touch() ? 0x4 : 0) | (touchAttack.Touch() ? 0x8 : 0) |
               (keepingJumpTouch ? 0x20 : 0) | (reboundJumpTouch ? 0x40 : 0) | (airStepJumpTouch ? 0x80 : 0) |
               (scaleLR < 0 ? 0x100 : 0) | (gravitySign < 0 ? 0x200 : 0) | (touchLeft.Touch() ? 0x400 : 0) |
               (touchRight.Touch() ? 0x800 : 0);
  }
  hooks.updatePlace(*this);
  // Cleared ahead of the state, so a state that wants the runner invulnerable has to set it again
  // each frame, as StateMatching does.
  mutekiFlag = false;
  moveAnimSpeed_ = 0;
  RunState();
}

void Runner::ReadPads() {
  RunnerFrame::PadsHeld held = RunnerFrame::ReadHeld(*this);
  // A pad held for two frames and then let go reads Press, Touch, Release, None. Press and Release
  // therefore last one frame each.
  auto next = [](RunnerPad& pad, bool now) {
    const bool before = pad.state == RunnerPad::State::Touch || pad.state == RunnerPad::State::Press;
    pad.state = now ? (before ? RunnerPad::State::Touch : RunnerPad::State::Press)
                    : (before ? RunnerPad::State::Release : RunnerPad::State::None);
  };
  next(touchLeft, held.left);
  next(touchRight, held.right);
  next(touchJump, held.jump);
  next(touchAttack, held.attack);
}

void Runner::CoState() {
  if (IsMine()) {
    // Only the lowest weapon kind held is considered, because the loop breaks after it. Wp15 makes
    // the pad flash, but a press doesn't fire it here.
    for (int t = kFirstWeapon; t <= int(ItemType::Wp15); ++t) {
      if (ItemCount(ItemType(t)) < 1) continue;
      RunnerFrame::FlashAttackPad(*this);
      if (touchAttack.Press() && t < int(ItemType::Wp15)) hooks.fireWeapon(*this, ItemType(t));
      break;
    }
  }
  ProcessLandingMap();
  ProcessHitRunner();
  if (IsBot() && IsMine()) ProcessEnemiesAsBot();
  ProcessDamage();
  ProcessCamera(1);
  hooks.checkFinish(*this);
  const int px = ExMath::TruncToInt(transP.x);
  // Counts frames in which the whole-number x stays the same. At 150 in a row stuckRush turns on
  // and StateJump lifts 1.25 times as strongly; one change of x ends it.
  stuckFrame = px == lastPx ? stuckFrame + 1 : 0;
  lastPx = px;
  stuckRush = stuckFrame >= 150;
  ProcessTransform(0);
  ProcessAnimation();
  ProcessMagnet();
}

void Runner::ProcessMove() {
  const float g = gravitySign;
  transV.y += Game::GravityDelta(transV.y, ctx.gravityCo, g);
  const float a = ctx.speedMax * (Magnet() ? 1.4f : 1.0f);
  const float d = ctx.speedDelta;
  // Friction comes first, then the push. From rest, holding right gives 1.25d, and after that a
  // net gain of d per frame. At top speed the push restores exactly what friction took, so the
  // speed settles at a. With no pad held the runner loses up to 0.875d per frame.
  transV.x += Clamp(0 - transV.x, -0.25f * d, 0.25f * d);
  if (touchRight.Touch()) {
    transV.x += Clamp(a - transV.x, -1.25f * d, 1.25f * d);
    scaleLR = 1;
    moveAnimSpeed_ = 1.5f;
  } else if (touchLeft.Touch()) {
    transV.x += Clamp(-a - transV.x, -1.25f * d, 1.25f * d);
    scaleLR = -1;
    moveAnimSpeed_ = 1.5f;
  } else {
    transV.x += Clamp(0 - transV.x, -0.625f * d, 0.625f * d);
    moveAnimSpeed_ = 0;
  }
  transP.x += transV.x;
  transP.y += transV.y;
}

// --- movement entry points ---

void Runner::SetJump(bool jump, int seID) {
  // With jump false the vertical speed is left alone, which is what a runner walking off an edge
  // needs.
  SetState(&Runner::StateJump);
  keepingJumpTouch = jump;
  reboundJumpTouch = airStepJumpTouch = false;
  scaleFlipY = gravitySign;
  if (jump) {
    transV.y = ctx.jumpPower * gravitySign;
    debugJumpStartY = transP.y;
    if (IsMine()) {
      SEJump(seID);
      jumpSeOnline = true;
    }
  }
}

void Runner::SetBigJump(float co, int seID) {
  SetJump(true, seID);
  // SetJump has just assigned the vertical speed, so the factor has to be applied after it.
  transV.y *= co;
}

void Runner::SetReverse() {
  const float old = gravitySign;
  gravitySign = -old;
  scaleFlipY = -old;
}

void Runner::SetPop() {
  Log::Write("SetPop()");
  if (IsDead()) return;
  SetState(&Runner::StateJump);
  keepingJumpTouch = true;
  reboundJumpTouch = airStepJumpTouch = false;
  transV.y = ctx.jumpPower;  // upward in the world, whatever the gravity
  // The weaker pop applies when jump isn't held.
  if (!touchJump.Touch()) transV.y *= 0.75f;
}

void Runner::SetFlipping() {
  SetState(&Runner::StateFlipping);
  const float old = gravitySign;
  gravitySign = -old;
  // Carries the runner to the other side of its floor. At the base radius of 7.5 that is 2 * 15.5
  // = 31 units against the old up direction, so y 100 becomes 69 under normal gravity.
  flipTargetY = transP.y - 2 * (radius_ + 8) * old;
  transP.y = flipTargetY;
}

void Runner::SetSomer() {
  SetState(&Runner::StateSomer);
  transV.x = ctx.speedMax * 2 * scaleLR;
  transV.y = ctx.jumpPower * gravitySign;
}

void Runner::OnlinePlayStart(float blinkSec) {
  SetJump(false, 8);
  // The blink also protects, since IsMuteki is true while blinkFrame is above 0. Three seconds
  // become 180 frames.
  blinkFrame = ExMath::TruncToInt(blinkSec * 60);
  RunnerFrame::StreamOn(*this);
}

void Runner::SetTransP(float x, float y) {
  transP.x = x;
  transP.y = y;
}

// A bigger runner sounds deeper: scale 1 gives pitch 1, scale 4 gives 0.75.
void Runner::SEJump(int seID) { PlaySe(seID, 0.6f, 1 - (scale - 1) / 12); }

void Runner::PlaySe(int index, float volume, float pitch) { RunnerFrame::PlaySe(transP, index, volume, pitch); }

float Runner::RivalX(float x) const { return RunnerFrame::RivalX(x); }

// --- normal states ---

void Runner::StateMatching() {
  mutekiFlag = true;
  ProcessCamera(1);
  ProcessTransform(0);
  ProcessAnimation();
  if (Game::playSec() >= 0) OnlinePlayStart(Game::IsBattle() ? 3 : 0);
}

void Runner::StateRun() {
  const float g = gravitySign;
  if (!landing) {
    SetJump(false, 8);  // walked off an edge
  } else if (touchJump.Press()) {
    if (landingOnFlip) {
      SetFlipping();
    } else {
      SetJump(true, 8);
      if (landingOnReverse) {
        // The speed SetJump gave still points along the old up direction, which is now the way
        // gravity pulls. A quarter of it is enough to leave the surface, and the new gravity does
        // the rest.
        gravitySign = -g;
        scaleFlipY = gravitySign;
        transV.y *= 0.25f;
        PlaySe(12, 0.9f, 1);
      }
    }
  }
  ProcessMove();
  CoState();
}

void Runner::StateJump() {
  ++step;
  if (landing || landingByOther) {
    spriteRotationZ = 0;
    angleZ = 0;
    if (reboundJumpTouch && touchJump.Touch()) {
      SetJump(true, 8);
      // The rising branch below adds one liftPower in this same frame, because jump is held.
      // Taking it off first lets a plain rebound start at jumpPower, like a jump from StateRun.
      transV.y -= ctx.liftPower * gravitySign;
      if (landingOnReverse) {
        scaleFlipY = -gravitySign;
        gravitySign = -gravitySign;
        transV.y *= 0.25f;
        PlaySe(12, 0.9f, 1);
      }
    } else {
      SetState(&Runner::StateRun);
      // Run at once so that landing costs no frame and a press in this very frame still jumps. The
      // return keeps the runner from moving twice.
      StateRun();
      return;
    }
  }
  const float g = gravitySign;
  if (transV.y * g > 0) {
    if (keepingJumpTouch) {
      if (touchJump.Touch())
        transV.y += ctx.liftPower * g * (stuckRush ? 1.25f : 1.0f);
      else
        keepingJumpTouch = false;  // for the rest of this jump
    }
  } else {
    if (keepingJumpTouch && debugJumpStartY != 0) {
      Log::Write("Jump Height " + F(transP.y - debugJumpStartY));
      debugJumpStartY = 0;
    }
    // Needs a fresh press while falling; a pad held since the take-off doesn't arm the rebound.
    if (transV.y * g < 0) reboundJumpTouch |= touchJump.Press();
  }
  if (CheckFall()) {
    SetMiss(true);
    return;
  }
  if (ctx.doubleJump) {
    if (airStepJumpTouch) {
      spriteRotationZ += engine::Time::deltaTime() * -2160.0f * (transV.x > 0 ? 1.0f : -1.0f);
    } else {
      spriteRotationZ = 0;
      if (touchJump.Press() && step >= 3) {
        // SetJump clears airStepJumpTouch and sets full jump power, so both are overwritten after
        // it. The flag then blocks a third jump until another SetJump clears it.
        SetJump(true, 8);
        airStepJumpTouch = true;
        transV.y = ctx.jumpPower * 0.875f * gravitySign;
      }
    }
  }
  if (ItemCount(ItemType::Balloon) > 0 && transV.y * gravitySign <= 0 && touchJump.Touch()) {
    const float gb = gravitySign;
    // Closes a quarter of the gap to a slow sink of 0.1 per frame: under normal gravity, -2
    // becomes -1.525.
    transV.y += (gb * -0.1f - transV.y) * 0.25f;
    transV.y -= Game::GravityDelta(transV.y, ctx.gravityCo, gb);  // cancels this frame's gravity in advance
    // Index 1 is the first real item, and the count test above guarantees that it exists.
    if (RunnerEquipItem* first = equipItems[size_t(ItemType::Balloon)][1]) first->SpendTime(2);
  }
  ProcessMove();
  CoState();
}

void Runner::StateFlipping() {
  // Six steps of a third take scaleFlipY from 1 to -1, matching the length of this state.
  scaleFlipY += Clamp(gravitySign - scaleFlipY, -1.0f / 3.0f, 1.0f / 3.0f);
  ++step;
  if (step >= 6) {
    SetState(&Runner::StateRun);
    // Puts back the height chosen in SetFlipping, undoing what gravity added to y during the turn.
    transP.y = flipTargetY;
    transV.y = 0;
    scaleFlipY = gravitySign;
  }
  ProcessMove();
  CoState();
}

void Runner::StateSomer() {
  ++step;
  const float g = gravitySign;
  // For the first 60 steps landing and falling out aren't tested, so the move can't be cut short
  // by them here.
  if (step < 60) {
    angleZ += (scaleLR * 150 - angleZ) / 16;
    if (transV.y * g > 0) {
      transV.y += g * ctx.liftPower * 0.75f;
      transV.y += Game::GravityDelta(transV.y, ctx.gravityCo, g);
    } else {
      transV.y = 0;  // hovers at the top
    }
    transV.x += Clamp(ctx.speedMax * 1.25f * scaleLR - transV.x, -0.1f, 0.1f);
  } else {
    angleZ += (scaleLR * 360 - angleZ) / 32;
    transV.y += Game::GravityDelta(transV.y, ctx.gravityCo, g);
    transV.x += Clamp(ctx.speedMax * scaleLR - transV.x, -0.1f, 0.1f);
    if (landing || landingByOther) {
      // The state changes, but this function still finishes the frame with its own move and
      // CoState; StateRun takes over on the next one.
      SetState(&Runner::StateRun);
      if (auto* kick = weaponKick.get()) World::Destroy(kick);
      weaponKick = nullptr;
      angleZ = 0;
    }
    if (CheckFall()) {
      SetMiss(true);
      return;
    }
  }
  spriteRotationZ = angleZ;
  transP.x += transV.x;
  transP.y += transV.y;
  CoState();
}

// --- display ---

void Runner::ProcessTransform(float exScale) {
  const float g = gravitySign;
  const Vector3 shown{transP.x, transP.y - scale * 0.5f * g, transP.z};
  if (IsMine()) {
    transform()->SetPosition(shown);
  } else {
    const Vector3 cur = transform()->position();
    const Vector2 d{shown.x - cur.x, shown.y - cur.y};
    // A copy is drawn part of the way to its simulated place: half the gap in the frame after a
    // sample, then 0.75 of what is left, then all of it. A gap of 256 or more is closed at once.
    const Vector2 move = d.magnitude() < 256 ? d * syncCo : d;
    transform()->SetPosition({cur.x + move.x, cur.y + move.y, shown.z});
    syncCo = std::min(syncCo + syncCoDelta, 1.0f);
  }
  // Zero means that the berries decide: two berries give a target of 3.
  if (exScale == 0) exScale = float(ItemCount(ItemType::Berry) + 1);
  scaleTarget = exScale;
  // Growing by one takes 64 frames and shrinking by one takes 32. radius_ follows, so contact size
  // changes as gradually as the drawing.
  scale += Clamp(scaleTarget - scale, -1.0f / 32.0f, 1.0f / 64.0f);
  radius_ = scale * baseRadius;
  transform()->SetLocalScale({scale * scaleLR, scale * scaleFlipY, 1});
  ApplyDisplay();
}

void Runner::ProcessAnimation() {
  // moveAnimSpeed_ acts as a floor, so the legs keep running while a pad is held against a wall.
  animSpeed = std::max(std::fabs(transV.x) * 0.75f, moveAnimSpeed_);
  animLanding = landing || landingByOther;
  // Set after this point, the flag survives until the landing test in the next state step. Set
  // earlier in the same frame, it only reaches animLanding.
  landingByOther = false;
  if (blinkFrame >= 1) {
    --blinkFrame;
    // The last two values, 1 and 0, both give full opacity, so a blink that runs out leaves the
    // sprite solid.
    spriteColor = {1, 1, 1, (blinkFrame & 2) ? 0.25f : 1.0f};
  }
  ApplyDisplay();
}

void Runner::ApplyDisplay() {
  Vector3 e = transform()->localEulerAngles();
  transform()->SetLocalEulerAngles({e.x, e.y, spriteRotationZ});
  if (auto* sr = gameObject()->GetComponent<engine::SpriteRenderer>()) sr->color = spriteColor;
  if (auto* an = gameObject()->GetComponent<engine::Animator>()) {
    an->speed = animSpeed;
    an->SetBool("landing", animLanding);
  }
}

void Runner::ProcessMagnet() {
  const float grow = radius_ - baseRadius;
  // The reach is capped at 96 beyond the growth. With magnetR 24 and the item, an unscaled runner
  // gets 96 and not 104; at scale 2 the cap is 103.5.
  magnetRadius = std::min(ctx.magnetR + grow + (Magnet() ? magnetItemR : 0.0f), grow + 96);
}

void Runner::ProcessCamera(float xco) { RunnerFrame::FollowCamera(*this, xco); }

// --- the stream (copies) ---

bool Runner::SampleJumps(Vector2 current, Vector2 p, Vector2 v) {
  const Vector2 ahead{p.x + 2 * v.x - current.x, p.y + 2 * v.y - current.y};
  const Vector2 three{3 * v.x, 3 * v.y};
  // Compares squared lengths. With v = (2, 0) and a sample at x 100, a copy at 98 is 6 behind the
  // prediction and stays (36 < 36.5), while one at 97 jumps (49). The 0.5 keeps a standing copy
  // that matches exactly from jumping.
  return ahead.x * ahead.x + ahead.y * ahead.y >= three.x * three.x + three.y * three.y + 0.5f;
}

bool Runner::OnStreamSample(Vector2 p, Vector2 v, int bits, int hitPoint) {
  const bool jump = SampleJumps(transP.xy(), p, v);
  if (jump) {
    transP.x = RivalX(p.x + v.x);
    transP.y = p.y + v.y;
  }
  // Velocity, bits and hit points are taken over whether or not the position jumped; the bits take
  // effect at the next GameUpdate.
  transV = v;
  touchBit = bits;
  if (atTarget) atTarget->hitPoint = hitPoint;
  syncFrame = 0;
  syncCo = 0.5f;
  return jump;
}
