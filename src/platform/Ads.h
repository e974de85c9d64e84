#pragma once
// Advertisements as the game reaches them: a banner and full-screen ("interstitial") ad service, and a
// rewarded-video service whose result says whether the video ran to its end. The game's own house ads
// (services/HouseAds) are the default provider; a build may plug an ad network in behind the same calls.
#include <functional>
#include <string>
#include <string_view>

namespace Ads {

enum class VideoResult { Failed, Skipped, Finished };
const char* VideoResultName(VideoResult r);

enum class BannerPosition { Bottom, BottomLeft };

class Provider {
 public:
  virtual ~Provider() = default;
  // Banner and interstitial service.
  virtual void Init(const std::string& appId) = 0;
  // A standard-size banner; returns an id for DestroyBanner.
  virtual int CreateBanner(const std::string& unitId, BannerPosition position) = 0;
  virtual void DestroyBanner(int id) = 0;
  // An interstitial: load, ask, show (onClosed runs when the player closes it), destroy.
  virtual int LoadInterstitial(const std::string& unitId, std::function<void()> onClosed) = 0;
  virtual bool InterstitialLoaded(int id) = 0;
  virtual void ShowInterstitial(int id) = 0;
  virtual void DestroyInterstitial(int id) = 0;
  // Rewarded video service.
  virtual bool VideoSupported() = 0;
  virtual bool VideoInitialized() = 0;
  virtual void InitVideo(const std::string& gameId) = 0;
  virtual bool VideoReady() = 0;
  virtual void ShowVideo(std::function<void(VideoResult)> done) = 0;
};

// The provider in force (the house ads unless another was set). Never null once one is set.
Provider* provider();
void SetProvider(Provider* provider);

}  // namespace Ads
