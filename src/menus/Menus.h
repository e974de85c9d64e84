#pragma once
// The menu screens, one controller per scene: the title ("TitleScene", with the settings panel), the name
// entry ("NameEntry"), the shop of owned runners ("SelectShop"), the server and mode selection
// ("SelectServer"), the review prompt ("ReviewScene") and the advertisement screen ("AdSceneFull"). The
// lottery screens are in GotchaScene.h. docs/menus.md has the map of every scene change.
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "frame/Game.h"
#include "frame/MenuUi.h"
#include "platform/engine/Math.h"

namespace net {
class RoomClient;
}
class AdInterstitial;

namespace Scenes {
inline constexpr const char* kTitle = "TitleScene";
inline constexpr const char* kNameEntry = "NameEntry";
inline constexpr const char* kShop = "SelectShop";
inline constexpr const char* kServer = "SelectServer";
inline constexpr const char* kGotcha = "GotchaScene";
inline constexpr const char* kGotchaOdds = "GotchaOdds";
inline constexpr const char* kTutorial = "TutorialScene";
inline constexpr const char* kPlay = "PlayScene";
inline constexpr const char* kBattle = "BattleScene";
inline constexpr const char* kTeamBattle = "TeamBattleScene";
inline constexpr const char* kGoal = "GoalScene";
inline constexpr const char* kReview = "ReviewScene";
inline constexpr const char* kAds = "AdSceneFull";
// The scene that plays a mode: Tutorial, Race, Battle, TeamBattle.
const char* OfMode(Game::Mode mode);
}  // namespace Scenes

// Plays effect `index` at 0.9 (the menus' sounds).
void MenuSound(int index);

class TitleScene : public MenuScene {
 public:
  static inline TitleScene* I = nullptr;
  engine::Object* menuPanel = nullptr;
  engine::Object* settingsPanel = nullptr;
  engine::Object* logoEnglish = nullptr;
  engine::Object* logoJapanese = nullptr;
  engine::TextLabel* coinLabel = nullptr;
  engine::TextLabel* nameLabel = nullptr;
  engine::TextLabel* musicLabel = nullptr;
  engine::TextLabel* effectLabel = nullptr;
  engine::TextLabel* languageLabel = nullptr;

  // The backend start-up has finished (or there is no backend: an offline game has only local screens).
  static bool BackendReady();
  bool MenuShowing() const;
  void GameStart(Game::Mode mode);
  void OnClickName();
  void OnClickTraining();
  void ShowSettings(bool show);

  void Awake() override;
  void Start() override;
  void Update() override;
  void OnDestroy() override;

 private:
  void Build();
  void RefreshSettings();
  void RefreshLogo();
};

// The player's settings kept in the preference store: "musicVolume" and "effectVolume" (0..10, default 10)
// and "language" ("English", "Japanese"; absent: the system's language).
namespace PlayerSettings {
inline constexpr int kSteps = 10;
int MusicStep();
int EffectStep();
void SetMusicStep(int step);
void SetEffectStep(int step);
std::string LanguageChoice();  // the stored choice, or the system's language
void SetLanguage(const std::string& language);
// Applies the stored settings to the sound player and the texts (at start-up).
void Apply();
}  // namespace PlayerSettings

class NameEntry : public MenuScene {
 public:
  static inline NameEntry* I = nullptr;
  static inline std::string nextScene;  // where OK leads; empty: the shop
  static constexpr const char* kEmptyName = "\xE2\x96\xBC";  // "▼"
  // The longest name in characters: setting "name.max_length" (1..32, default 12).
  static int MaxLength();

  std::string input;
  engine::TextLabel* nameLabel = nullptr;  // shows the input
  engine::TextLabel* compositionLabel = nullptr;
  bool waiting = false;  // OK pressed, the account is saving the name

  void SetInput(const std::string& text);  // as a change of the field
  void OnClickOK();

  void Awake() override;
  void Start() override;
  void Update() override;
  void OnDestroy() override;
};

class SelectShop : public MenuScene {
 public:
  static inline SelectShop* I = nullptr;
  static constexpr int kPerPage = 6;
  static constexpr int kPages = 3;
  struct Card {
    engine::Object* object = nullptr;
    engine::SpriteRenderer* picture = nullptr;
    engine::SpriteRenderer* shadow = nullptr;
    engine::SpriteRenderer* plate = nullptr;
    engine::TextLabel* name = nullptr;
    engine::TextLabel* level = nullptr;
    engine::TextLabel* text = nullptr;
  };
  std::array<Card, 18> cards;
  engine::TextLabel* coinLabel = nullptr;
  engine::TextLabel* pageLabel = nullptr;
  int page = 0;

  void OnClickRunner(int i);
  void ShowPage(int page);
  void Fill();

  void Awake() override;
  void Update() override;
  void OnDestroy() override;
};

// One listed room as the server selection counts it.
struct RoomCount {
  int mode = -1;  // the room's "Mode"; -1 when it has none
  int players = 0;
};

class SelectServer : public MenuScene {
 public:
  static inline SelectServer* I = nullptr;
  static constexpr engine::Color normalColor{0.5882353f, 0.5882353f, 0.5882353f, 1};
  static constexpr engine::Color selectColor{0.3764706f, 0.3764706f, 0.5019608f, 1};
  static constexpr engine::Color kEdgeNone{0.5f, 0.5f, 0.5f, 1};
  static constexpr engine::Color kEdgeFew{1, 0.92156863f, 0.015686275f, 1};
  static constexpr engine::Color kEdgeMany{0, 1, 1, 1};
  static inline Game::Mode gameMode = Game::Mode::Race;

  struct ModeButton {
    engine::SpriteRenderer* plate = nullptr;
    engine::SpriteRenderer* edge = nullptr;
    engine::TextLabel* online = nullptr;
    engine::TextLabel* window = nullptr;
  };
  std::array<ModeButton, 3> modes;  // Race, Battle, TeamBattle
  std::array<engine::SpriteRenderer*, 4> regionPlates{};  // best, Japan, USA, Europe
  std::array<int, 3> playersOnline{};
  engine::SpriteRenderer* runnerPicture = nullptr;
  engine::SpriteRenderer* startPlate = nullptr;
  engine::Object* startArrow = nullptr;
  engine::TextLabel* startLabel = nullptr;
  engine::TextLabel* descLabel = nullptr;
  bool started = false;  // the start-up wait is over

  static constexpr std::array<int, 4> kRegions = {4, 3, 1, 0};
  void SetSelectServer(int region);
  void SetSelectMode(Game::Mode mode);
  // The players of each mode in a room list; an empty list changes nothing.
  void OnRoomList(const std::vector<RoomCount>& rooms);
  static engine::Color EdgeColor(int players);
  bool StartOpen() const;
  void OnClickStart();
  void OnClickRunner();
  void ApplyOutline();
  net::RoomClient* lobby() const { return lobby_.get(); }
  SelectServer();
  ~SelectServer() override;

  void Awake() override;
  void Start() override;
  void Update() override;
  void OnDestroy() override;

 private:
  void ConnectLobby();
  std::unique_ptr<net::RoomClient> lobby_;
  int lobbyRegion_ = -1;
};

class ReviewScene : public MenuScene {
 public:
  static inline bool gotoGameOver = true;  // kept for old scene assets; unused
  void OnClickYes();
  void OnClickNo();
  void Awake() override;
  void Start() override;
};

class AdSceneFull : public MenuScene {
 public:
  static inline AdSceneFull* I = nullptr;
  static constexpr int adMovieBonus = 808;
  static inline int playCounter = 0;
  engine::Object* buttonMovie = nullptr;
  engine::Object* buttonRetry = nullptr;
  engine::TextLabel* labelCoin = nullptr;
  engine::TextLabel* labelMovieCoin = nullptr;
  AdInterstitial* interstitial = nullptr;
  engine::Object* content = nullptr;  // everything of the screen, hidden while an ad panel covers it
  int frames = 0;  // since the scene was loaded

  void OnClickMovie();
  void OnClickRetry();
  void OnClickExit();
  // Ad events (not bound by default).
  void OnAdReceived();
  void OnAdFailed();
  void OnAdClicked();

  void Awake() override;
  void Update() override;
  void OnDestroy() override;

 private:
  void PayAndExit();
};

// Registers every menu scene (and the lottery's), by name, from one table.
void RegisterMenuScenes();
