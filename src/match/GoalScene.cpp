/*
 * Shows the outcome of a match, adds its bonus and leads on to the next scene. Awake builds every
 * label and button, Start hides most of them, works out place and bonus from the Game globals and
 * has the match saved. Update then reveals the parts by a step counter, 0 to 3, driven by the time
 * since Start, and takes input once step 3 is reached. Touch presses and the arrow-key focus end
 * in the same click handlers. The coin display runs on its own copy of the total, so the save
 * never waits for the count-up.
 */
#include "match/GoalScene.h"

#include <cstdio>
#include <filesystem>
#include <vector>
#include <optional>

#include "AssetNames.h"
#include "frame/Game.h"
#include "frame/SoundManager.h"
#include "frame/MenuUi.h"
#include "frame/UISpriteButton.h"
#include "match/PlaySceneUI.h"
#include "match/Replay.h"
#include "persistence/EJSaveData.h"
#include "platform/Input.h"
#include "platform/Localization.h"
#include "platform/Log.h"
#include "platform/engine/SpriteAtlas.h"
#include "platform/engine/Camera.h"
#include "platform/engine/SpriteRenderer.h"
#include "platform/engine/TextLabel.h"
#include "platform/engine/Time.h"
#include "platform/engine/World.h"
#include "progression/SaveData.h"
#include "services/SocialManager.h"

namespace World = engine::World;
using engine::Object;
using engine::TextLabel;

// Indexed by Game::resultRank, like rankingBonusCoins. Entry 0 is a filler: Start turns any rank
// outside 1 to 7 into 7, which reads FINISH.
const std::array<const char*, 8> GoalScene::rankText = {"",           "1ST PLACE!", "2ND PLACE!", "3RD PLACE!",
                                                        "4TH PLACE!", "5TH PLACE!", "6TH PLACE!", "FINISH"};

namespace {

// Hangs the object on the main camera, so x and y are offsets from the middle of the picture.
// Without a main camera they are plain world coordinates.
Object* UiObject(std::string name, float x, float y) {
  Object* o = World::Create(std::move(name));
  if (engine::Camera* cam = engine::Camera::main()) o->transform.SetParent(cam->transform(), false);
  o->transform.SetLocalPosition({x, y, 1});
  return o;
}

TextLabel* AddLabel(Object* o, std::string text, float size) {
  auto* label = o->AddComponent<TextLabel>();
  label->text = std::move(text);
  label->fontSize = size;
  label->sortingOrder = 200;
  label->outlineColor = {0, 0, 0, 1};
  return label;
}

// Switches the label's whole object, so anything parented to it goes with it.
void Show(TextLabel* l, bool show) {
  if (l) l->gameObject()->SetActive(show);
}

}  // namespace

std::string GoalScene::GetTimeString(int frame) {
  // Widened to 64 bits before the multiplication: 5432 frames already make 54,320,000,000, beyond
  // a 32-bit int. Both divisions round down, giving 905,333,333 ticks and then 90,533 ms.
  const int64_t ticks = int64_t(frame) * 10000000 / 60;
  const int64_t ms = ticks / 10000;
  char buf[48];
  std::snprintf(buf, sizeof buf, "%lld'%lld.%lld", (long long)(ms / 60000), (long long)(ms / 1000 % 60),
                (long long)(ms % 1000));
  return buf;
}

// Only builds: texts that depend on the match stay empty until Start. The touch areas kept here
// are taken out again in OnDestroy.
void GoalScene::Awake() {
  I = this;
  labelHeader = AddLabel(UiObject("LabelHeader", 0, 52), "", 18);
  labelHeader->color = {1, 0.9f, 0.3f, 1};
  labels[0] = AddLabel(UiObject("Label0", 0, 22), "", 10);
  labels[1] = AddLabel(UiObject("Label1", 0, 6), "", 10);
  Object* coin = UiObject("CoinIcon", -24, -18);
  auto* sr = coin->AddComponent<engine::SpriteRenderer>();
  sr->sprite = std::string(asset_names::sprite::ItemCoin);
  sr->sortingOrder = 200;
  labelCoin = AddLabel(UiObject("LabelCoin", 8, -18), "", 12);
  next_ = UiObject("ButtonNext", 0, -52);
  auto* nsr = next_->AddComponent<engine::SpriteRenderer>();
  nsr->sprite = std::string(asset_names::sprite::ArrowGold);
  nsr->sortingOrder = 200;
  auto* b = next_->AddComponent<UISpriteButton>();
  b->sr = nsr;
  b->wide = kNextSize.x;
  b->high = kNextSize.y;
  nextArea_ = b->area();
  // Return works as NEXT for as long as no button has the focus; Navigate switches this off and
  // on.
  if (nextArea_) nextArea_->keyCode = int(Input::Key::Return);
  Object* nl = World::Create("LabelNext");
  nl->transform.SetParent(&next_->transform, false);
  nl->transform.SetLocalPosition({0, -14, 0});
  labelNext = AddLabel(nl, "NEXT", 8);

  share_ = UiObject("ButtonShare", -84, -52);
  engine::SpriteRenderer* box = MenuUi::Box(share_, kShareSize, {0.25f, 0.25f, 0.35f, 1}, 199);
  auto* sb = share_->AddComponent<UISpriteButton>();
  sb->sr = box;
  sb->wide = kShareSize.x;
  sb->high = kShareSize.y;
  shareArea_ = sb->area();
  labelShare = AddLabel(UiObject("LabelShare", 0, 0), "", 6);
  // UiObject hung the label on the camera; moving it under the button makes it show and hide with
  // the button. The local position is then set to the button's centre.
  labelShare->gameObject()->transform.SetParent(&share_->transform, false);
  labelShare->gameObject()->transform.SetLocalPosition({0, 0, 0});
  // "watch again": the device's own recording of the match, over its screenshot.
  watch_ = UiObject("ButtonWatchAgain", 84, -6);
  engine::SpriteRenderer* watchBox = MenuUi::Box(watch_, kWatchSize, {0.25f, 0.25f, 0.35f, 1}, 199);
  auto* wb = watch_->AddComponent<UISpriteButton>();
  wb->sr = watchBox;
  wb->wide = kWatchSize.x;
  wb->high = kWatchSize.y;
  watchArea_ = wb->area();
  TextLabel* watchLabel = AddLabel(UiObject("LabelWatchAgain", 0, 0), "WATCH AGAIN", 6);
  watchLabel->gameObject()->transform.SetParent(&watch_->transform, false);
  watchLabel->gameObject()->transform.SetLocalPosition({0, 0, 0});
  Object* shot = UiObject("ScreenShot", 84, -40);
  texScreenShot = shot->AddComponent<engine::SpriteRenderer>();
  // Boxes and picture sit at 199, texts at 200, and the focus frame of Navigate below both at 197
  // and 198.
  texScreenShot->sortingOrder = 199;
  labelNotice = AddLabel(UiObject("LabelNotice", 0, -72), "", 5);
}

// The order at the end matters: the display values are taken before the bonus goes into
// Game::coin, and the bonus is in before the save. onShown comes last, so its listener finds the
// match booked.
void GoalScene::Start() {
  SoundManager::Create();
  Show(labels[0], false);
  Show(labels[1], false);
  next_->SetActive(false);
  share_->SetActive(false);
  watch_->SetActive(false);
  texScreenShot->gameObject()->SetActive(false);
  labelNotice->gameObject()->SetActive(false);
  labelShare->text = shared ? "SHARE" : "SHARE\n+" + std::to_string(shareCoin) + "C";
  // A missing or odd rank counts as 7, which keeps the table lookups below in range.
  if (Game::resultRank <= 0 || Game::resultRank > 7) Game::resultRank = 7;
  const int rank = Game::resultRank;
  switch (Game::mode) {
    case Game::Mode::Tutorial:
      labelHeader->text = rankText[size_t(rank)];
      labels[0]->text = "CLEAR TIME " + GetTimeString(Game::goalFrame);
      bonusCoins = tutorialBonusCoin;
      break;
    case Game::Mode::Race:
      labelHeader->text = rankText[size_t(rank)];
      labels[0]->text = "CLEAR TIME " + GetTimeString(Game::goalFrame);
      bonusCoins = rankingBonusCoins[size_t(rank)];
      break;
    case Game::Mode::Battle:
      labelHeader->text = rankText[size_t(rank)];
      labels[0]->text = "COLLECT " + std::to_string(Game::coin) + " COINS";
      bonusCoins = 100;
      break;
    case Game::Mode::TeamBattle: {
      // Game::coin itself is cut to a quarter, rounded down, so display and save both go on from
      // the smaller number: 103 coins become 25.
      Game::coin = int(float(Game::coin) * 0.25f);
      labels[0]->text = "COLLECT/4 " + std::to_string(Game::coin) + " COINS";
      static constexpr const char* kTeam[] = {"VICTORY", "DEFEAT", "DRAW"};
      static constexpr int kTeamBonus[] = {256, 200, 200};
      // Here the rank is a team outcome: 1 victory, 2 defeat, 3 draw. Anything else leaves the
      // header empty and the bonus at 0.
      if (rank >= 1 && rank <= 3) {
        labelHeader->text = kTeam[rank - 1];
        bonusCoins = kTeamBonus[rank - 1];
      } else {
        Log::Error("GoalScene: team battle rank " + std::to_string(rank));
      }
      break;
    }
  }
  // A match watched again pays nothing: the screen says so rather than count a bonus up.
  watched_ = replay::resultWatched;
  // Cleared as soon as it is read, so that the next real match pays its bonus again.
  replay::resultWatched = false;
  if (watched_) bonusCoins = 0;
  labels[1]->text = watched_ ? "REPLAY: NO BONUS" : "BONUS " + std::to_string(bonusCoins) + " COINS";
  labelCoin->text = std::to_string(Game::coin);
  coinViewF = float(Game::coin);
  coinViewI = Game::coin;
  lastShown_ = coinViewI;
  Game::coin += bonusCoins;
  Game::stage = -1;
  SaveData::SaveOnGameFinished();
  startTime_ = engine::Time::time();
  step = 0;
  Log::Write("GoalScene: " + labelHeader->text + " " + labels[0]->text + " " + labels[1]->text);
  if (onShown) onShown(*this);
}

// The steps are separate ifs, not a chain: after a long stall one call can run through several of
// them, still in order.
void GoalScene::Update() {
  const double t = engine::Time::time() - startTime_;
  if (step == 0 && t > 1) {
    Show(labels[0], true);
    step = 1;
  }
  if (step == 1 && t > 2) {
    Show(labels[1], true);
    // Only the target moves here; Game::coin has held the bonus since Start.
    coinViewI += bonusCoins;
    step = 2;
  }
  if (step == 2 && t > 3) {
    step = 3;
    ShowScreenShot();
    share_->SetActive(true);
    next_->SetActive(true);
    std::error_code ec;
    // The error_code overload of exists reports a failure as false rather than throwing, so an
    // unreadable path merely leaves the button hidden.
    watch_->SetActive(Game::mode != Game::Mode::Tutorial && !replay::lastRecording.empty() &&
                      std::filesystem::exists(replay::lastRecording, ec));
  }
  if (noticeFrames_ > 0 && --noticeFrames_ == 0) labelNotice->gameObject()->SetActive(false);
  // Closes an eighth of the gap per call. The extra half makes the truncation below settle on the
  // target: heading for 200.5 shows 200, while heading for 200 from below could stay at 199.
  coinViewF += (float(coinViewI) + 0.5f - coinViewF) * 0.125f;
  const int shown = int(coinViewF);
  labelCoin->text = std::to_string(shown);
  // One sound per change of the number shown, however many coins that change spans.
  if (shown != lastShown_) {
    lastShown_ = shown;
    if (SoundManager* s = SoundManager::I) s->SoundPlay(0, 0.9f);
  }
  // A key press that was handled ends the frame here, so it cannot press a touch button as well.
  if (step == 3 && Navigate()) return;
  if (step == 3 && nextArea_ && nextArea_->Press()) OnClickNext();
  if (step == 3 && shareArea_ && shareArea_->Press()) OnClickShare();
  if (step == 3 && watchAreaPressed()) OnClickWatchAgain();
}

// Needs step 3: NEXT is showing by then, so the list is not empty and its entry 0 is NEXT. The
// list is rebuilt on each call, and a focused button that is no longer showing loses the focus.
bool GoalScene::Navigate() {
  struct Shown {
    engine::Object* object;
    engine::Vector2 size, centre;  // of the focus frame
    void (GoalScene::*press)();
  };
  std::vector<Shown> shown;
  // NEXT's frame goes round its arrow and label, not its (larger) touch area.
  if (nextShowing()) shown.push_back({next_, {40, 30}, {0, -6}, &GoalScene::OnClickNext});
  if (shareShowing()) shown.push_back({share_, kShareSize, {0, 0}, &GoalScene::OnClickShare});
  if (watchAgainShowing()) shown.push_back({watch_, kWatchSize, {0, 0}, &GoalScene::OnClickWatchAgain});
  int now = -1;
  for (size_t i = 0; i < shown.size(); ++i)
    if (shown[i].object == focus_) now = int(i);
  if (const std::optional<engine::Vector2> way = MenuUi::ArrowPressed()) {
    if (now < 0) {
      now = 0;  // the first arrow shows the focus on NEXT
    } else {
      std::vector<engine::Vector2> points;
      for (const Shown& s : shown) points.push_back(MenuUi::CameraPoint(s.object));
      const int to = MenuUi::NearestThatWay(points[size_t(now)], points, *way);
      // A negative index means no button lies that way; the focus stays put.
      if (to >= 0) now = to;
    }
  }
  engine::Object* focus = now >= 0 ? shown[size_t(now)].object : nullptr;
  // The marker is rebuilt only when the focus changes, not each frame.
  if (focus != focus_) {
    if (focusMarker_) World::Destroy(focusMarker_);
    focusMarker_ = nullptr;
    focus_ = focus;
    if (focus) {
      // A light frame around the button: a box behind it and, for the arrow that has none, a dark one inside.
      const engine::Vector2 size = shown[size_t(now)].size;
      focusMarker_ = MenuUi::Node("Focus", focus, shown[size_t(now)].centre);
      MenuUi::Box(focusMarker_, size + engine::Vector2{4, 4}, {1, 0.85f, 0.3f, 1}, 197);
      MenuUi::Box(focusMarker_, size, {0, 0, 0, 1}, 198);
    }
    // Return presses the focused button, no longer NEXT whatever has the focus.
    if (nextArea_) nextArea_->keyCode = focus_ ? -1 : int(Input::Key::Return);
  }
  if (now >= 0 && Input::GetKeyDown(Input::Key::Return)) {
    (this->*shown[size_t(now)].press)();
    return true;
  }
  return false;
}

bool GoalScene::watchAreaPressed() const { return watchAgainShowing() && watchArea_ && watchArea_->Press(); }

bool GoalScene::watchAgainShowing() const { return watch_ && watch_->activeSelf(); }

// On failure the reason shows in the notice line and the screen stays usable. On success the
// recording is handed over to the playback, which names the scene to load.
void GoalScene::OnClickWatchAgain() {
  replay::Loaded loaded = replay::LoadFile(replay::lastRecording);
  if (!loaded.recording) {
    Log::Warning("GoalScene: " + loaded.error);
    labelNotice->text = MenuUi::Wrap("This replay cannot be played: " + loaded.error, 240, 5);
    labelNotice->gameObject()->SetActive(true);
    // Update counts this down once per call and hides the notice at 0; another notice starts the
    // count afresh.
    noticeFrames_ = 300;
    return;
  }
  Log::Write("GoalScene: watch again " + replay::lastRecording.string());
  World::LoadScene(replay::StartPlayback(std::move(loaded.recording)));
}

bool GoalScene::shareShowing() const { return share_ && share_->activeSelf(); }

std::string GoalScene::CommentString() {
  // Rank 1 is also a team victory, so that gets "Yeah" too.
  return Localization::Get(Game::resultRank == 1 ? "Yeah" : "TryIt") + "\n" +
         Localization::Get("RunnerName" + std::to_string(int(Game::runnerType))) + "\n" + Localization::Get("StoreURL") +
         "\n" + Localization::Get("Hash") + "\n";
}

void GoalScene::OnClickShare() {
  SocialManager::Shared s = SocialManager::Share(CommentString());
  ShareBonus();
  labelNotice->text = MenuUi::Wrap(s.notice, 240, 5);
  labelNotice->gameObject()->SetActive(true);
  noticeFrames_ = 300;
}

// Pays once: the static flag outlives this scene. The coins go straight to the save because Start
// has already booked the match, and raising coinViewI lets the display count up to them.
void GoalScene::ShareBonus() {
  if (shared) return;
  shared = true;
  SaveData::AddCoinSave(shareCoin);
  labelCoin->text = std::to_string(coinViewI + shareCoin);
  coinViewI += shareCoin;
  labelShare->text = "SHARE";
}

// The screenshot of the match (or none), as a picture beside the result.
void GoalScene::ShowScreenShot() {
  std::optional<engine::Image> img = SocialManager::Texture();
  if (!img) return;
  static int serial = 0;
  // A fresh sheet name for each picture, so a later match's screenshot never shares a name with an
  // earlier one.
  const std::string sheet = "GoalScreenShot" + std::to_string(++serial);
  engine::Atlas::AddSheetImage(sheet, *img);
  engine::Atlas::AddFrame({sheet, sheet, 0, 0, img->width, img->height});
  texScreenShot->sprite = sheet;
  // Scales any picture to 72 units wide and keeps its proportions: 256 x 160 pixels get the factor
  // 0.28125 and end up 45 high.
  const float scale = 72.0f / float(img->width);
  texScreenShot->transform()->SetLocalScale({scale, scale, 1});
  texScreenShot->gameObject()->SetActive(true);
}

bool GoalScene::nextShowing() const { return next_ && next_->activeSelf(); }

// Leaving the training switches the mode to Race before the next scene loads. After a match the
// first scene that exists is taken: review, then the full-screen ad, then the entry scene.
void GoalScene::OnClickNext() {
  Log::Write("GoalScene: next");
  if (Game::mode == Game::Mode::Tutorial) {
    Game::mode = Game::Mode::Race;
    World::LoadScene(World::HasScene("SelectShop") ? "SelectShop" : PlaySceneUI::EntryScene());
    return;
  }
  // Asked after a first place, while the review flag is still 0 and the saved count for place 1 is
  // at least 4.
  const bool review = Game::resultRank == 1 && EJSaveData::GetInt(SaveKey::review, 0) == 0 &&
                      EJSaveData::GetInt(std::string(SaveKey::placePrefix) + "1", 0) > 3;
  if (review && World::HasScene("ReviewScene")) {
    World::LoadScene("ReviewScene");
  } else if (World::HasScene("AdSceneFull")) {
    World::LoadScene("AdSceneFull");
    if (SoundManager* s = SoundManager::I) s->MusicPlay(SoundManager::Music::GameOver, false, 0.7f);
  } else {
    World::LoadScene(PlaySceneUI::EntryScene());
  }
}

void GoalScene::OnDestroy() {
  if (I == this) I = nullptr;
  // UITouch may already be gone when the scenes are torn down, hence the test of This.
  if (nextArea_ && UITouch::This) UITouch::This->RemoveTouchArea(nextArea_.get());
  if (shareArea_ && UITouch::This) UITouch::This->RemoveTouchArea(shareArea_.get());
  if (watchArea_ && UITouch::This) UITouch::This->RemoveTouchArea(watchArea_.get());
}
