#pragma once
// The game's own ads, the default ad provider: the banner is a strip with one of the game's own messages,
// the interstitial a full-screen panel the player closes, and the rewarded "video" a panel with a countdown
// that reports Finished only when it has run to its end (Skipped when it is closed before). The messages are
// the text-table keys "HouseAdBanner", "HouseAdFull", "HouseAdVideo". Panels are objects of the running
// scene and go with it; their buttons take touches ahead of the screen's own.
#include <functional>
#include <map>
#include <string>

#include "frame/MenuUi.h"
#include "platform/Ads.h"
#include "platform/engine/World.h"

class HouseAds : public Ads::Provider {
 public:
  static constexpr int kButtonPrio = -50;  // ahead of the screens' buttons, behind the backend overlay
  // Seconds the video panel counts down: setting "ads.video_seconds" (1..120, default 15).
  static int VideoSeconds();

  void Init(const std::string& appId) override { initialized_ = true; }
  int CreateBanner(const std::string& unitId, Ads::BannerPosition position) override;
  void DestroyBanner(int id) override;
  int LoadInterstitial(const std::string& unitId, std::function<void()> onClosed) override;
  bool InterstitialLoaded(int id) override;
  void ShowInterstitial(int id) override;
  void DestroyInterstitial(int id) override;
  bool VideoSupported() override { return true; }
  bool VideoInitialized() override { return videoInitialized_; }
  void InitVideo(const std::string& gameId) override { videoInitialized_ = true; }
  bool VideoReady() override;
  void ShowVideo(std::function<void(Ads::VideoResult)> done) override;

  bool initialized() const { return initialized_; }
  // The one instance, made the provider by Install().
  static HouseAds& Instance();
  static void Install();

 private:
  struct Interstitial {
    std::function<void()> onClosed;
    engine::Handle<engine::Object> panel;
  };
  bool initialized_ = false, videoInitialized_ = false;
  int nextId_ = 1;
  std::map<int, engine::Handle<engine::Object>> banners_;
  std::map<int, Interstitial> interstitials_;
  engine::Handle<engine::Object> video_;
};

// A house-ad panel on screen: a message, a close button and, for the video, a countdown. Public for tests.
class HouseAdPanel : public engine::Component {
 public:
  enum class Kind { Interstitial, Video };
  Kind kind = Kind::Interstitial;
  int framesLeft = 0;  // video: frames until it has run to its end
  std::function<void(bool finished)> onClosed;
  engine::TextLabel* countLabel = nullptr;

  bool finished() const { return kind == Kind::Interstitial || framesLeft <= 0; }
  // The close (skip) button, as the player presses it.
  void Close();
  // The close button's point relative to the screen centre.
  static constexpr engine::Vector2 kCloseAt{0, -52};

  MenuButtons buttons;

  void Update() override;
  void OnDestroy() override;

 private:
  bool closed_ = false;
};
