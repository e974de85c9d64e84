#pragma once
// The result screen after every match and the training: the place (or the team result), the clear time or
// the coins, the bonus paid, the coin display counting up, and the match booked once in the progress
// record. Its share button shares a screenshot of the match (700 coins, once per run of the game); its next
// button leads on.
#include <array>
#include <functional>
#include <string>
#include <string_view>

#include "frame/UITouch.h"
#include "platform/engine/Math.h"
#include "platform/engine/Object.h"

namespace engine {
class TextLabel;
class SpriteRenderer;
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
  engine::TextLabel* labelShare = nullptr;
  engine::TextLabel* labelNotice = nullptr;
  engine::SpriteRenderer* texScreenShot = nullptr;
  // A share has been rewarded in this run of the game.
  static inline bool shared = false;
  int bonusCoins = 0;
  int coinViewI = 0;
  float coinViewF = 0;
  int step = 0;

  // minutes'seconds.milliseconds of a frame count, without leading zeros: 5432 frames give 1'30.533.
  static std::string GetTimeString(int frame);
  void OnClickNext();
  void OnClickShare();
  // Plays this device's recording of the match again (the newest replay), then comes back here.
  void OnClickWatchAgain();
  bool watchAgainShowing() const;
  void ShareBonus();
  // The shared text: "Yeah" (first place) or "TryIt", the runner's name, "StoreURL", "Hash", each on a line.
  static std::string CommentString();
  bool shareShowing() const;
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
  engine::Object* share_ = nullptr;
  UITouch::AreaPtr shareArea_;
  engine::Object* watch_ = nullptr;
  UITouch::AreaPtr watchArea_;
  int noticeFrames_ = 0;
  bool watched_ = false;  // the result of a match watched again
  // Keys (a controller's d-pad and A): the arrows move a focus over the buttons showing, return presses it.
  engine::Object* focus_ = nullptr;
  engine::Object* focusMarker_ = nullptr;
  static constexpr engine::Vector2 kNextSize{96, 32}, kShareSize{64, 22}, kWatchSize{72, 16};
  bool Navigate();  // true when a key pressed a button
  void ShowScreenShot();
  bool watchAreaPressed() const;
};
