/*
 * Shows ads built from menu nodes and reports back through callbacks. The provider hands out
 * integer ids for banners and interstitials and keeps engine handles to their objects, while the
 * video has a single handle and no id. Panels come from MakePanel, and HouseAdPanel then runs by
 * itself: Update counts down and polls the buttons, and Close ends the panel and calls onClosed,
 * which the Show methods set to pass the result to the caller. InitVideo has to come before
 * ShowVideo, and LoadInterstitial before ShowInterstitial.
 */
#include "services/HouseAds.h"

#include <algorithm>

#include "platform/Localization.h"
#include "platform/Log.h"
#include "platform/Settings.h"

namespace World = engine::World;
using engine::Object;

namespace {

constexpr int kOrder = 700;  // over the screens, under the backend overlay

// A panel over the whole screen with a message and a close button.
Object* MakePanel(const char* name, const char* messageKey, HouseAdPanel::Kind kind) {
  Object* o = MenuUi::Node(name, nullptr, {0, 0});
  // Sorting orders climb from here: backdrop 700, card 701, texts 702, button 703, button label
  // and countdown 704. The banner uses 690 and 691 and so stays under a panel.
  MenuUi::Box(o, {256, 160}, {0.02f, 0.02f, 0.08f, 0.96f}, kOrder);
  Object* card = MenuUi::Node("Card", o, {0, 12});
  MenuUi::Box(card, {200, 88}, {0.95f, 0.62f, 0.1f, 1}, kOrder + 1);
  MenuUi::KeyLabel(card, "Label Ad", {0, 14}, messageKey, 9, kOrder + 2);
  MenuUi::KeyLabel(card, "Label House", {0, -28}, "HouseAdTag", 6, kOrder + 2);
  auto* panel = o->AddComponent<HouseAdPanel>();
  panel->kind = kind;
  panel->buttons.prio = HouseAds::kButtonPrio;
  // The panel swallows touches around its button, so nothing under it is pressed.
  panel->buttons.Add("Blocker", o, {256, 160}, [] {});
  MenuButtons::Button& close = panel->buttons.Make("Button Close", o, HouseAdPanel::kCloseAt, {72, 16},
                                                   kind == HouseAdPanel::Kind::Video ? "AdSkip" : "AdClose",
                                                   {0.3f, 0.3f, 0.35f, 1}, [panel] { panel->Close(); });
  close.back->sortingOrder = kOrder + 3;
  close.label->sortingOrder = kOrder + 4;
  if (kind == HouseAdPanel::Kind::Video) {
    panel->countLabel = MenuUi::Label(card, "Label Count", {0, -8}, "", 12, kOrder + 4);
    panel->framesLeft = HouseAds::VideoSeconds() * 60;
  }
  return o;
}

}  // namespace

// The lower bound keeps framesLeft at 60 or more. With 0 the countdown in Update would not run and
// the panel would wait for its button.
int HouseAds::VideoSeconds() {
  return int(std::clamp<int64_t>(Settings::GetInt("ads.video_seconds", 15), 1, 120));
}

HouseAds& HouseAds::Instance() {
  static HouseAds ads;
  return ads;
}

void HouseAds::Install() {
  // A provider that is already set stays, so another one has to be set before this call to take
  // precedence.
  if (!Ads::provider()) Ads::SetProvider(&Instance());
}

int HouseAds::CreateBanner(const std::string& unitId, Ads::BannerPosition position) {
  // Positions other than BottomLeft are centred. At x = -64 the 128-wide strip spans -128 to 0,
  // the left half of the 256-wide screen; at y = -74 its 12 units reach down to -80, the bottom
  // edge.
  const bool left = position == Ads::BannerPosition::BottomLeft;
  // The standard banner is 320 × 50 points: a strip at the bottom of the logical screen.
  Object* o = MenuUi::Node("HouseBanner", nullptr, {left ? -64.0f : 0.0f, -74});
  MenuUi::Box(o, {128, 12}, {0.95f, 0.62f, 0.1f, 0.9f}, kOrder - 10);
  MenuUi::KeyLabel(o, "Label Ad", {0, 0}, "HouseAdBanner", 5, kOrder - 9);
  // Banners and interstitials draw from the same counter, so an id names one or the other; 0 is
  // not handed out.
  int id = nextId_++;
  banners_[id] = o;
  return id;
}

void HouseAds::DestroyBanner(int id) {
  auto it = banners_.find(id);
  if (it == banners_.end()) return;
  if (Object* o = it->second.get()) World::Destroy(o);
  banners_.erase(it);
}

int HouseAds::LoadInterstitial(const std::string& unitId, std::function<void()> onClosed) {
  int id = nextId_++;
  interstitials_[id] = {std::move(onClosed), {}};
  return id;
}

// Our own panels need nothing from outside: loaded as soon as asked for.
bool HouseAds::InterstitialLoaded(int id) { return interstitials_.count(id) != 0; }

void HouseAds::ShowInterstitial(int id) {
  auto it = interstitials_.find(id);
  if (it == interstitials_.end()) return;
  Object* o = MakePanel("HouseInterstitial", "HouseAdFull", HouseAdPanel::Kind::Interstitial);
  it->second.panel = o;
  // Looks the entry up again by id, because DestroyInterstitial may have erased it while the panel
  // was up; the close then goes unreported.
  o->GetComponent<HouseAdPanel>()->onClosed = [this, id](bool) {
    auto found = interstitials_.find(id);
    if (found == interstitials_.end()) return;
    // Copied out before the call: the callback may destroy this interstitial, which erases the
    // entry that holds it.
    auto closed = found->second.onClosed;
    if (closed) closed();
  };
}

void HouseAds::DestroyInterstitial(int id) {
  auto it = interstitials_.find(id);
  if (it == interstitials_.end()) return;
  if (Object* o = it->second.panel.get()) World::Destroy(o);
  interstitials_.erase(it);
}

// Nothing here resets video_, so a second video depends on the handle turning false once the old
// panel is gone.
bool HouseAds::VideoReady() { return videoInitialized_ && !video_; }

void HouseAds::ShowVideo(std::function<void(Ads::VideoResult)> done) {
  if (!VideoReady()) {
    // Reported at once, inside the call, so done must be ready to run before ShowVideo returns.
    if (done) done(Ads::VideoResult::Failed);
    return;
  }
  Object* o = MakePanel("HouseVideo", "HouseAdVideo", HouseAdPanel::Kind::Video);
  video_ = o;
  o->GetComponent<HouseAdPanel>()->onClosed = [done](bool finished) {
    if (done) done(finished ? Ads::VideoResult::Finished : Ads::VideoResult::Skipped);
  };
}

void HouseAdPanel::Update() {
  if (closed_) return;
  if (kind == Kind::Video && framesLeft > 0) {
    --framesLeft;
    // Rounds up to whole seconds: 899 frames show 15, 840 show 14, and 1 still shows 1.
    if (countLabel) countLabel->text = std::to_string((framesLeft + 59) / 60);
    if (framesLeft == 0) {
      // Run to its end: the video reports at once and goes.
      Close();
      return;
    }
  }
  buttons.Update();
}

void HouseAdPanel::Close() {
  if (closed_) return;
  // Set before anything else, so a repeated press or a call from within the callback can't report
  // twice.
  closed_ = true;
  World::Destroy(gameObject());
  // Runs from a copy, so the callback stays valid even if onClosed is changed during the call.
  auto cb = onClosed;
  if (cb) cb(finished());
}

void HouseAdPanel::OnDestroy() { buttons.Clear(); }
