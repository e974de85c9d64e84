#pragma once
// The result screen after every match and the training: the place (or the team result), the clear time or
// the coins, the bonus paid, the coin display counting up, and the match booked once in the progress
// record. Its next button leads on; sharing comes with the menus.
#include <array>
#include <functional>
#include <string>
#include <string_view>

#include "frame/UITouch.h"
#include "platform/engine/Object.h"

namespace engine {
class TextLabel;
}

class GoalScene : public engine::Component {
 public:
  static constexpr std::string_view kSceneName = "GoalScene";
  static inline GoalScene* I = nullptr;

  static const std::array<const char*, 8> rankText;
  static constexpr std::array<int, 8> rankingBonusCoins = {0, 200, 150, 130, 120, 110, 100, 10};
  static constexpr int shareCoin = 700;
  static constexpr int tutorialBonusCoin = 6809;

  engine::TextLabel* labelHeader = nullptr;
  std::array<engine::TextLabel*, 2> labels{};
  engine::TextLabel* labelCoin = nullptr;
  engine::TextLabel* labelNext = nullptr;
  int bonusCoins = 0;
  int coinViewI = 0;
  float coinViewF = 0;
  int step = 0;

  // minutes'seconds.milliseconds of a frame count, without leading zeros: 5432 frames give 1'30.533.
  static std::string GetTimeString(int frame);
  void OnClickNext();
  bool nextShowing() const;

  // Told once the screen has booked the match (the autoplay reports and quits there).
  static inline std::function<void(const GoalScene&)> onShown;

  void Awake() override;
  void Start() override;
  void Update() override;
  void OnDestroy() override;

 private:
  double startTime_ = 0;
  bool sounded_ = false;
  int lastShown_ = 0;
  engine::Object* next_ = nullptr;
  UITouch::AreaPtr nextArea_;
};
