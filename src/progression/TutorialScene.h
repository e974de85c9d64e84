#pragma once
// The training stage: the offline map with Guyle, ten guide panels that appear at fixed map positions (some
// of them stop the game until the player continues), and the end of the map leading to the result screen.
// The controller drives the play clock itself: one frame per unpaused frame.
#include <array>
#include <functional>
#include <string>
#include <string_view>

#include "frame/UITouch.h"
#include "platform/engine/Object.h"
#include "platform/engine/World.h"
#include "runner/RunnerBot.h"

class Map;
class Runner;
namespace engine {
class TextLabel;
}

class TutorialScene : public engine::Component {
 public:
  enum class Guide : int { Jump, JumpLong, Coin, Enemy, ExBox, Big, WpBox, Fire, JumpBox, Rival };
  static constexpr int kGuideCount = 10;
  // Where each guide shows, in Guide order.
  static constexpr std::array<float, kGuideCount> xpoints = {128.0f,  384.0f,  640.0f,  1121.6f, 1409.6f,
                                                             1953.6f, 2289.6f, 2449.6f, 2848.0f, 3297.6f};
  static constexpr int kStartWaitFrames = 180;   // the title shows this long with the game stopped
  static constexpr int kButtonWaitFrames = 60;   // a stopping guide offers "continue" this much later
  static constexpr int kViewFrames = 300;        // a guide stays this long while the game runs
  static constexpr float kStartX = 48;
  static constexpr std::string_view kGoalScene = "GoalScene";

  // A guide stops the game when the whole part of its x is not a multiple of 16.
  static bool GuidePauses(int guide);
  static std::string_view GuideName(int guide);
  // The text key of a guide: "Tuto" + its name.
  static std::string GuideKey(int guide);

  static inline TutorialScene* I = nullptr;

  // What the scene is made of (shown and hidden through their objects' active flags).
  std::array<engine::Handle<engine::Object>, kGuideCount> guides;
  engine::Handle<engine::Object> button;  // continue
  UITouch::AreaPtr buttonArea;
  std::array<engine::Handle<engine::Object>, 3> titleLabels;  // title, subtitle, keys
  engine::TextLabel* coinLabel = nullptr;
  engine::Handle<engine::Object> errorLabel;

  int index = 0;            // the next guide to show
  int viewFrame = 0;        // frames the last shown guide has left
  int buttonWaitFrame = 0;  // frames until the continue button shows
  int startWaitFrame = 0;   // frames until the title goes and the game starts

  Runner* runner() const;
  Map* map() const;
  // Why the stage could not be built (empty when it was).
  const std::string& error() const { return error_; }
  // Whether the runner reached the end of the map (and the result screen was asked for).
  bool reachedEnd() const { return reachedEnd_; }
  bool GuideShowing(int guide) const;
  bool ButtonShowing() const;
  bool TitleShowing() const;

  // The continue button's handler.
  void Continue();

  // Told once when the runner reaches the end, with the play frame of the finish (the autoplay listens).
  static inline std::function<void(int goalFrame)> onReachedEnd;

  void Awake() override;
  void Start() override;
  void LateUpdate() override;
  void OnDestroy() override;

 private:
  void BuildStage();
  void BuildUi();
  void ShowGuide(int guide, bool show);
  void ShowButton(bool show);
  void PlayFrame();

  engine::Handle<Runner> runner_;
  std::string error_;
  bool reachedEnd_ = false;
};

// The scenes of this file by name ("TutorialScene"), registered from one table. The scene registers the
// stage, runner, effect and frame templates it builds from when they are not registered yet.
void RegisterTutorialScenes();

// Plays the running tutorial with the bot: the pads are held by RunnerBot, the continue button is pressed as
// soon as it shows, and the world quits when the end is reached (or at once when the stage failed to build).
// For `kestrova --headless --autoplay --scene TutorialScene`: make one after loading the scene, run frames up
// to a limit, print Report() and exit with reachedEnd() ? 0 : 1.
class TutorialAutoplay {
 public:
  TutorialAutoplay();
  ~TutorialAutoplay();
  TutorialAutoplay(const TutorialAutoplay&) = delete;
  TutorialAutoplay& operator=(const TutorialAutoplay&) = delete;

  bool reachedEnd() const { return reachedEnd_; }
  int clearFrame() const { return clearFrame_; }
  float clearSec() const { return float(clearFrame_) / 60.0f; }
  int framesRun() const { return frames_; }
  // One line: the clear time, or why the end was not reached.
  std::string Report() const;

 private:
  void EveryFrame();
  RunnerBot bot_;
  int hook_ = 0;
  int frames_ = 0;
  bool reachedEnd_ = false;
  int clearFrame_ = 0;
  std::string error_;
};
