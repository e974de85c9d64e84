/*
 * Packs a runner's motion into six int16 values on its owner's device and applies them to the
 * copies elsewhere. Write runs Capture then Encode; Read runs Decode and hands the sample to
 * Runner::OnStreamSample, whose answer says whether the copy jumped. Both do nothing while
 * `active` is off, and a call that finds `r` unset only looks it up and returns false.
 */
#include "match/NetSync.h"

#include "frame/ExMath.h"
#include "frame/Game.h"
#include "runner/AttackManager.h"
#include "runner/Runner.h"

namespace {
// Going through unsigned keeps the low 16 bits, so a large value wraps instead of saturating:
// 40000 becomes -25536.
int16_t To16(float f) { return int16_t(uint16_t(uint32_t(ExMath::TruncToInt(f)))); }
}  // namespace

NetSync::Record NetSync::Capture(Runner& runner) {
  Record rec;
  rec.x = To16(runner.transP.x * 2);
  rec.y = To16(runner.transP.y * 2);
  rec.vx = To16(runner.transV.x * 256);
  rec.vy = To16(runner.transV.y * 256);
  int bits = runner.touchBit;
  // Reading the flag consumes it, so a Capture whose record is not sent loses the sound.
  if (runner.jumpSeOnline) {
    runner.jumpSeOnline = false;
    bits |= 0x10;
  }
  rec.touchBit = int16_t(bits);
  rec.hitPoint = int16_t(runner.atTarget ? runner.atTarget->hitPoint : 0);
  return rec;
}

std::vector<net::Value> NetSync::Encode(const Record& rec) {
  return {rec.x, rec.y, rec.vx, rec.vy, rec.touchBit, rec.hitPoint};
}

std::optional<NetSync::Record> NetSync::Decode(const std::vector<net::Value>& values) {
  if (values.size() != kValues) return std::nullopt;
  int16_t v[kValues];
  for (size_t i = 0; i < kValues; ++i) {
    const int16_t* p = std::get_if<int16_t>(&values[i]);
    if (!p) return std::nullopt;
    v[i] = *p;
  }
  return Record{v[0], v[1], v[2], v[3], v[4], v[5]};
}

NetSync* NetSync::Of(Runner& runner) { return runner.gameObject()->GetComponent<NetSync>(); }

bool NetSync::Write(std::vector<net::Value>& out) {
  if (!r) {
    r = gameObject()->GetComponent<Runner>();
    return false;
  }
  if (!active) return false;
  out = Encode(Capture(*r));
  return true;
}

bool NetSync::Read(const std::vector<net::Value>& values) {
  if (!r) {
    r = gameObject()->GetComponent<Runner>();
    return false;
  }
  auto rec = Decode(values);
  if (!rec || !active) return false;
  // Undoes Capture's scaling: x 101 is 50.5, vx 384 is 1.5.
  const engine::Vector2 p{float(rec->x) / 2, float(rec->y) / 2};
  const engine::Vector2 v{float(rec->vx) / 256, float(rec->vy) / 256};
  ++samples;
  const bool jumped = r->OnStreamSample(p, v, uint16_t(rec->touchBit), rec->hitPoint);
  if (jumped) {
    ++jumps;
    lastJumpFrame = Game::playFrame();
  }
  return jumped;
}

void NetSync::SetActiveAll(bool flag) {
  for (auto& [id, runner] : Runner::dict)
    if (runner)
      if (NetSync* s = Of(*runner)) s->active = flag;
}
