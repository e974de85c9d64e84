#pragma once
// The screen overlay of the match scenes: the waiting panel and matching seconds, the big centre label
// ("READY?", "3", "2", "1", "GO!", "FINISH!", the closing countdown), the coin counter, the time, the small
// logo, the exit button for a lone player and the error panel whose OK leads back to the entry scene.
#include <string>

#include "frame/UITouch.h"
#include "platform/engine/Math.h"
#include "platform/engine/Object.h"
#include "platform/engine/World.h"

namespace engine {
class TextLabel;
}

class PlaySceneUI : public engine::Component {
 public:
  static inline PlaySceneUI* I = nullptr;

  engine::Handle<engine::Object> UIButtonExit;
  engine::Handle<engine::Object> panelMatching, panelGame, panelError;
  engine::TextLabel* labelMatching = nullptr;
  engine::TextLabel* labelWaiting = nullptr;
  engine::TextLabel* labelLimitSec = nullptr;
  engine::TextLabel* labelReady = nullptr;
  engine::TextLabel* labelCoin = nullptr;
  engine::TextLabel* labelTime = nullptr;
  engine::TextLabel* labelError = nullptr;
  engine::Handle<engine::Object> miniLogoJp, miniLogoEn;
  int lastCoin = -1;
  int lastViewTime = -1;

  // The scene the error panel and the result screen lead back to: the title screen once it exists.
  static std::string EntryScene();

  void ViewCoin();
  void ViewTime(float restPlayTime, int min, int max);
  void ViewReady(const std::string& text);
  void ViewFinish();
  void ViewFinish(const std::string& text, engine::Color c);
  void ViewLimitCountDown(float limitSec);
  void ViewText(const std::string& text);
  // Shows the error panel and pauses the game; a second call changes nothing.
  void ViewError();
  void OnClickErrorOK();
  // The matching seconds and whether the lone player's exit button shows.
  void ViewMatching(int seconds, bool exitButton);
  void ShowCoinCounter(bool show);
  // A text label of the game panel (shown with it) at (x, y) of the screen: the team battle's coin totals
  // and its one-line messages.
  engine::TextLabel* AddGameLabel(const std::string& name, float x, float y, float size);

  bool errorShowing() const;
  bool exitShowing() const;
  const std::string& readyText() const;
  // Told every time the centre label changes (the autoplay logs the countdown with the play second).
  static inline std::function<void(const std::string& text)> onCentreText;

  void Awake() override;
  void Update() override;
  void OnDestroy() override;

 private:
  void SetCentre(const std::string& text);
  void RunMatchingAnimation();
  void RunReadySequence();

  bool matching_ = true;
  int matchingFrames_ = 0;  // the blink counts frames, so a match played back blinks as it did
  bool ready_ = false;
  int readyStep_ = 0;
  UITouch::AreaPtr errorOk_;
  UITouch::AreaPtr exitArea_;
  std::string centre_;
};
