// The runner's hurts and take-over states: contact between runners, damage, miss and respawn, squash,
// slip, warp, the frozen pose, the shield, and the messages that replay each hurt on every device.
#include <algorithm>
#include <cmath>
#include <string>

#include "effects/Effects.h"
#include "frame/ExMath.h"
#include "frame/Game.h"
#include "frame/Rand.h"
#include "platform/Log.h"
#include "platform/engine/Animator.h"
#include "platform/engine/Time.h"
#include "runner/AttackManager.h"
#include "runner/Runner.h"
#include "runner/RunnerFrame.h"
#include "stage/Map.h"

namespace World = engine::World;
using engine::Vector2;
using engine::Vector3;
using ExMath::Clamp;

namespace {
std::string B(bool b) { return b ? "True" : "False"; }
}  // namespace

// --- contact between runners ---

void Runner::ProcessHitRunner() {
  // Muteki on the other runner skips the pair altogether. Muteki on this runner does not: it is
  // still pushed and bounced, and the state is tested only where a hurt is due.
  bool blocking = false;
  for (auto& [id, b] : dict) {
    if (!b || b == this || !b->atTarget || !atTarget) continue;
    if (b->AtOwnerID() == AtOwnerID() || b->IsMuteki()) continue;
    if (scale + b->scale <= 2) continue;  // two runners of normal size never touch
    // The contact distance is 10 units shorter than the two radii together, so the circles have to
    // overlap visibly before anything happens.
    const float d = radius_ + b->radius_ - 10;
    const Vector2 diff{transP.x - b->transP.x, transP.y - b->transP.y};
    if (diff.magnitude() > d) continue;
    // The bigger the other runner, the more this one gives way. Equal sizes give 0.5, another
    // twice as big gives 1 (pushed all the way out to the contact distance), and another half as
    // big gives 0.25. The same share mixes the push direction into the speed.
    const float co = Clamp(b->scale / scale * 0.5f, 0.0f, 1.0f);
    const Vector2 n = diff * ExMath::Normalizer(diff);
    const Vector2 touch = b->transP.xy() + n * d;
    transP.x += (touch.x - transP.x) * co;
    transP.y += (touch.y - transP.y) * co;
    transV = transV * (1 - co) + n * co;
    b->transV = b->transV * 0.5f - n * 0.5f;
    // n points from the other runner to this one, so a large n.x means the other is close behind,
    // nearly level. Only a big runner in a race counts as blocking.
    if (Game::mode == Game::Mode::Race && n.x > 0.87f && IsBig()) blocking = true;
    if (diff.y > 0) {
      // Being higher wins over the squash test: the upper runner pops up. The lower one is
      // squashed only if it stands on ground, is the smaller of the two and has the other at least
      // about 40 degrees above it.
      SetPop();
    } else if (scale < b->scale && !IsMuteki() && n.y < -0.6428f && landing) {
      transV = {};
      if (IsBig())
        SetDamage();
      else
        SetSquashed();
    }
  }
  if (blocking) {
    // Blocking adds 30 a call and a call without it takes 1 away. From 0, unbroken blocking runs
    // 30, 60, 90, 120, so the fourth call hurts the blocker and starts the count again.
    wallBlockCounter += 30;
    if (wallBlockCounter >= 100) {
      wallBlockCounter = 0;
      SetDamage();
    }
  } else {
    wallBlockCounter = std::max(wallBlockCounter - 1, 0);
  }
}

// --- damage ---

void Runner::ProcessEnemiesAsBot() {
  if (!AttackManager::This || IsDead() || IsMuteki()) return;
  for (const AtTarget* t : AttackManager::This->atTargetList()) {
    if (t->owner < AtTarget::ownerEnemy || !t->active()) continue;
    const Vector2 d = transP.xy() - t->position;
    const float reach = radius_ + t->radius - 3;
    if (d.sqrMagnitude() > reach * reach) continue;
    // Each enemy's serial is kept once it has been met, so an overlap that lasts many frames
    // counts as one stomp or one hurt.
    if (std::find(enemiesMet_.begin(), enemiesMet_.end(), t->serial()) != enemiesMet_.end()) continue;
    enemiesMet_.push_back(t->serial());
    // Multiplying by gravitySign makes "above" and "falling" hold for upside-down runners too.
    // Above and not rising is a stomp, anything else hurts. The return below limits a call to one
    // new enemy.
    if (d.y * gravitySign > 0 && transV.y * gravitySign <= 0)
      SetPop();
    else
      SetDamage();
    return;
  }
}

void Runner::ProcessDamage() {
  if (!atTarget) return;
  atTarget->botDrivenHere = IsBot() && IsMine();
  // The target is read first and refreshed after: hitPoint and hit carry what has struck the
  // runner since the last call, and shield is still the value set then. Clearing hit before this
  // test would lose the strike.
  if (atTarget->hitPoint <= 0) {
    SetMiss(false);
  } else if (atTarget->hit) {
    if (atTarget->shield)
      SetDamage();  // a weapon hit costs the growth or the shield instead of hit points
    else
      blinkFrame += 2;
  }
  atTarget->position = transP.xy();
  atTarget->radius = radius_;
  atTarget->hit = false;
  atTarget->shield = IsBig() || shield;
  // The target can be struck only while blinkFrame is below 2, so the 2 added above for a plain
  // hit already switches it off for a moment.
  atTarget->SetActive(!mutekiFlag && blinkFrame < 2);
  hpGaugeRatio = ctx.hp > 0 ? float(atTarget->hitPoint) / float(ctx.hp) : 0;
}

// Spends one protection per hurt, in order: growth, then the shield, then 80 hit points. From 200
// points, unprotected hurts leave 120, then 40, and the third is a miss. Growth and shield losses
// go out as messages; the hit points are changed here directly. Returns true only if the runner
// was hurt and is still in play.
bool Runner::SetDamage() {
  if (!IsMine()) return false;
  Log::Write("SetDamage() isMine");
  if (IsMuteki()) return false;
  // The scale test also covers a runner whose size is still above normal when IsBig() does not
  // hold.
  if (IsBig() || scale > 1.1f) {
    Send({"NetProcSetDamage", {}});
    return true;
  }
  if (shield) {
    Send({"NetProcShieldBroken", {}});
    return true;
  }
  if (!atTarget) return false;
  atTarget->hitPoint -= 80;
  if (atTarget->hitPoint <= 0) {
    SetMiss(false);
    return false;
  }
  blinkFrame = 15;
  transV = transV * 0.5f;
  return true;
}

void Runner::NetProcSetDamage() {
  Log::Write("NetProcSetDamage " + std::to_string(This ? This->PID() : 0));
  RemoveItems(ItemType::Berry);
  blinkFrame = 90;
  PlaySe(15, 1, 1);
}

void Runner::NetProcShieldBroken() {
  Log::Write("NetProcShieldBroken " + std::to_string(This ? This->PID() : 0));
  if (shield) DeleteShield();
  blinkFrame = 90;
  PlaySe(15, 1, 1);
}

// --- miss and respawn ---

void Runner::SetMiss(bool fall) {
  Log::Write("SetMiss() " + std::to_string(This ? This->PID() : 0) + " isMine" + B(IsMine()));
  if (!IsMine()) return;
  if (!fall && IsMuteki()) return;  // a knock-out needs a hittable runner; a fall is always taken
  // The position travels with the message, so every device starts the miss from the owner's place
  // instead of its own estimate.
  Send({"NetProcSetMiss", {int16_t(fall ? 1 : 0), To16(transP.x), To16(transP.y)}});
}

void Runner::NetProcSetMiss(int fall, int x, int y) {
  Log::Write("NetProcSetMiss fall=" + std::to_string(fall) + " pID=" + std::to_string(This ? This->PID() : 0));
  // The sender's x may lie on another turn of the loop; RivalX picks the copy nearest this
  // device's runner.
  transP.x = RivalX(float(x));
  transP.y = float(y);
  LocalSetMiss(fall != 0);
}

void Runner::LocalSetMiss(bool fall) {
  Log::Write("LocalSetMiss() fall=" + B(fall));
  SetState(&Runner::StateMiss);
  gravitySign = 1;
  scaleFlipY = 1;
  blinkFrame = 90;
  // Only items below kFirstWeapon are taken, so held weapons survive a miss.
  for (int t = 0; t < kFirstWeapon; ++t) RemoveItems(ItemType(t));
  DeleteShield();
  scale = scaleTarget = 1;
  if (auto* kick = weaponKick.get()) World::Destroy(kick);
  weaponKick = nullptr;
  if (fall) {
    PlaySe(2, 1, 1);
    // StateMiss tells the two kinds of miss apart by transV.x. Zero speed keeps a fallen runner
    // where it is, while the -1 set for a knock-out starts the flight.
    transV = {};
    transform()->SetPosition(transP);
    if (IsLocalPlayer()) hooks.screenCapture();
  } else {
    PlaySe(9, 1, 1);
    transV = {-1, 3};
    landing = false;
    animLanding = false;
    if (atTarget) {
      atTarget->hitPoint = 0;
      atTarget->shield = true;
    }
    hpGaugeRatio = 0;
  }
  // The handler runs on every device, but OwnCoins() is null for runners driven elsewhere, so the
  // loss is booked and sent once. With 100 coins and a dropRate of 0.5, 50 are lost and 10 are
  // sent as dropped coins.
  if (int* coins = Game::IsBattle() ? OwnCoins() : nullptr) {
    const float a = float(*coins) * ctx.dropRate;
    *coins -= ExMath::TruncToInt(a);
    NetSendDropCoin(ExMath::TruncToInt(a / 5));
  }
  float startX = transP.x;
  if (Game::IsBattle()) {
    // In a battle the search for a respawn place starts ten columns (160 units) ahead in the
    // facing direction; otherwise it starts at the runner's own column and goes right.
    startX += scaleLR * 160;
  } else {
    scaleLR = 1;
  }
  respawnP = DetectRespawnP({startX, transP.y}, int(scaleLR));
  ApplyDisplay();
}

Vector2 Runner::DetectRespawnP(Vector2 p, int lr) const {
  Map* map = Map::I();
  // Rounds x to the nearest 16-unit column. The 65536 (4096 columns) keeps the value positive,
  // because truncation would round negative numbers the wrong way: x = -20 gives 4095.25, then
  // 4095, then column -1.
  const int ix = ExMath::TruncToInt((p.x + 65536 + 8) / 16) - 4096;
  const int high = map ? map->high() : 0;
  // The fallback is the top row of the starting column, used with no map, no direction or no
  // standing place in 16 columns.
  Vector2 result{float(ix * 16), float((high - 1) * 16)};
  if (!map || lr == 0) return result;
  const int rows = (2 * high) / 3;
  for (int k = 0; k < 16; ++k) {
    const int c = ix + k * lr;
    bool seenSolid = false;
    for (int r = 0; r < rows; ++r) {
      if (Map::IsBlock(map->GetChip(c, r))) {
        seenSolid = true;
        continue;
      }
      // Scanning upwards, this takes the first free chip over a solid one that has a second free
      // chip above it. With rows 0 and 1 solid and 2 and 3 free, the result is y = 32. Only the
      // lower two thirds of the map are searched.
      if (seenSolid && !Map::IsBlock(map->GetChip(c, r + 1))) return {float(c * 16), float(r * 16)};
    }
  }
  return result;
}

void Runner::StateMiss() {
  mutekiFlag = true;
  ++step;
  if (transV.x != 0) {  // the knock-out flight
    // From the starting speed of 3 the runner rises for 18 steps and sinks from the 19th, so the
    // capture at step 21 comes just past the top of the flight.
    transV.y -= 0.16f;
    transP.x += transV.x;
    transP.y += transV.y;
    transform()->SetPosition(transP);
    spriteRotationZ += engine::Time::deltaTime() * 1440.0f;
    if (step == 21 && IsLocalPlayer()) hooks.screenCapture();
  }
  // From step 90 to 150 the runner is held at the respawn point, two frames faint and two frames
  // full in turn. Clearing transV also ends the flight above.
  if (step >= 90) {
    transP.x = respawnP.x;
    transP.y = respawnP.y;
    transV = {};
    ProcessTransform(0);
    spriteRotationZ = 0;
    ProcessCamera(0.5f);
    animLanding = true;
    spriteColor = {1, 1, 1, (step & 2) ? 0.25f : 1.0f};
    hpGaugeRatio = 1;
  }
  if (step >= 150) {
    SetJump(false, 8);
    if (atTarget) {
      atTarget->hitPoint = ctx.hp;
      atTarget->shield = true;
    }
    blinkFrame = 90;
  }
  ApplyDisplay();
}

// --- squashed ---

void Runner::SetSquashed() {
  if (!IsMine() || IsMuteki()) return;
  Send({"NetProcSetSquashed", {}});
}

void Runner::NetProcSetSquashed() { LocalSetSquashed(); }

void Runner::LocalSetSquashed() {
  SetState(&Runner::StateSquashed);
  transV = {};
  PlaySe(4, 0.9f, 1);
  if (int* coins = Game::IsBattle() ? OwnCoins() : nullptr) {
    // A quarter of the coins is lost and a fifth of that is dropped: 100 coins lose 25 and send 5.
    const int before = *coins;
    *coins -= before / 4;
    NetSendDropCoin(before / 20);
  }
}

void Runner::StateSquashed() {
  mutekiFlag = true;
  const float g = gravitySign;
  if (landing) transV = transV * 0.75f;
  transV.y += Game::GravityDelta(transV.y, ctx.gravityCo * 0.5f, g);
  transP.x += transV.x;
  transP.y += transV.y;
  transform()->SetPosition(transP);
  // Tested before the landing and display steps; the return keeps those from running on after a
  // miss has begun.
  if (CheckFall()) {
    SetMiss(true);
    return;
  }
  ProcessLandingMap();
  ProcessDamage();
  ProcessCamera(1);
  hooks.checkFinish(*this);
  // Flattened and 6 units lower than the normal display.
  const Vector3 shown{transP.x, transP.y - scale * 0.5f * g - 6 * g, transP.z};
  if (IsMine()) {
    transform()->SetPosition(shown);
  } else {
    const Vector3 cur = transform()->position();
    // A runner driven elsewhere moves only the share syncCo of the way to the shown place. The
    // share grows each frame up to 1, where it matches the owner's display.
    transform()->SetPosition({cur.x + (shown.x - cur.x) * syncCo, cur.y + (shown.y - cur.y) * syncCo, shown.z});
    syncCo = std::min(syncCo + syncCoDelta, 1.0f);
  }
  scaleTarget = 1;
  // Size returns to 1 faster from above than from below: a runner of scale 2 needs 32 frames, one
  // of scale 0.5 also needs 32.
  scale += Clamp(scaleTarget - scale, -1.0f / 32.0f, 1.0f / 64.0f);
  radius_ = scale * baseRadius;
  transform()->SetLocalScale({scale * scaleLR * 1.5f, scale * scaleFlipY * 0.25f, 1});
  animSpeed = 0;
  animLanding = false;
  ProcessMagnet();
  ++step;
  if (step >= 90 && step % 2 == 0) EffectSweat::Create(transP.x + Rand::FS() * 6, transP.y - 4, scale);
  if (step >= 150) {
    SetJump(false, 8);
    blinkFrame = 60;
  }
  ApplyDisplay();
}

// --- slip rolling ---

void Runner::SetSlipRolling() {
  if (!IsMine() || IsMuteki()) return;
  Send({"NetProcSetSlip", {}});
}

void Runner::NetProcSetSlip() { LocalSetSlipRolling(); }

void Runner::LocalSetSlipRolling() {
  SetState(&Runner::StateSlipRolling);
  transV = transV * 0.66f;
  PlaySe(12, 0.9f, 1);
  if (int* coins = Game::IsBattle() ? OwnCoins() : nullptr) {
    float rate = 0.25f;
    // In a team battle the factor scales the quarter: with 0.5 and 80 coins, 10 are lost and 2
    // sent.
    if (Game::mode == Game::Mode::TeamBattle) rate *= teamBattleDropCo;
    const int loss = ExMath::TruncToInt(rate * float(*coins));
    *coins -= loss;
    NetSendDropCoin(loss / 5);
  }
}

void Runner::StateSlipRolling() {
  mutekiFlag = true;
  transV.y += Game::GravityDelta(transV.y, ctx.gravityCo * 0.5f, gravitySign);
  transP.x += transV.x;
  transP.y += transV.y;
  transform()->SetPosition(transP);
  spriteRotationZ += engine::Time::deltaTime() * 1440.0f;
  ProcessLandingMap();
  ProcessHitRunner();
  ProcessDamage();
  ProcessCamera(1);
  hooks.checkFinish(*this);
  ProcessTransform(0);
  ProcessAnimation();
  ProcessMagnet();
  ++step;
  if (step % 16 == 0) PlaySe(29, 0.9f, 1);
  if (step % 2 == 0) EffectSweat::Create(transP.x + Rand::FS() * 4, transP.y, scale);
  if (step >= 240) {
    SetJump(false, 8);
    blinkFrame = 60;
    spriteRotationZ = 0;
    ApplyDisplay();
  }
  // Checked last, so a fall in the very step that ends the roll still becomes a miss.
  if (CheckFall()) SetMiss(true);
}

// --- warp dash ---

void Runner::SetWarp(Vector2 targetP) {
  if (!IsMine()) return;
  // Unlike the hurts, a warp is taken even while muteki. A target x of 0 means no destination and
  // gives a dash.
  Send({"NetProcSetWarp", {To16(targetP.x), To16(targetP.y)}});
}

void Runner::NetProcSetWarp(int tpx, int tpy) { LocalSetWarp(float(tpx), float(tpy)); }

void Runner::LocalSetWarp(float tpx, float tpy) {
  SetState(&Runner::StateWarpDash);
  warpTargetP = {tpx, tpy};
  transV = {6, 0};
  PlaySe(18, 0.9f, 1);
}

void Runner::StateWarpDash() {
  spriteRotationZ += engine::Time::deltaTime() * -2160.0f;
  if (warpTargetP.x != 0) {
    // Through walls: no map contact on the way to a destination.
    Vector2 v = warpTargetP - transP.xy();
    // Each frame covers a sixth of the gap, at most 6 units: a gap of 60 moves 6, a gap of 30
    // moves 5. The warp ends once the gap is 3 or less.
    v = v * (1.0f / 6.0f);
    const float m = v.magnitude();
    if (m > 6) v = v * (6 / m);
    transV = v;
    transP.x += v.x;
    transP.y += v.y;
    if (m <= 0.5f) {
      SetJump(false, 8);
      // Cleared after SetJump, so no speed set there survives the arrival.
      transV = {};
      spriteRotationZ = 0;
    }
  } else {
    // No destination: a forward dash until landing.
    transV.x += Clamp(ctx.speedMax - transV.x, -0.1f, 0.1f);
    transV.y += Game::GravityDelta(transV.y, ctx.gravityCo, gravitySign);
    transP.x += transV.x;
    transP.y += transV.y;
    ProcessLandingMap();
    if (landing) {
      transV.x = Clamp(transV.x, -ctx.speedMax, ctx.speedMax);
      SetState(&Runner::StateRun);
      spriteRotationZ = 0;
    }
    if (CheckFall()) {
      SetMiss(true);
      return;
    }
  }
  ProcessHitRunner();
  ProcessDamage();
  ProcessCamera(1);
  hooks.checkFinish(*this);
  ProcessTransform(0);
  ProcessAnimation();
  ProcessMagnet();
}

// --- frozen pose ---

void Runner::SetJumpPose() { SetJumpPose(transP.x, transP.y); }
void Runner::SetJumpPose(Vector2 p) { SetJumpPose(p.x, p.y); }
void Runner::SetJumpPose(float x, float y) {
  SetState(&Runner::StateFreeze);
  // Only the transform is moved; transP keeps its value.
  transform()->SetPosition({x, y, transform()->position().z});
  animLanding = false;
  ApplyDisplay();
  // A second into the jump clip, so the pose shows the jump picture and not its first frame.
  if (auto* an = gameObject()->GetComponent<engine::Animator>()) an->Advance(1);
}

// --- shield ---

void Runner::CreateShield() {
  // Removes just the old object. DeleteShield() would also take the Candy items away.
  DeleteShieldObject();
  engine::Object* obj = World::Instantiate("Prefab/Runner/Shield");
  if (!obj) return;
  const Vector3 local = obj->transform.localPosition();
  const Vector3 s = obj->transform.localScale();
  obj->transform.SetParent(transform(), false);
  obj->transform.SetLocalPosition(local);
  obj->transform.SetLocalScale({scale * s.x, scale * s.x, 1});
  shield = obj;
}

void Runner::DeleteShieldObject() {
  if (auto* obj = shield.get()) World::Destroy(obj);
  shield = nullptr;
}

void Runner::DeleteShield() {
  DeleteShieldObject();
  RemoveItems(ItemType::Candy);
}

// --- coins ---

int* Runner::OwnCoins() {
  if (IsLocalPlayer()) return &Game::coin;
  return IsBot() && IsMine() ? &botCoins : nullptr;
}

void Runner::NetSendDropCoin(int count) {
  if (!IsMine()) return;
  // At least 1 and at most 20 coins are dropped, whatever the loss was: 0 becomes 1, 30 becomes
  // 20.
  count = Clamp(count, 1, 20);
  Send({"NetProcDropCoin", {To16(transP.x), To16(transP.y), int16_t(count)}});
}

void Runner::NetProcDropCoin(int px, int py, int count) {
  hooks.dropCoins(*this, {RivalX(float(px)), float(py)}, count);
}

// --- the message loop ---

namespace {
std::map<std::string, std::pair<size_t, Runner::MessageHandler>>& ExtraMessages() {
  // Built on first use, so AddMessage can be called from another file's static initialisation.
  // Adding a name again replaces its handler.
  static std::map<std::string, std::pair<size_t, Runner::MessageHandler>> table;
  return table;
}
}  // namespace

void Runner::AddMessage(const std::string& name, size_t args, MessageHandler handler) {
  ExtraMessages()[name] = {args, std::move(handler)};
}

void Runner::Send(const RunnerMessage& msg) {
  // Passed on before it is run here, so a message sent by the handler itself, such as the coin
  // drop of a miss, follows the one that caused it.
  hooks.send(*this, msg);
  NetReceive(msg);
}

bool Runner::NetReceive(const RunnerMessage& msg) {
  struct Entry {
    const char* name;
    size_t args;
    void (*run)(Runner&, const std::vector<int16_t>&);
  };
  static const Entry kHandlers[] = {
      {"NetProcSetDamage", 0, [](Runner& r, const auto&) { r.NetProcSetDamage(); }},
      {"NetProcShieldBroken", 0, [](Runner& r, const auto&) { r.NetProcShieldBroken(); }},
      {"NetProcSetMiss", 3, [](Runner& r, const auto& a) { r.NetProcSetMiss(a[0], a[1], a[2]); }},
      {"NetProcSetSquashed", 0, [](Runner& r, const auto&) { r.NetProcSetSquashed(); }},
      {"NetProcSetSlip", 0, [](Runner& r, const auto&) { r.NetProcSetSlip(); }},
      {"NetProcSetWarp", 2, [](Runner& r, const auto& a) { r.NetProcSetWarp(a[0], a[1]); }},
      {"NetProcDropCoin", 3, [](Runner& r, const auto& a) { r.NetProcDropCoin(a[0], a[1], a[2]); }},
  };
  auto& more = ExtraMessages();
  // Added messages are looked up first and so take precedence over a built-in one of the same
  // name.
  if (auto it = more.find(msg.name); it != more.end()) {
    if (msg.args.size() != it->second.first) {
      Log::Error("Runner message " + msg.name + ": " + std::to_string(msg.args.size()) + " arguments, expected " +
                 std::to_string(it->second.first));
      return false;
    }
    it->second.second(*this, msg.args);
    return true;
  }
  for (const Entry& e : kHandlers) {
    if (msg.name != e.name) continue;
    // The handlers index the arguments without a check of their own, so the count has to match
    // exactly before one runs.
    if (msg.args.size() != e.args) {
      Log::Error("Runner message " + msg.name + ": " + std::to_string(msg.args.size()) + " arguments, expected " +
                 std::to_string(e.args));
      return false;
    }
    e.run(*this, msg.args);
    return true;
  }
  Log::Error("Runner message unknown: " + msg.name);
  return false;
}
