#pragma once
// Bots for the empty seats of a match fixed before it filled. They are network objects owned by the room,
// so whichever device is the master client drives them, and they move to the next master when it leaves.
// Each bot's name, runner type, level and skill are drawn from the match key and its seat, so the same key
// gives the same rivals; they race by the same rules as the players (places by goal time, coins in a
// battle) but have no save: nothing of theirs is booked anywhere.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "frame/RunnerType.h"
#include "platform/net/Value.h"
#include "runner/RunnerBot.h"
#include "runner/RunnerFrame.h"

namespace rooms_api {
class Session;
}
class Runner;

namespace BotFill {

// The setting "match.bot_fill" (on unless set to 0) and a service that takes room-owned objects.
bool Enabled(const rooms_api::Session& session);

// How a bot plays: frames between seeing and acting, and how often it slips.
struct Skill {
  int reactionFrames = 4;     // frames from seeing a jump is due to pressing it
  int hesitatePer1000 = 4;    // chance per frame (in 1/1000) of letting go of "right" for a moment
  int missJumpPercent = 12;   // chance that a jump it meant to make is not made (it stays blind a while)
};

struct Bot {
  int seat = 0;       // 0-based grid slot
  int id = 0;         // Runner::kBotIdBase + seat + 1: its runner's owner id and its entry in "Result"
  RunnerType type = RunnerType::Guyle;
  int level = 1;
  std::string name;
  Skill skill;
};

// One bot for each seat of `seats` no player holds (takenSeats: the players' 0-based grid slots), drawn
// from the key. `speed` is the players' mean top speed: bots pick runner types no faster and at most 0.15
// slower, so a room of slow runners does not meet the fastest type; levels are `level` (the players' mean)
// or up to two below.
std::vector<Bot> Draw(int32_t key, const std::vector<int>& takenSeats, int seats, float speed, int level);

// The bot as its network object's instantiation data: [type, level, id] as int32, the name as a string.
std::vector<net::Value> Data(const Bot& bot);
// Back from the data; nullopt when it is not a bot's (missing values, an id outside the bot range).
std::optional<Bot> FromData(const std::vector<net::Value>& data, int32_t key);

// The skill a bot of this seat plays with, from the key (every device draws the same).
Skill SkillOf(int32_t key, int seat);

// The grid slot (0-based) of a runner: a player's actor - 1, a bot's seat.
int GridSlot(int ownerId);
bool IsBotId(int ownerId);

// The bot's hands: the stage bot's steering, pressing each jump late and with slips, from its own generator
// (never the match's shared one, which every device must draw alike). Holding a jump it has made is not
// delayed: a late press is a mistake, a clipped jump every time would be no bot at all.
class Driver {
 public:
  Driver(const Skill& skill, uint32_t seed);
  RunnerFrame::PadsHeld operator()(const Runner& r);

 private:
  uint32_t Next();
  RunnerBot bot_;
  Skill skill_;
  uint32_t state_;
  bool jumpHeld_ = false;
  int waited_ = 0;     // frames a wanted jump has waited for the bot to react
  int hesitate_ = 0;   // frames left of letting go of "right"
  int blind_ = 0;      // frames left of ignoring jumps
};

}  // namespace BotFill
