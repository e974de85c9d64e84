/*
 * Runs the spring box, the warp and the two goal-pole gags as small state machines, one step per
 * frame. Create instantiates a template, finds its named children and sets the first state; the
 * states then move transP and copy it to the transform. Jumping, warping, damage and the pole
 * triggers look only at Runner::This, which may be null, while the spring box also sinks under the
 * other runners in Runner::dict. Moving pieces remove themselves once they have left the view or
 * finished bouncing.
 */
#include "chips/Devices.h"

#include <cmath>

#include "frame/CameraUtil.h"
#include "frame/ExMath.h"
#include "frame/Game.h"
#include "frame/Rand.h"
#include "frame/SoundManager.h"
#include "platform/engine/Animator.h"
#include "platform/engine/SpriteRenderer.h"
#include "runner/Runner.h"
#include "runner/RunnerFrame.h"
#include "stage/Map.h"

namespace World = engine::World;
using engine::Object;
using engine::Vector2;
using engine::Vector3;

namespace {

using ExMath::kPi;
constexpr float kDeg = ExMath::kDegreesPerRadian;

// Gives null for a missing child, and the callers test for that before using the part.
Object* Child(Object* o, const char* name) {
  engine::Transform* t = o->transform.Find(name);
  return t ? t->gameObject() : nullptr;
}

// Replaces only the z angle, so a tilt set by the template survives.
void RotateZ(engine::Transform& t, float degrees) {
  const Vector3 e = t.localEulerAngles();
  t.SetLocalEulerAngles({e.x, e.y, degrees});
}

// Compares squares, so the distance counts the same on both sides of the camera.
bool FarFromCamera(float x, float limit) {
  const float d = CameraUtil::mainP.x - x;
  return d * d > limit * limit;
}

}  // namespace

// --- jump box ---

JumpBox* JumpBox::Create(float x, float y, bool reverse) {
  JumpBox* b = nullptr;
  if (Object* o = World::Instantiate(reverse ? "Prefab/Object/JumpBoxRev" : "Prefab/Object/JumpBox"))
    b = o->GetComponent<JumpBox>();
  if (b) b->Init(x, y, reverse);
  return b;
}

void JumpBox::Init(float x, float y, bool rev) {
  TakeComponents();
  headPad = Child(gameObject(), "headPad");
  basePad = Child(gameObject(), "basePad");
  spring = Child(gameObject(), "spring");
  const Vector3 t = transform()->position();
  // Height is added to the template's own y, while x replaces the template's value.
  transP = {x, t.y + y, t.z};
  transform()->SetPosition(transP);
  reverse = rev;
  SetState(&JumpBox::StateStand);
}

// Takes the point of the 16 by 16 box nearest to p and tests the gap on each axis alone, so the
// reach has square corners. With the box at (0, 0) and r 6, p (13, 13) leaves a gap of (5, 5) and
// rides, though a round test would refuse it; p (14, 0) leaves exactly 6 and does not. A centre 8
// or more below the box's centre never rides.
bool JumpBox::CheckRide(Vector2 p, float r) const {
  const Vector2 b = transP.xy();
  const Vector2 d = p - b;
  if (d.y <= -8) return false;
  const Vector2 q = b + Vector2{ExMath::Clamp(d.x, -8.0f, 8.0f), ExMath::Clamp(d.y, -8.0f, 8.0f)};
  const Vector2 e = p - q;
  return e.x * e.x < r * r && e.y * e.y < r * r;
}

void JumpBox::StateStand() {
  // After a jump the box freezes for three frames and looks for no rider, which gives the runner
  // time to leave before it could be caught again.
  if (step > 0) {
    --step;
    return;
  }
  // A damped spring around scale 1: nine tenths of the last change plus a fifth of the remaining
  // gap. From scale 1.5 and delta 0.5 the change is 0.45 - 0.1 = 0.35, giving 1.85.
  const float a = delta * 0.9f + (1 - scale) * 0.2f;
  scale += a;
  delta = a;
  for (auto& [id, r] : Runner::dict) {
    if (r && CheckRide(r->transP.xy(), r->radius() - 2)) {
      SetState(&JumpBox::StateBound);
      break;
    }
  }
  ScaleDraw();
}

void JumpBox::StateBound() {
  bool rode = false;
  for (auto& [id, r] : Runner::dict) {
    if (!r || !CheckRide(r->transP.xy(), r->radius() - 2)) continue;
    rode = true;
    // Other runners press the box down, but only this device's living runner can start a jump from
    // it here.
    if (r == Runner::This && !r->IsDead() && r->touchJump.Touch()) {
      RunnerFrame::PlaySe(transP, 25, 0.9f, 1);
      r->SetBigJump(1.25f, 8);
      if (reverse) r->SetReverse();
      SetState(&JumpBox::StateStand);
      step = 3;
      // The kick goes into both delta and scale, so the spring shoots up and swings out once
      // StateStand moves again. The return skips ScaleDraw, so the stretch shows only after the
      // pause.
      delta = 0.5f;
      scale += 0.5f;
      return;
    }
    // Moves the runner halfway to the pad's top each frame. With the box at y 32, scale 0.5 and
    // radius 8 the goal is 44.5, so a runner at 48.5 goes to 46.5. The fixed -1 keeps fall speed
    // from building up meanwhile.
    r->transP.y += (transP.y + scale * 16 - 3.5f + r->radius() - r->transP.y) * 0.5f;
    r->transV.y = -1;
    r->landingByOther = true;
  }
  if (rode) {
    // Under a rider the scale follows a goal that swings between 0.375 and 0.625 over 60 play
    // frames, closing 30% of the gap each time. Storing the change in delta lets StateStand carry
    // on from the same speed.
    const float c = (ExMath::Sin(float(Game::playFrame() % 60) / 60.0f * 2 * kPi) * 0.125f + 0.5f - scale) * 0.3f;
    scale += c;
    delta = c;
  } else {
    SetState(&JumpBox::StateStand);
  }
  ScaleDraw();
}

// Keeps the spring midway between the pads. At scale 0.5 its centre is at -3, with the base pad at
// -6 and the head pad at 0.
void JumpBox::ScaleDraw() {
  if (spring) {
    const Vector3 s = spring->transform.localScale();
    spring->transform.SetLocalScale({s.x, scale, s.z});
    spring->transform.SetLocalPosition({0, (1 - scale) * -6, 0});
  }
  if (headPad && basePad) {
    Vector3 p = headPad->transform.position();
    p.y = basePad->transform.position().y + scale * 12;
    headPad->transform.SetPosition(p);
  }
}

// --- warp ---

Warp* Warp::Create(Vector2 p, Vector2 target, int typeAB) {
  Warp* w = nullptr;
  if (Object* o = World::Instantiate(typeAB == 0 ? "Prefab/Object/WarpA" : "Prefab/Object/WarpB"))
    w = o->GetComponent<Warp>();
  if (w) w->Init(p, target, typeAB);
  return w;
}

void Warp::Init(Vector2 p, Vector2 t, int ab) {
  transform()->SetPosition({p.x, p.y, transform()->position().z});
  SetState(&Warp::StateStay);
  target = t;
  typeAB = ab;
  // Turns the sprite's up direction towards the partner: one straight above gives 0 degrees, one
  // level to the right gives -90. Without a partner the template's angle stays.
  if (target.x != 0) RotateZ(*transform(), (ExMath::Atan2(target.y - p.y, target.x - p.x) - kPi / 2) * kDeg);
}

void Warp::StateStay() {
  Runner* me = Runner::This;
  if (!me) return;
  const Vector3 p = transform()->position();
  const float reach = me->radius() + hitRadius;
  if ((me->transP.xy() - p.xy()).sqrMagnitude() <= reach * reach && me->touchJump.Press()) {
    me->SetWarp(target);
    // A pulse to show the warp was used: the scale is already 1.75 when drawn this frame, then
    // 1.5625, and so on back to 1.
    scale = 2;
  }
  scale += (1 - scale) * 0.25f;
  transform()->SetLocalScale({scale, scale, scale});
  if (CameraUtil::mainP.x >= p.x + 256) World::Destroy(gameObject());
}

// --- crashing pole ---

PoleCrash* PoleCrash::Create(float x, float y) {
  PoleCrash* p = EnemyWalkBase::Spawn<PoleCrash>("PoleCrash");
  if (!p) return nullptr;
  p->pole = Child(p->gameObject(), "pole");
  p->poleHead = Child(p->gameObject(), "poleHead");
  if (Object* flag = Child(p->gameObject(), "poleFlagSpike")) {
    p->poleFlagSpike = flag->GetComponent<PoleFlagSpike>();
    if (p->poleFlagSpike) p->poleFlagSpike->spRender = flag->GetComponent<engine::SpriteRenderer>();
  }
  p->transP = {x, y, p->transform()->position().z};
  p->transform()->SetPosition(p->transP);
  p->transV = {-p->speedX, 0};
  p->SetState(&PoleCrash::StateStand);
  return p;
}

void PoleCrash::StateStand() {
  Runner* me = Runner::This;
  // Step lets the crash happen once. There is no lower limit on d.y, so a runner below the pole's
  // base sets it off too; one more than 112 above passes over.
  if (step == 0 && me) {
    const Vector2 d = me->transP.xy() - transP.xy();
    if (d.y <= 112 && d.x * d.x <= me->radius() * me->radius()) {
      step = 1;
      if (pole) World::Destroy(pole);
      if (poleHead) World::Destroy(poleHead);
      pole = poleHead = nullptr;
      // From here the flag destroys itself in its own time, so poleFlagSpike must not be used
      // again; step 1 sees to that.
      if (poleFlagSpike) poleFlagSpike->SetFall();
      // 33 fragments, 3 apart, from 12 to 108 above the base, fill the place of the pole.
      for (int i = 0; i <= 32; ++i) PoleFragment::Create(transP.x, transP.y + 12 + 3 * float(i));
      if (SoundManager::I) SoundManager::I->MusicPlay(SoundManager::Music::Clear, false, 0.7f);
    }
  }
  CheckScreenOut();
}

void PoleFlagSpike::SetFall() {
  // From here on it flies by itself: it outlives the pole that carried it.
  transP = transform()->position();
  transform()->SetParent(nullptr, true);
  SetState(&PoleFlagSpike::StateFall);
  rv = Rand::FS() * 3 + 10;
  transV = {0.6f, 0.25f};
}

void PoleFlagSpike::StateFall() {
  transV.y += Game::GravityDelta(transV.y, 0.4f, 1);
  transP.x += transV.x;
  transP.y += transV.y;
  transform()->SetPosition(transP);
  const Vector3 e = transform()->localEulerAngles();
  transform()->SetLocalEulerAngles({e.x + rv * 0.5f, e.y + rv * -0.2f, e.z + rv});
  // Lands at a fixed world height of 32, whatever chips are there.
  if (transP.y <= 32) {
    SetState(&PoleFlagSpike::StateAttack);
    RunnerFrame::PlaySe(transP, 19, 0.9f, 1);
  }
}

void PoleFlagSpike::StateAttack() {
  ++step;
  if (spRender) spRender->color = (step & 4) ? engine::Color::White() : engine::Color{1, 0.9f, 0.2f, 1};
  Runner* me = Runner::This;
  // Aims anew for five frames, holds still with the last aim up to frame 11, then flies straight
  // from frame 12, so the runner has six frames to move out of line. Touching it hurts during the
  // wait as well.
  if (step <= 5 && me) {
    const Vector2 d = me->transP.xy() - transP.xy();
    transV = d * (7 * ExMath::Normalizer(d));
    r = ExMath::Atan2(transV.y, transV.x);
    transform()->SetLocalEulerAngles({0, 0, r * kDeg});
  }
  if (step > 11) {
    transP.x += transV.x;
    transP.y += transV.y;
  }
  transform()->SetPosition(transP);
  if (me) {
    const float reach = me->radius() + 12;
    if ((me->transP.xy() - transP.xy()).sqrMagnitude() < reach * reach) me->SetDamage();
  }
  if (transP.y < -24 || FarFromCamera(transP.x, 256)) World::Destroy(gameObject());
}

PoleFragment* PoleFragment::Create(float x, float y) {
  Object* o = World::Instantiate("Prefab/Enemy/PoleFragment");
  PoleFragment* f = o ? o->GetComponent<PoleFragment>() : nullptr;
  if (!f) return nullptr;
  f->transP = {x, y, o->transform.position().z};
  o->transform.SetPosition(f->transP);
  const float vx = Rand::FS() * 6 + 2;
  const float vy = Rand::FS() * 6 + 2;
  f->transV = {vx, vy};
  f->rv = Rand::FS() * 40;
  const Vector3 s = o->transform.localScale();
  o->transform.SetLocalScale({s.x, Rand::FU() * 9 + 3, s.z});
  return f;
}

void PoleFragment::GameUpdate() {
  transV.y -= 0.4f;
  transP.x += transV.x;
  transP.y += transV.y;
  const Vector3 e = transform()->localEulerAngles();
  transform()->SetLocalEulerAngles({e.x, e.y, e.z + rv});
  // Each bounce returns half the speed, so -6 becomes 3, and picks a new spin; the third one
  // removes the fragment.
  if (transP.y < 32) {
    transP.y = 32;
    transV.y *= -0.5f;
    rv = Rand::FS() * 20;
    if (++step >= 3) World::Destroy(gameObject());
  }
  transform()->SetPosition(transP);
}

// --- runaway pole ---

PoleRunaway* PoleRunaway::Create(Map* map, float x, float y, bool poleRoll) {
  PoleRunaway* p = EnemyWalkBase::Spawn<PoleRunaway>("PoleRunaway");
  if (p) p->Init(map, x, y, poleRoll);
  return p;
}

void PoleRunaway::Init(Map* m, float x, float y, bool poleRoll) {
  cube = Child(gameObject(), "cube");
  legs = Child(gameObject(), "legs");
  poleNode = Child(gameObject(), "poleNode");
  if (legs) {
    animator = legs->GetComponent<engine::Animator>();
    spRender = legs->GetComponent<engine::SpriteRenderer>();
  }
  transP = {x, y, transform()->position().z};
  transform()->SetPosition(transP);
  transV = {-speedX, 0};
  map = m;
  // Remembers the starting cell, because transP has moved on by the time other code might need it
  // and Erase must clear this one.
  const Map::Index i = Map::IndexByPosition({x, y});
  chipX = i.ix;
  chipY = i.iy;
  roll = poleRoll;
  SetAnimBool("landing", true);
  if (roll)
    SetState(&PoleRunaway::StatePoleRoll);
  else
    SetState(&PoleRunaway::StateSleep);
}

void PoleRunaway::Erase() {
  if (map) map->EraseChip(chipX, chipY);
}

void PoleRunaway::SetPoleRotation() {
  if (poleNode) RotateZ(poleNode->transform, poleAngle * kDeg);
}

void PoleRunaway::StateSleep() {
  Runner* me = Runner::This;
  // Wakes once the runner is within 24 of touching from the left, or anywhere to the right.
  // Running StateRun at once avoids a frame of standing still.
  if (me && transP.x <= me->transP.x + me->radius() + 24) {
    SetState(&PoleRunaway::StateRun);
    Erase();
    StateRun();
  }
}

void PoleRunaway::StateRun() {
  // The sign of the legs' x scale is the only record of the running direction; StatePoleRoll flips
  // it to turn the pole round.
  const bool right = legs && legs->transform.localScale().x > 0;
  transV.x += ((right ? 1.75f : -1.75f) - transV.x) * 0.125f;
  transV.y += Game::GravityDelta(transV.y, gravityCo, 1);
  transP.x += transV.x;
  transP.y += transV.y;
  ProcessRestrict();
  if (Runner* me = Runner::This) {
    // Comes after ProcessRestrict and so has the last word on x: the pole stays at least 16 beyond
    // the runner's edge and cannot be caught.
    if (right)
      transP.x = std::max(transP.x, me->transP.x + me->radius() + 16);
    else
      transP.x = std::min(transP.x, me->transP.x - me->radius() - 16);
  }
  // Rises one unit a frame up to 5 as the pole gets up. Only the drawn height is raised; transP.y
  // stays as the movement left it.
  step = std::min(step + 1, 5);
  transform()->SetPosition({transP.x, transP.y + float(step), transP.z});
  SetAnimSpeed(3);
  poleAngle += ExMath::DeltaRadian(0 - poleAngle) * 0.125f;
  SetPoleRotation();
  CheckScreenOut();
}

void PoleRunaway::StatePoleRoll() {
  Runner* me = Runner::This;
  if (!me) return;
  const Vector2 d = me->transP.xy() - transP.xy();
  if (d.x * d.x <= 64 * 64) {
    // Turns the pole's foot towards the runner, by at most 5.625 degrees a frame, so half a turn
    // takes 32 frames.
    poleAngle += ExMath::Clamp(ExMath::DeltaRadian(ExMath::Atan2(d.y, d.x) + kPi / 2 - poleAngle), -0.09817477f,
                               0.09817477f);
    // The runner has gone past and is coming back from the right, so the legs flip and the pole
    // flees to the left.
    if (d.x - me->radius() >= 16 && me->transV.x < 0) {
      SetState(&PoleRunaway::StateRun);
      if (legs) {
        const Vector3 s = legs->transform.localScale();
        legs->transform.SetLocalScale({-s.x, s.y, s.z});
      }
      Erase();
    }
  } else {
    poleAngle += ExMath::DeltaRadian(0 - poleAngle) * 0.0625f;
  }
  SetPoleRotation();
}
