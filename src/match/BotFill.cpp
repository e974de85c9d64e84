#include "match/BotFill.h"

#include <algorithm>
#include <cmath>

#include "platform/Settings.h"
#include "platform/net/RoomSession.h"
#include "runner/Runner.h"
#include "runner/RunnerContext.h"

namespace BotFill {

namespace {

constexpr const char* kNames[] = {"AZURA", "BRIX",  "CORVO", "DELTA", "EMBER", "FINCH", "GLINT", "HAZEL",
                                  "IVO",   "JUNO",  "KITE",  "LUMO",  "MIRA",  "NOVA",  "ORLO",  "PIXA",
                                  "QUILL", "RUNE",  "SKIP",  "TANSY", "UMBER", "VEX",   "WREN",  "ZEST"};
constexpr int kNameCount = int(sizeof(kNames) / sizeof(kNames[0]));
constexpr int kLevelMax = 999;
// Bots run types no faster than the players' mean and at most this much slower: enemies and traps hurt only
// the players (each device's enemies hunt its own runner), so a bot of the same speed would have the edge.
constexpr float kTypeSpeedBand = 0.15f;

// A well-mixed 32-bit value of the key and a few small numbers (the same on every device and library).
uint32_t Mix(int32_t key, uint32_t a, uint32_t b = 0) {
  uint64_t z = uint64_t(uint32_t(key)) * 0x9E3779B97F4A7C15ull + uint64_t(a) * 0xBF58476D1CE4E5B9ull +
               uint64_t(b) * 0x94D049BB133111EBull + 0x2545F4914F6CDD1Dull;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return uint32_t(z ^ (z >> 31));
}

}  // namespace

bool Enabled(const rooms_api::Session& session) {
  return Settings::GetBool("match.bot_fill", true) && session.roomObjectsAllowed();
}

bool IsBotId(int ownerId) { return ownerId > Runner::kBotIdBase && ownerId <= Runner::kBotIdBase + 32; }

int GridSlot(int ownerId) { return IsBotId(ownerId) ? ownerId - Runner::kBotIdBase - 1 : ownerId - 1; }

Skill SkillOf(int32_t key, int seat) {
  const uint32_t h = Mix(key, uint32_t(seat), 7);
  Skill s;
  // Middling: a tenth of a second or so late to jump, a slip every few seconds, one jump in eight or so missed.
  s.reactionFrames = 2 + int(h % 5);                 // 2 .. 6
  s.hesitatePer1000 = 2 + int((h >> 8) % 5);         // 2 .. 6
  s.missJumpPercent = 6 + int((h >> 16) % 11);       // 6 .. 16
  return s;
}

std::vector<Bot> Draw(int32_t key, const std::vector<int>& takenSeats, int seats, float speed, int level) {
  // The types within reach of the players' speed; the nearest one when none is.
  const auto& table = RunnerContexts::Table();
  std::vector<RunnerType> near;
  for (int t = 0; t < kRunnerTypeCount; ++t)
    if (table[size_t(t)].speed <= speed + 0.001f && table[size_t(t)].speed >= speed - kTypeSpeedBand)
      near.push_back(RunnerType(t));
  if (near.empty()) {
    int best = 0;
    for (int t = 1; t < kRunnerTypeCount; ++t)
      if (std::fabs(table[size_t(t)].speed - speed) < std::fabs(table[size_t(best)].speed - speed)) best = t;
    near.push_back(RunnerType(best));
  }
  std::vector<Bot> bots;
  std::vector<int> usedNames;
  for (int seat = 0; seat < seats; ++seat) {
    if (std::find(takenSeats.begin(), takenSeats.end(), seat) != takenSeats.end()) continue;
    const uint32_t h = Mix(key, uint32_t(seat), 1);
    Bot b;
    b.seat = seat;
    b.id = Runner::kBotIdBase + seat + 1;
    b.type = near[h % near.size()];
    b.level = std::clamp(level + int((h >> 12) % 3) - 2, 1, kLevelMax);
    int name = int((h >> 20) % uint32_t(kNameCount));
    while (std::find(usedNames.begin(), usedNames.end(), name) != usedNames.end()) name = (name + 1) % kNameCount;
    usedNames.push_back(name);
    b.name = kNames[name];
    b.skill = SkillOf(key, seat);
    bots.push_back(b);
  }
  return bots;
}

std::vector<net::Value> Data(const Bot& bot) {
  return {int32_t(bot.type), int32_t(bot.level), int32_t(bot.id), bot.name};
}

std::optional<Bot> FromData(const std::vector<net::Value>& data, int32_t key) {
  if (data.size() < 4) return std::nullopt;
  const int32_t* type = std::get_if<int32_t>(&data[0]);
  const int32_t* level = std::get_if<int32_t>(&data[1]);
  const int32_t* id = std::get_if<int32_t>(&data[2]);
  const std::string* name = std::get_if<std::string>(&data[3]);
  if (!type || !level || !id || !name || *type < 0 || *type >= kRunnerTypeCount || !IsBotId(*id)) return std::nullopt;
  Bot b;
  b.id = *id;
  b.seat = GridSlot(*id);
  b.type = RunnerType(*type);
  b.level = std::clamp(*level, 1, kLevelMax);
  b.name = name->substr(0, 16);
  b.skill = SkillOf(key, b.seat);
  return b;
}

// --- the driver ---

Driver::Driver(const Skill& skill, uint32_t seed) : skill_(skill), state_(seed ? seed : 0x6D2B79F5u) {}

uint32_t Driver::Next() {
  // xorshift32: small, and the same everywhere.
  state_ ^= state_ << 13;
  state_ ^= state_ >> 17;
  state_ ^= state_ << 5;
  return state_;
}

RunnerFrame::PadsHeld Driver::operator()(const Runner& r) {
  RunnerFrame::PadsHeld now = bot_.Decide(r);
  if (blind_ > 0) --blind_;
  if (now.jump && !jumpHeld_) {
    // A press it wants: made only once it has waited its reaction, and then sometimes not at all (and it is
    // blind to jumps for a moment after).
    if (blind_ > 0 || ++waited_ < skill_.reactionFrames) {
      now.jump = false;
    } else {
      waited_ = 0;
      if (int(Next() % 100) < skill_.missJumpPercent) {
        blind_ = 6 + int(Next() % 10);
        now.jump = false;
      }
    }
  } else if (!now.jump) {
    waited_ = 0;
  }
  if (hesitate_ == 0 && int(Next() % 1000) < skill_.hesitatePer1000) hesitate_ = 8 + int(Next() % 16);
  if (hesitate_ > 0) {
    --hesitate_;
    now.right = false;
  }
  jumpHeld_ = now.jump;
  bot_.Applied(now);
  return now;
}

}  // namespace BotFill
