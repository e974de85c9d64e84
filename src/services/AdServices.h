#pragma once
// The game's side of the two ad services, behind platform/Ads.h: the banner and interstitial service
// (AdInit, AdBanner, AdInterstitial) and the rewarded-video service (VideoAdsManager). The application id,
// unit ids and video game id are settings ("ads.app_id", "ads.banner_unit", "ads.interstitial_unit",
// "ads.video_game_id").
#include <functional>
#include <string>

#include "platform/Ads.h"
#include "platform/engine/Object.h"

class AdInit {
 public:
  static inline bool initialized = false;
  // Initialises the banner/interstitial service once per process.
  static void Init();
};

// One banner on screen while its object lives.
class AdBanner : public engine::Component {
 public:
  Ads::BannerPosition adPosition = Ads::BannerPosition::Bottom;
  int bannerView = 0;
  // A banner at the bottom or the bottom left of the screen, on its own object.
  static AdBanner* CreateB();
  static AdBanner* CreateBL();

  void Start() override;
  void OnDestroy() override;
};

// One interstitial: requested when it starts, requested again each time it is closed.
class AdInterstitial : public engine::Component {
 public:
  int interstitial = 0;
  bool show = false;
  // True once it has been shown (now or before); false while it is not loaded.
  bool Show();

  void Start() override;
  void OnDestroy() override;

 private:
  void Request();
};

class VideoAdsManager {
 public:
  using OnFinished = std::function<void()>;
  static void Init();
  static bool IsReady();
  // Shows a video; onFinished runs only when it ran to its end (the result's name is logged).
  static void Show(OnFinished onFinished);
};
