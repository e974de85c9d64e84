#pragma once
// The lottery screen ("GotchaScene"): a confirmation popup with the regular (coins) and premium rolls; the
// eighteen runner silhouettes bounce around until a roll has a result, the chosen one drifts to the centre
// and grows while the background glows (210 frames), then its name and "GOTCHA!" or "LEVEL UP!" show with
// Next and Share. One roll per visit. The odds screen ("GotchaOdds") lists the premium odds.
#include <array>
#include <string>

#include "frame/GameBehaviour.h"
#include "frame/MenuUi.h"
#include "frame/RunnerType.h"

class GotchaRunner;

class GotchaScene : public MenuScene {
 public:
  static inline GotchaScene* instance = nullptr;
  static constexpr float srcC = 1.0f, srcA = 0.3f, tgtC = 3.5f, tgtA = 1.5f;
  static constexpr int chosenFrame = 210;
  static constexpr int gotchaCoinPrice = 3000;
  static constexpr int kNone = 18;  // no result yet

  int runner = kNone;
  bool premiumGotcha = false;
  bool gotchaNew = false;
  int step = 0;
  std::array<GotchaRunner*, 18> gotchaRunners{};
  std::string resultText;

  engine::Object* popup = nullptr;
  engine::TextLabel* priceLabel = nullptr;
  engine::TextLabel* coinLabel = nullptr;
  engine::TextLabel* nameLabel = nullptr;
  engine::TextLabel* textLabel = nullptr;
  engine::Object* buttonNext = nullptr;
  engine::Object* buttonShare = nullptr;
  engine::Object* guide1 = nullptr;  // after the first regular roll (about Wizard)
  engine::Object* guide2 = nullptr;  // after the second (about Guyle)
  engine::SpriteRenderer* neon = nullptr;
  engine::TextLabel* noticeLabel = nullptr;
  int noticeFrames = 0;

  enum class Phase { Waiting, Shaking, Chosen, GotIt, Done };
  Phase phase = Phase::Waiting;
  bool nameShown() const { return nameLabel && nameLabel->gameObject()->activeSelf(); }

  void OnClickGotchaC();
  void OnClickGotchaP();
  void OnClickGotchaInfo();
  void OnClickBack();
  void OnClickNext();
  void OnClickShare();
  void DecideRunner(bool premium);
  // The result text for a level after the roll ("GOTCHA!" below 2).
  static std::string ResultText(bool premium, int level);

  void Awake() override;
  void Start() override;
  void Update() override;
  void OnDestroy() override;

 private:
  void StepShaking();
  void StepChosen();
  void StepGotIt();
};

// One bouncing silhouette.
class GotchaRunner : public GameBehaviour {
 public:
  RunnerType runner = RunnerType::Guyle;
  GotchaScene* scene = nullptr;
  engine::Vector3 p;
  engine::Vector2 v;
  float rz = 0;
  float angle = 0;
  engine::SpriteRenderer* sr = nullptr;

  static GotchaRunner* Create(GotchaScene* scene, RunnerType type);
  void Start() override;
  void GameUpdate() override;
  void FallDown(bool bound);
  void ShowCenter();
};

class GotchaOddsScene : public MenuScene {
 public:
  engine::TextLabel* text = nullptr;
  // The odds list as shown.
  static std::string OddsText();
  void Awake() override;
};

// Registers "Prefab/Runner/GotchaRunner".
void RegisterGotchaTemplates();
