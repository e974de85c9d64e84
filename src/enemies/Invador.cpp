/*
 * Flying enemies are spawned from named templates and then driven by one state method per frame. A
 * Create hands the new object to an init that sets transP, registers a weapon target through
 * AddTarget and picks the first state; that state then moves transP, copies it to the transform
 * and runs the contact and damage checks. Several inits call Init, InitGhost or InitShip first and
 * then override what it set, so their order matters. Death goes through Invador::TransitStatePress
 * into StateFall. Bullet stands apart: it has no weapon target and deals with the runner, walls
 * and screen edge itself.
 */
#include "enemies/Invador.h"

#include <cmath>

#include "AssetNames.h"
#include "effects/Effects.h"
#include "frame/CameraUtil.h"
#include "frame/ExMath.h"
#include "frame/Game.h"
#include "platform/engine/Animator.h"
#include "platform/engine/Time.h"
#include "runner/AttackManager.h"
#include "runner/Runner.h"
#include "runner/RunnerFrame.h"
#include "stage/Map.h"

namespace World = engine::World;
using engine::Vector2;
using engine::Vector3;

using ExMath::kPi;
constexpr float kDegrees = ExMath::kDegreesPerRadian;

namespace {

// A zero vector comes back as zero instead of dividing by zero; TransitStatePress relies on this
// when a shot passes no direction.
Vector2 Normalised(Vector2 v) {
  const float m = v.magnitude();
  return m > 0 ? v * (1 / m) : Vector2{};
}

// The spin follows elapsed time, while the moves in the states are fixed amounts per frame.
void Turn(engine::Transform* t, float degreesPerSecond) {
  const Vector3 e = t->localEulerAngles();
  t->SetLocalEulerAngles({e.x, e.y, e.z + engine::Time::deltaTime() * degreesPerSecond});
}

void SetRotation(engine::Transform* t, float degrees) {
  const Vector3 e = t->localEulerAngles();
  t->SetLocalEulerAngles({e.x, e.y, degrees});
}

Vector2 RunnerOffset(Vector2 from) {
  return Runner::This ? Runner::This->transP.xy() - from : Vector2{};
}

}  // namespace

// --- hoverers ---

Invador* Invador::Create(float x, float y) {
  Invador* e = Spawn<Invador>("InvadorB");
  if (e) e->Init(x, y);
  return e;
}

// The old target goes first, so a derived init can call this again with other hit points and still
// hold a single target. GhostArima gets 1 from Init and then 12 from its own init.
void Invador::AddTarget(int hp) {
  RemoveTarget();
  if (AttackManager* am = AttackManager::Create())
    atTarget = am->AppendAtTarget(transP.xy(), radius, hp, AtTarget::ownerEnemy);
}

void Invador::Init(float x, float y) {
  transP = {x, y, transform()->position().z};
  AddTarget(1);
  baseP = transP;
  hoverV = {0, 24};
  SetState(&Invador::StateHover);
  step = Game::playFrame();  // every hoverer on every device swings in phase
  Place();
}

void Invador::Place() { transform()->SetPosition(transP); }

void Invador::StateHover() {
  ++step;
  // A full swing takes 512 frames. At step 128 the sine is 1 and the offset is the whole hoverV,
  // 24 units up for the plain kind; at step 384 it is -1. The position is built from baseP each
  // time, so rounding does not add up to a drift.
  const float s = ExMath::Sin(float(step) * kPi / 256);
  transP = baseP + Vector3{hoverV.x * s, hoverV.y * s, 0};
  ProcessHitPlayer();
  ProcessDamage();
  Place();
  CheckScreenOut();
}

// Moves a hit enemy into its fall. Switching to StateFall also ends contact and damage, since that
// state checks neither. The push is one unit per frame against toPlayerV: an offset of (3, 4) to
// the runner gives (-0.6, -0.8).
void Invador::TransitStatePress(bool byRunner, Vector2 toPlayerV) {
  if (byRunner && Runner::This) Runner::This->SetPop();
  Game::score += 50;
  RunnerFrame::PlaySe(transP, pressSe, 0.9f, 1);
  if (pressFlash) EffectFlash::Create(transP.x, transP.y, 48);
  SetState(&Invador::StateFall);
  if (pressFront) transP.z = -1;  // drawn in front
  transV = Normalised(toPlayerV) * -1.0f;  // knocked away from the runner; a shot gives no push
  SetAnimSpeed(0);
  RemoveTarget();
}

// Falls without asking the map, so it drops through floors until it is 8 units below zero. The
// sideways speed stays as the push set it.
void Invador::StateFall() {
  ++step;
  transV.y += Game::GravityDelta(transV.y, 0.5f, 1);
  transP.x += transV.x;
  transP.y += transV.y;
  Place();
  Turn(transform(), 360);
  if (transP.y < -8) World::Destroy(gameObject());
}

// --- ghosts ---

Ghost* Ghost::Create(float x, float y) {
  Ghost* e = Spawn<Ghost>("Ghost");
  if (e) e->InitGhost(x, y);
  return e;
}

// Init has already chosen StateHover, which reads hoverV and step afresh each frame, so changing
// them afterwards is enough to turn the swing sideways.
void Ghost::InitGhost(float x, float y) {
  Init(x, y);
  hoverV = {24, 0};  // it swings sideways
  // Keeps only the first half of the 512-frame swing, where the sine is not negative, so a ghost
  // starts at its centre or right of it. Play frame 300 becomes 44, with a sine of about 0.51
  // instead of -0.51.
  step %= 256;
  pressFlash = false;
  pressFront = false;
}

GhostArima* GhostArima::Create(float x, float y) {
  GhostArima* e = Spawn<GhostArima>("GhostArima");
  if (e) e->InitArima(x, y);
  return e;
}

// The first leg is set up by hand: from the spawn point to (115.2, 72) in about 60 frames, after
// which StateRound takes its legs from the table. AddTarget must follow InitGhost, whose own
// target has only 1 hit point.
void GhostArima::InitArima(float x, float y) {
  InitGhost(x, y);
  // It flies relative to the unshaken camera, so its path is the same wherever the view is.
  localP = transP - CameraUtil::mainP;
  // The subtraction above also took off the camera's z; the ghost keeps its own depth.
  localP.z = transP.z;
  AddTarget(12);
  SetState(&GhostArima::StateRound);
  p0 = localP.xy();
  p1 = {115.2f, 72};
  v0 = {-64, 0};
  v1 = {0, 64};
  t = 0;
  td = 1.0f / 60;
}

// Flies a chain of Hermite curves in camera space. Here step counts legs and t runs from 0 to 1
// within a leg. There is no screen-out test, because the path travels with the camera.
void GhostArima::StateRound() {
  // A leg holds its end point, the tangents at its start and end, and the share of the curve
  // covered per frame: 1/120 means about 120 frames. The start is wherever the previous leg
  // stopped. All seven legs together take about 740 frames.
  struct Leg {
    Vector2 p1, v0, v1;
    float td;
  };
  static const Leg kLegs[] = {
      {{89.6f, 64}, {-64, 0}, {0, 64}, 1.0f / 120},     // 0: the loop starts again
      {{102.4f, 56}, {-64, 0}, {0, -64}, 1.0f / 120},   // 1
      {{51.2f, -40}, {0, 0}, {-128, 0}, 1.0f / 60},     // 2
      {{-115.2f, 64}, {-256, 0}, {0, 256}, 1.0f / 80},  // 3
      {{-115.2f, 64}, {64, 0}, {0, 64}, 1.0f / 120},    // 4
      {{-102.4f, -16}, {0, 0}, {0, 0}, 1.0f / 120},     // 5
      {{102.4f, 64}, {0, 0}, {0, 384}, 1.0f / 120},     // 6
  };
  t += td;
  const Vector2 p = ExMath::Hermite(p0, p1, v0, v1, t);
  localP.x = p.x;
  localP.y = p.y;
  if (t >= 1) {
    ++step;
    if (step > 6) step = 0;
    const Leg& leg = kLegs[step];
    // Starts from the point actually reached rather than the listed end, so a t slightly past 1
    // causes no jump.
    p0 = localP.xy();
    p1 = leg.p1;
    v0 = leg.v0;
    v1 = leg.v1;
    td = leg.td;
    t = 0;
  }
  transP = {CameraUtil::mainP.x + localP.x, CameraUtil::mainP.y + localP.y, localP.z};
  Place();
  ProcessHitPlayer();
  ProcessDamage();
}

GhostPuku* GhostPuku::Create(float x, float y, bool feint) {
  GhostPuku* e = Spawn<GhostPuku>("GhostPuku");
  if (e) e->InitPuku(x, y, feint);
  return e;
}

// Works back from the wanted peak (x, y) to a launch at y 0. With a pull of 1/15 per frame, a rise
// of a frames covers about a * a / 30 units, hence the root. For y = 120, a is 60 frames and the
// launch speed 4; stepping frame by frame then peaks at 118. y must not be negative because of the
// root.
void GhostPuku::InitPuku(float x, float y, bool f) {
  static constexpr float kVx[] = {-1.0f, -0.5f, 0.5f, 1.0f, 1.5f, 2.0f};
  InitGhost(x, y);
  const float a = std::sqrt(y / 0.033333335f);
  // The sideways speed is picked from the position, so the same spot gives the same jump. For x =
  // 160 and y = 120, 280 / 16 truncates to 17, k is 86 and the index 2, a speed of 0.5; the launch
  // is then at x = 130. Adding 6 before the second remainder keeps a negative k within the table:
  // -4 gives 2.
  const int k = ExMath::TruncToInt((x + y) / 16) * 5 + 1;
  const float vx = kVx[((k % 6) + 6) % 6];
  transV = {vx, a / 15};
  transP = {x - a * vx, 0, transP.z};
  if (vx >= 0) {
    Vector3 s = transform()->localScale();
    s.y = -s.y;
    transform()->SetLocalScale(s);
  }
  feint = f;
  // Registered again because transP has moved from the peak to the launch point since InitGhost.
  AddTarget(1);
  SetState(&GhostPuku::StateJump);
  Place();
}

void GhostPuku::StateJump() {
  transV.y -= 1.0f / 15;
  transP.x += transV.x;
  transP.y += transV.y;
  Place();
  // At the peak a feinting ghost leaves for its loop. Clearing feint keeps it from looping again
  // when StateFeint hands back to this state.
  if (transV.y <= 0 && feint) {
    SetState(&GhostPuku::StateFeint);
    feint = false;
    // Both ends are the same point, so the curve closes on itself. It leaves level in the
    // direction of flight and returns rising, as v1.y is 64; the jump therefore climbs a little
    // more before the final fall.
    p0 = p1 = transP.xy();
    v0 = {transV.x >= 0 ? 64.0f : -64.0f, 0};
    v1 = {v0.x * 0.2f, std::fabs(v0.x)};
    t = 0;
  }
  ProcessHitPlayer();
  ProcessDamage();
  // Tested only while falling, so the launch point cannot get it removed on the way up.
  if (transV.y < 0) CheckScreenOut();
}

// One loop takes about 45 frames, as t grows by 1/45.
void GhostPuku::StateFeint() {
  t += 0.022222223f;
  const Vector2 p = ExMath::Hermite(p0, p1, v0, v1, t);
  if (t >= 1) {
    SetState(&GhostPuku::StateJump);
    // Must be taken before transP receives p below, or the difference would be zero and the ghost
    // would lose its speed.
    transV = p - transP.xy();  // the fall goes on with the loop's last step
  }
  transP.x = p.x;
  transP.y = p.y;
  Place();
  ProcessHitPlayer();
  ProcessDamage();
}

// --- shooters ---

InvadorBullet* InvadorBullet::Create(float x, float y, BulletType bullet) {
  InvadorBullet* e = Spawn<InvadorBullet>("InvadorBullet");
  if (e) e->InitShooter(x, y, bullet);
  return e;
}

// Does not go through Init, so there is no hovering: the states of this kind leave transP where it
// is set here.
void InvadorBullet::InitShooter(float x, float y, BulletType bt) {
  transP = {x, y, transform()->position().z};
  bullet = bt;
  AddTarget(hp);
  SetState(&InvadorBullet::StateWatch);
  Place();
}

// Waits until the view has come close enough, then switches for good to the firing state of its
// bullet type. With bulletFrame at 0 the aimed kinds may fire on their first frame. The screen-out
// test is left to the firing states, as a shooter waiting here can still be right of the view.
void InvadorBullet::StateWatch() {
  if (transP.x - CameraUtil::mainP.x <= 104) {  // on screen, 24 units in from the right edge
    bulletFrame = 0;
    switch (bullet) {
      case BulletType::Ways: SetState(&InvadorBullet::StateWays); break;
      case BulletType::Radiate: SetState(&InvadorBullet::StateRadiate); break;
      default: SetState(&InvadorBullet::StateShot); break;
    }
  }
  ProcessHitPlayer();
  ProcessDamage();
}

// When this returns true, d is longer than 32, so StateShot can divide by its length. With no
// runner d is left unset and must not be read.
bool InvadorBullet::Aim(Vector2& d) const {
  if (!Runner::This) return false;
  d = RunnerOffset(transP.xy());
  return d.sqrMagnitude() > 32.0f * 32.0f;
}

void InvadorBullet::EndFiring() {
  ProcessHitPlayer();
  ProcessDamage();
  CheckScreenOut();
}

void InvadorBullet::StateShot() {
  Vector2 d;
  // The counter goes down even when Aim refuses, so a shooter whose wait is over tries again each
  // frame and fires as soon as the runner is far enough away. After a shot the next can come 240
  // frames later.
  if (bulletFrame-- <= 1 && Aim(d)) {
    const Vector2 n = d * (1 / d.magnitude());
    // Both bullets take the same line at different speeds, so the gap between them grows by 0.3
    // units per frame.
    Bullet::Create(transP.xy(), n * 1.2f);
    Bullet::Create(transP.xy(), n * 1.5f);
    bulletFrame = 240;
  }
  EndFiring();
}

void InvadorBullet::StateWays() {
  Vector2 d;
  if (bulletFrame-- <= 1 && Aim(d)) {
    const float a = ExMath::AngleOf(d);
    // Five bullets fan out at -70, -35, 0, 35 and 70 degrees from the line to the runner; dividing
    // by kDegrees turns degrees into radians.
    for (int k = -2; k <= 2; ++k) Bullet::Create(transP.xy(), ExMath::Direction(a + float(k) * 35 / kDegrees) * 1.2f);
    bulletFrame = 240;
  }
  EndFiring();
}

// Runs in cycles of 360 frames. A volley can go out at steps 8, 16 and so on up to 112, 14 in all,
// and the rest of the cycle is a pause. Aim only decides whether the runner is far enough away;
// its direction is not used.
void InvadorBullet::StateRadiate() {
  ++step;
  Vector2 d;
  if (step < 120 && step % 8 == 0 && Aim(d)) {
    // Half of the 11.25 degrees between two bullets, in radians. Step 8 uses the offset, step 16
    // does not.
    const float m = (step & 8) ? 0.09817477f : 0;  // alternate volleys fill the gaps
    for (int k = -16; k <= 15; ++k) {
      const Vector2 dir = ExMath::Direction(m + float(k) * 11.25f / kDegrees);
      if (Bullet* b = Bullet::Create(transP.xy() + dir * 8, dir)) {
        const Vector3 s = b->transform()->localScale();
        // The bullet's screen-edge margin follows its scale, so these also vanish a little sooner.
        b->transform()->SetLocalScale(s * 0.75f);
      }
    }
  }
  if (step >= 360) step = 0;
  EndFiring();
}

InvadorUfo* InvadorUfo::Create(float x, float y, bool bullet) {
  InvadorUfo* e = Spawn<InvadorUfo>("InvadorUfo");
  if (e) e->InitUfo(x, y, bullet);
  return e;
}

void InvadorUfo::InitUfo(float x, float y, bool bullet) {
  transP = {x, y, transform()->position().z};
  transV = {-speedX, 0};
  AddTarget(1);
  SetState(&InvadorUfo::StateUfo);
  // The frames needed to fly 32 units, so bullets fall 32 units apart: a speedX of 0.5 would give
  // 64. speedX must not be zero.
  bulletFrame = ExMath::TruncToInt(32 / speedX);
  if (!bullet) {
    transV.x = -0.125f;
    bulletFrame = 0;  // never drops
  }
  Place();
}

void InvadorUfo::StateUfo() {
  transP.x += transV.x;
  transP.y += transV.y;
  Place();
  // step is raised before the comparison, so counting up from 0 it does not meet a bulletFrame of
  // 0, which is how the unarmed kind stays silent.
  if (++step == bulletFrame) {
    step = 0;
    Bullet::Create({transP.x, transP.y - 8}, {0, -1.5f});
  }
  ProcessHitPlayer();
  ProcessDamage();
  CheckScreenOut();
}

// --- ships ---

Ship* Ship::Create(float x, float y, float vx) {
  Ship* e = Spawn<Ship>("Ship");
  if (e) e->InitShip(x, y, vx);
  return e;
}

// A positive vx means flying right: the given x is moved back by 272, so 300 becomes 28, and the
// picture is mirrored. Other speeds start at x itself.
void Ship::InitShip(float x, float y, float vx) {
  transP = {x, y, transform()->position().z};
  transV = {vx, 0};
  AddTarget(1);
  pressSe = 3;
  pressFront = false;
  SetState(&Ship::StateCannonBall);
  if (vx > 0) {  // it comes from one screen and a chip further left
    transP.x -= 272;
    Vector3 s = transform()->localScale();
    s.x = -s.x;
    transform()->SetLocalScale(s);
  }
  Place();
}

void Ship::ShipMove() {
  transP.x += transV.x;
  transP.y += transV.y;
  ProcessHitPlayer();
  ProcessDamage();
  Place();
  CheckScreenOut();
}

void Ship::StateCannonBall() { ShipMove(); }

ShipCurve* ShipCurve::Create(float x, float y, float vx) {
  ShipCurve* e = Spawn<ShipCurve>("ShipCurve");
  if (e) e->InitCurve(x, y, vx);
  return e;
}

// InitShip is given a speed that is not positive, so it neither moves the start back nor mirrors
// the picture; the real vx is put in afterwards. SetState must come after InitShip, which selects
// StateCannonBall.
void ShipCurve::InitCurve(float x, float y, float vx) {
  InitShip(x, y, vx < 0 ? vx : -vx);
  transV.x = vx;
  SetState(&ShipCurve::StateCurve);
  // Neighbouring chip rows turn opposite ways: y = 40 is row 2 and gives 1, y = 56 is row 3 and
  // gives -1.
  turnSign = (ExMath::TruncToInt(y / 16) % 2 == 0) ? 1.0f : -1.0f;
}

void ShipCurve::StateCurve() {
  // step serves as a flag here: 0 until the ship has turned, then 1, so it turns once. The turn
  // comes within 80 units of the runner horizontally, 6400 being 80 squared; height does not
  // count.
  if (step == 0 && Runner::This) {
    const float dx = transP.x - Runner::This->transP.x;
    if (dx * dx <= 6400) {
      step = 1;
      transV.y = transV.x * -0.5f * turnSign;
      // Half a turn is added because the picture points left at rotation 0. With transV (-2, 1)
      // the direction is about 153.4 degrees and the rotation 333.4, a slight tilt.
      SetRotation(transform(), (ExMath::AngleOf(transV) + kPi) * kDegrees);
    }
  }
  ShipMove();
}

// count is the number of ships still to come, this one included. Each ship passes its own index on
// as the next count, so a count of 4 yields the indices 3, 2, 1 and 0, and the ship with index 0
// ends the chain.
GalagaArray* GalagaArray::Create(int count) {
  GalagaArray* e = Spawn<GalagaArray>("GalagaArray");
  if (e) e->InitArray(count - 1);
  return e;
}

void GalagaArray::InitArray(int index) {
  arrayIndex = index;
  pressSe = 3;
  pressFront = false;
  // A provisional place, so that AddTarget has a position; the real start needs targetP, which
  // SetTarget(0) fills in below. That start is 16 units right of the first target, beyond the
  // right edge of the view.
  transP = {CameraUtil::mainP.x, CameraUtil::mainP.y, transform()->position().z};
  AddTarget(1);
  SetState(&GalagaArray::StateHoming);
  SetTarget(0);
  localP = {targetP.x + 16, targetP.y, transP.z};
  transP = {CameraUtil::mainP.x + localP.x, CameraUtil::mainP.y + localP.y, localP.z};
  Place();
  speed = 3;
  angle = -kPi / 2;
  // This is 5.625 degrees per frame, so a quarter turn takes 16 frames. At speed 3 the tightest
  // circle has a radius of about 31 units.
  angleDelta = 0.09817477f;
}

// Selects the waypoint for tid, in camera space. Clearing close restarts the passing test in
// StateHoming. After a false return the object is being destroyed and the caller must stop working
// on it.
bool GalagaArray::SetTarget(int tid) {
  close = false;
  const float i = float(arrayIndex);
  switch (tid) {
    case 0: targetP = {140.8f, -16}; angle = -kPi / 2; break;
    case 1: targetP = {25.6f, 0}; RunnerFrame::PlaySe(transP, 2, 0.5f, 1); break;
    case 2: targetP = {25.6f, 8}; break;
    case 3: targetP = {26.6f, 0}; break;
    // Each ship has its own slot in a row: index 0 gets x = 96 and index 3 gets 24. The next
    // waypoint is the same slot with a wait of 120 frames.
    case 4: targetP = {96 - 24 * i, 56}; break;
    case 5: targetP = {96 - 24 * i, 56}; wait = 120; break;
    case 6: targetP = {115.2f, -40}; RunnerFrame::PlaySe(transP, 2, 0.5f, 1); break;
    case 7: targetP = {38.4f, -24}; break;
    case 8: targetP = {-140.8f, 24 * i - 32}; break;
    case 9: World::Destroy(gameObject()); return false;
    default: break;
  }
  return true;
}

// Turns by at most angleDelta per frame, which makes the ship sweep round in arcs instead of
// snapping to a new heading.
void GalagaArray::TurnTowards(float radian) {
  const float d = ExMath::DeltaRadian(radian - angle);
  angle += ExMath::Clamp(d, -angleDelta, angleDelta);
}

void GalagaArray::StateHoming() {
  if (arrayFrame++ == 9 && arrayIndex > 0) GalagaArray::Create(arrayIndex);  // the next one, 10 frames behind
  if (wait > 0) {
    TurnTowards(kPi / 2);
    // While waiting, the ship covers 1/32 of the remaining distance per frame, which settles it
    // into the slot it had just flown past.
    localP.x += (targetP.x - localP.x) / 32;
    localP.y += (targetP.y - localP.y) / 32;
    if (--wait == 0 && !SetTarget(++step)) return;
  } else {
    const Vector2 to = targetP - localP.xy();
    TurnTowards(ExMath::AngleOf(to));
    transV = ExMath::Direction(angle) * speed;
    localP.x += transV.x;
    localP.y += transV.y;
    // Squared distances before and after this frame's step. At speed 3 a ship seldom lands exactly
    // on its target, so passing it is what counts. close must be set first, because a ship may
    // still fly away from a new target while it turns.
    const float d0 = to.sqrMagnitude(), d1 = (targetP - localP.xy()).sqrMagnitude();
    if (!close) close = d1 < d0;
    else if (d0 < d1 && !SetTarget(++step)) return;  // it has passed the target
  }
  transP = {CameraUtil::mainP.x + localP.x, CameraUtil::mainP.y + localP.y, localP.z};
  Place();
  SetRotation(transform(), (angle + kPi) * kDegrees);
  ProcessHitPlayer();
  ProcessDamage();
}

// --- bullet ---

Bullet* Bullet::Create(Vector2 p, Vector2 v) {
  engine::Object* o = World::Instantiate("Prefab/Enemy/Bullet");
  Bullet* b = o ? o->GetComponent<Bullet>() : nullptr;
  if (b) b->Init(p, v);
  return b;
}

void Bullet::Init(Vector2 p, Vector2 v) {
  transP = {p.x, p.y, transform()->position().z};
  transform()->SetPosition(transP);
  transV = v;
  SetState(&Bullet::StateMove);
}

// Movement comes first, then the runner, the map and the screen edge, and each of these can end
// the bullet. The runner test uses only the runner's radius, so the bullet counts as a point.
void Bullet::StateMove() {
  transP.x += transV.x;
  transP.y += transV.y;
  transform()->SetPosition(transP);
  const Vector3 e = transform()->localEulerAngles();
  transform()->SetLocalEulerAngles({e.x, e.y, e.z + 30});
  if (Runner* me = Runner::This) {
    if ((me->transP.xy() - transP.xy()).sqrMagnitude() <= me->radius() * me->radius()) {
      me->SetDamage();  // it is used up even when the runner cannot be hurt
      // Removal waits for the next run of the state; StateDestroy makes no contact test, so one
      // bullet hurts once.
      SetState(&Bullet::StateDestroy);
      return;
    }
  }
  const Map::Index i = Map::IndexByPosition(transP.xy());
  // The map is asked only when the bullet has entered another chip, not on each frame.
  if (i.ix != ix || i.iy != iy) {
    ix = i.ix;
    iy = i.iy;
    Map* map = Map::I();
    if (map && map->Collision(transP.xy()) != Map::Chip::None) {
      EffectFlash::Create(transP.x, transP.y, 16);
      World::Destroy(gameObject());
      return;
    }
  }
  // The margin beyond the half view of 128 by 80 grows with the bullet: at scale 1 it goes more
  // than 134 units sideways or 86 units up or down from the camera.
  const float n = 6 * transform()->localScale().x;
  const float dx = CameraUtil::mainP.x - transP.x, dy = CameraUtil::mainP.y - transP.y;
  if (dx * dx > (n + 128) * (n + 128) || dy * dy > (n + 80) * (n + 80)) World::Destroy(gameObject());
}

void Bullet::StateDestroy() { World::Destroy(gameObject()); }

// --- templates ---

namespace Enemies {

// Has to run before the first Create, since objects are made from these templates by name.
void RegisterFlyingTemplates() {
  namespace sprite = asset_names::sprite;
  namespace anim = asset_names::anim;
  RegisterSpriteTemplate<Invador>("Prefab/Enemy/InvadorB", "InvadorB", sprite::Invador0, anim::InvadorFloat);
  RegisterSpriteTemplate<Ghost>("Prefab/Enemy/Ghost", "Ghost", sprite::Ghost0, anim::GhostFloat);
  RegisterSpriteTemplate<GhostArima>("Prefab/Enemy/GhostArima", "GhostArima", sprite::GhostArima0,
                                     anim::GhostArimaFloat);
  RegisterSpriteTemplate<GhostPuku>("Prefab/Enemy/GhostPuku", "GhostPuku", sprite::GhostPuku0, anim::GhostPukuFloat);
  RegisterSpriteTemplate<InvadorBullet>("Prefab/Enemy/InvadorBullet", "InvadorBullet", sprite::InvadorBullet0,
                                        anim::InvadorBulletCharge);
  RegisterSpriteTemplate<InvadorUfo>("Prefab/Enemy/InvadorUfo", "InvadorUfo", sprite::InvadorUfo0,
                                     anim::InvadorUfoFly);
  RegisterSpriteTemplate<Ship>("Prefab/Enemy/Ship", "Ship", sprite::Ship0, anim::ShipFly);
  RegisterSpriteTemplate<ShipCurve>("Prefab/Enemy/ShipCurve", "ShipCurve", sprite::ShipCurve0, anim::ShipCurveFly);
  // Shares its sprite and animation with Ship, so a change to that art shows up here too.
  RegisterSpriteTemplate<GalagaArray>("Prefab/Enemy/GalagaArray", "GalagaArray", sprite::Ship0, anim::ShipFly);
  RegisterSpriteTemplate<Bullet>("Prefab/Enemy/Bullet", "Bullet", sprite::Bullet, {}, 1, 12);
}

}  // namespace Enemies
