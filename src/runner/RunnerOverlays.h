#pragma once
// What travels with the runners of a match: the player's name above each one, its hit-point gauge, and an
// arrow at the screen edge that points at a rival out of view. Each follows its runner and goes when the
// runner is gone.
#include <functional>
#include <optional>
#include <string>

#include "platform/engine/Math.h"
#include "platform/engine/Object.h"
#include "platform/engine/World.h"

class Runner;
namespace engine {
class SpriteRenderer;
class TextLabel;
}  // namespace engine

class LabelRunner : public engine::Component {
 public:
  // The name over runner r, in the outline colour of its player.
  static LabelRunner* Create(Runner& r, const std::string& playerName);
  void SetupColor(const Runner& r);
  engine::TextLabel* labelName = nullptr;
  Runner* runner() const { return runner_.get(); }
  void LateUpdate() override;

 private:
  engine::Handle<Runner> runner_;
};

class Gauge : public engine::Component {
 public:
  // Follows transform t's object, `offset` units above it; ratio 1.
  static Gauge* Create(Runner& r, float offset);
  float offset = 14;
  float ratio = 1;
  void SetRatio(float r);
  void SetColor(engine::Color c);
  void SetRed();
  void SetBlue();
  Runner* runner() const { return runner_.get(); }
  void LateUpdate() override;

 private:
  engine::Handle<Runner> runner_;
  engine::Handle<engine::Object> bar_;
  engine::SpriteRenderer* render_ = nullptr;
  engine::SpriteRenderer* barRender_ = nullptr;
};

// A battle's coin count beside each runner, diagonally behind and above it: the master's copy of that
// player's coins, twice as big and flickering twice as fast for the leader.
class LabelRunnerCoin : public engine::Component {
 public:
  static LabelRunnerCoin* Create(Runner& r);
  // The room's "Coin" + actor entry, when there is one (the match fills it).
  static inline std::function<std::optional<int>(int actor)> roomCoin;
  static constexpr float kFontSize = 6;
  engine::TextLabel* labelCount = nullptr;
  engine::Vector2 baseP;
  int coinCount() const { return coinCount_; }
  Runner* runner() const { return runner_.get(); }
  void LateUpdate() override;

 private:
  engine::Handle<Runner> runner_;
  int coinCount_ = 0;
  int step_ = 0;
};

// Points at a runner out of view from the nearest screen edge; smaller the farther it is.
class ArrowMate : public engine::Component {
 public:
  static ArrowMate* Create(Runner& r);
  float scale = 1;
  void SetColor(engine::Color c);
  void LateUpdate() override;

 private:
  engine::Handle<Runner> runner_;
  engine::SpriteRenderer* render_ = nullptr;
};

// Points at the leader (the first runner placed 1st, by owner id) near the end of a battle; out of sight
// while nobody leads.
class ArrowGold : public engine::Component {
 public:
  static ArrowGold* Create();
  float scale = 1;
  engine::Vector3 transP;
  void LateUpdate() override;
};

// The small mark beside a bot's gauge: this runner is nobody's.
class BotMark : public engine::Component {
 public:
  static BotMark* Create(Runner& r);
  void LateUpdate() override;

 private:
  engine::Handle<Runner> runner_;
};

// A team battle's colours on runner r once its team is known: its name in the team's outline colour, its
// gauge red (team 1) or blue.
void ApplyTeamColours(Runner& r);

// A step of the podium above the map: `tiles` blocks wide, centred on x, its top at `top`, reaching down
// out of the podium's view.
void CreatePodiumStep(float x, float top, int tiles);

// The runner's name, gauge and (for a rival) its arrow, and in a battle its coin count, in one call.
void CreateRunnerOverlays(Runner& r, const std::string& playerName);
