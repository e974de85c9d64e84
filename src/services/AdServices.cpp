/*
 * Runs banners, interstitials and rewarded videos through whichever provider Ads::provider()
 * returns. Banner and interstitial components initialise the service in Start, keep a numeric
 * handle where 0 means none, and give it back in OnDestroy. Videos have their own initialisation
 * and no component.
 */
#include "services/AdServices.h"

#include "platform/Log.h"
#include "platform/Settings.h"
#include "platform/engine/World.h"
#include "services/HouseAds.h"

namespace World = engine::World;

namespace {

// Installing on every access means no caller depends on an earlier setup step.
Ads::Provider* Provider() {
  HouseAds::Install();
  return Ads::provider();
}

std::string Setting(const char* key) { return Settings::GetString(key, "house"); }

}  // namespace

void AdInit::Init() {
  if (initialized) return;
  initialized = true;
  Provider()->Init(Setting("ads.app_id"));
}

AdBanner* AdBanner::CreateB() {
  engine::Object* o = World::Create("AdBanner");
  return o->AddComponent<AdBanner>();
}

AdBanner* AdBanner::CreateBL() {
  AdBanner* b = CreateB();
  // Start reads adPosition when it creates the banner, so it has to be set before Start runs.
  b->adPosition = Ads::BannerPosition::BottomLeft;
  return b;
}

void AdBanner::Start() {
  AdInit::Init();
  bannerView = Provider()->CreateBanner(Setting("ads.banner_unit"), adPosition);
}

void AdBanner::OnDestroy() {
  if (bannerView) Provider()->DestroyBanner(bannerView);
  bannerView = 0;
}

void AdInterstitial::Start() {
  AdInit::Init();
  Request();
}

void AdInterstitial::Request() {
  // The closing callback may run after this component is gone, so it holds a handle and does
  // nothing if that is empty.
  engine::Handle<AdInterstitial> self(this);
  interstitial = Provider()->LoadInterstitial(Setting("ads.interstitial_unit"), [self] {
    // Closed: this one is done; the next showing needs a new one.
    if (AdInterstitial* me = self.get()) {
      Provider()->DestroyInterstitial(me->interstitial);
      me->Request();
    }
  });
}

bool AdInterstitial::Show() {
  if (show) return true;
  // Not loaded yet leaves show unset, so the caller can try again later.
  if (!interstitial || !Provider()->InterstitialLoaded(interstitial)) return false;
  Provider()->ShowInterstitial(interstitial);
  show = true;
  return true;
}

void AdInterstitial::OnDestroy() {
  if (interstitial) Provider()->DestroyInterstitial(interstitial);
  interstitial = 0;
}

void VideoAdsManager::Init() {
  Ads::Provider* p = Provider();
  if (p->VideoSupported() && !p->VideoInitialized()) p->InitVideo(Setting("ads.video_game_id"));
}

bool VideoAdsManager::IsReady() { return Provider()->VideoReady(); }

void VideoAdsManager::Show(OnFinished onFinished) {
  Provider()->ShowVideo([onFinished](Ads::VideoResult r) {
    Log::Write(std::string("video ") + Ads::VideoResultName(r));
    // Any other result is only logged, and an empty onFinished is allowed.
    if (r == Ads::VideoResult::Finished && onFinished) onFinished();
  });
}
