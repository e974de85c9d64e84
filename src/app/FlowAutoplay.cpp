/*
 * Steps a state machine from a render hook: on a frame where the current stage's screen is not
 * ready, EveryFrame returns and looks again on the next one. When it is ready, the stage checks
 * the state left by the previous press, may take a picture, and calls Press; once Press has
 * touched its button, Next logs the step, moves stage_ on and restarts the clock. Values that must
 * be compared across stages, such as the coin balance, travel in members. A failed check or a
 * timeout ends in Fail, which stores the error and quits the world.
 */
#include "FlowAutoplay.h"

#include <cstdio>
#include <memory>
#include <optional>

#include "backend/SVUser.h"
#include "frame/MenuUi.h"
#include "frame/SoundManager.h"
#include "match/GoalScene.h"
#include "menus/GotchaScene.h"
#include "menus/Menus.h"
#include "persistence/EJSaveData.h"
#include "platform/TextInput.h"
#include "platform/cloud/Client.h"
#include "platform/engine/World.h"
#include "platform/Log.h"
#include "platform/Screen.h"
#include "platform/Share.h"
#include "progression/SaveData.h"
#include "services/HouseAds.h"

namespace World = engine::World;

namespace {

// Both limits apply to a single stage, not to the whole walk, because Next restarts the clock.
constexpr auto kStageTimeout = std::chrono::seconds(60);
constexpr auto kRaceTimeout = std::chrono::minutes(8);

// The account's record as the backend holds it, read by a client of its own (not the game's copy).
std::optional<cloud::Record> StoredAccount(std::string* error) {
  cloud::Client* game = cloud::Client::Instance();
  if (!game) {
    *error = "no backend client";
    return std::nullopt;
  }
  auto inspector = std::make_unique<cloud::Client>(game->config());
  std::optional<cloud::Result> result;
  // Turns a callback call into a blocking one: it starts the request, drains the client, then
  // reads what the callback stored. A result that tests true carries an error, so an empty string
  // means success and other text is the reason.
  auto wait = [&](auto start) {
    result.reset();
    start([&](const cloud::Result& r) { result = r; });
    inspector->Drain(std::chrono::seconds(20));
    if (!result) return std::string("no answer from the backend");
    return (*result) ? (*result)->code + " " + (*result)->message : std::string();
  };
  const std::string svid = EJSaveData::GetString(SaveKey::svid, "");
  // The password is derived from the saved svid, so this second client can log in to the same
  // account without touching the game's session.
  if (std::string e = wait([&](auto cb) { inspector->LogIn(svid, SVUser::DerivePassword(svid), cb); }); !e.empty()) {
    *error = "login: " + e;
    return std::nullopt;
  }
  auto link = inspector->CurrentUser().GetLink("exUserClass");
  if (!link) {
    *error = "the user has no record";
    return std::nullopt;
  }
  // The link names the record; its fields are there to read after Fetch has succeeded.
  cloud::Record rec = inspector->Reference(*link);
  if (std::string e = wait([&](auto cb) { inspector->Fetch(rec, cb); }); !e.empty()) {
    *error = "fetch: " + e;
    return std::nullopt;
  }
  return rec;
}

bool Scene(const char* name) { return World::ActiveScene() == name; }

}  // namespace

FlowAutoplay::FlowAutoplay(Finger finger, std::filesystem::path shots) : finger_(std::move(finger)), shots_(std::move(shots)) {
  stageStart_ = std::chrono::steady_clock::now();
  std::error_code ec;
  // With the error code overload a folder that cannot be made does not throw; the walk goes on and
  // Shot logs the pictures it cannot write.
  if (!shots_.empty()) std::filesystem::create_directories(shots_, ec);
  // The hook captures this, so the destructor has to remove it before the object goes.
  hook_ = World::AddHook(engine::FramePhase::Render, [this] { EveryFrame(); });
}

FlowAutoplay::~FlowAutoplay() { World::RemoveHook(hook_); }

// A non-empty error_ also stops EveryFrame, so the first failure is the one reported.
void FlowAutoplay::Fail(std::string why) {
  error_ = "step " + std::to_string(stage_) + ": " + why;
  World::Quit();
}

void FlowAutoplay::Next(std::string what) {
  log_.push_back(std::move(what));
  ++stage_;
  stageStart_ = std::chrono::steady_clock::now();
}

// Takes at most one picture per stage, since a stage may run for many frames while Press waits for
// its button. The counter gives the order: the fourth picture, taken with "popup", is named "04-",
// the scene name, then "-popup.png".
void FlowAutoplay::Shot(const std::string& what) {
  if (shots_.empty() || shotStage_ == stage_) return;
  shotStage_ = stage_;
  char prefix[16];
  std::snprintf(prefix, sizeof prefix, "%02d-", ++shotCount_);
  std::filesystem::path file = shots_ / (prefix + World::ActiveScene() + (what.empty() ? "" : "-" + what) + ".png");
  std::string error;
  // This frame has been drawn already: the picture is what the player sees now.
  if (!Screen::SaveScreenshotNow(file, &error)) Log::Error("walk: " + file.string() + ": " + error);
}

// Returns false while the button cannot be touched yet; the stage then stays as it is and tries
// again next frame. The name is kept in waitingFor_ so that a timeout can say what was missing.
bool FlowAutoplay::Press(const std::string& button) {
  MenuButtons* set = MenuButtons::current;
  MenuButtons::Button* b = set ? set->Find(button) : nullptr;
  // The ad panel is asked when the current menu lacks the name, so a menu button wins over a panel
  // button of the same name.
  if (auto* panel = World::FindObjectOfType<HouseAdPanel>(); panel && !b) b = panel->buttons.Find(button);
  // Not there yet, or its touch area not registered yet (a screen registers them in its first frame): wait.
  waitingFor_ = button;
  engine::Object* target = nullptr;
  if (b) {
    if (!b->object || !b->object->activeInHierarchy() || !b->area) return false;
    target = b->object.get();
  } else {
    // A pad of a screen outside the menus (the result screen's next), found by its object's name.
    target = World::Find(button);
    if (!target || !target->activeInHierarchy()) return false;
  }
  waitingFor_.clear();
  finger_(true, MenuUi::ScreenPoint(MenuUi::CameraPoint(target)));

  // The finger is lifted by the next EveryFrame call, which does nothing else, so the following
  // stage first looks at its screen one frame after the lift.
  releasePending_ = true;
  return true;
}

void FlowAutoplay::EveryFrame() {
  // Frames may still be drawn after the outcome is settled; they must not add steps or change it.
  if (done_ || !error_.empty()) return;
  if (releasePending_) {
    finger_(false, {0, 0});
    releasePending_ = false;
    return;
  }
  // A race runs its matching time, countdown and the run itself: minutes, not seconds.
  const auto limit = raced_ ? kRaceTimeout : kStageTimeout;
  if (std::chrono::steady_clock::now() - stageStart_ > limit) {
    Fail("timed out on " + World::ActiveScene() + (waitingFor_.empty() ? "" : " waiting for \"" + waitingFor_ + "\""));
    return;
  }
  std::string error;
  switch (stage_) {
    case 0:  // the title, once the backend start-up has finished
      if (!Scene(Scenes::kTitle) || !TitleScene::I || !TitleScene::I->MenuShowing()) return;
      // Later checks count from an empty record: gotchaC must be 1 after the roll and finish must
      // be 1 after the race.
      if (EJSaveData::ContainsKey(SaveKey::name)) return Fail("the walk needs a fresh save (one without a name)");
      Shot("");
      if (Press("Button Race")) Next("title: menu shown after the start-up chain; Race pressed");
      return;
    case 1:  // name entry: clear the field, type, confirm
      if (!Scene(Scenes::kNameEntry) || !NameEntry::I) return;
      // Sends as many backspaces as the field's size before typing, so text already in the field
      // does not end up in front of the name.
      for (size_t i = 0; i < NameEntry::I->input.size(); ++i) TextInput::AddBackspace();
      TextInput::AddText(kName);
      Next("name entry: typed \"" + std::string(kName) + "\"");
      return;
    case 2:
      // Waits until the field holds exactly the typed name, so OK is not pressed on a half-entered
      // one.
      if (!NameEntry::I || NameEntry::I->input != kName) return;
      Shot("");
      if (Press("Button OK")) Next("name entry: OK pressed");
      return;
    case 3: {  // the shop, after the account saved the name
      if (!Scene(Scenes::kShop) || !SelectShop::I) return;
      if (EJSaveData::GetString(SaveKey::name, "") != kName) return Fail("the save has no name \"" + std::string(kName) + "\"");
      auto rec = StoredAccount(&error);
      if (!rec) return Fail("backend: " + error);
      if (rec->GetText("displayName").value_or("") != kName) return Fail("the backend's displayName is not the name typed");
      // Baseline for the lottery: stage 4 checks that it covers the price, and stage 6 that
      // exactly the price is gone.
      coinsBefore_ = SaveData::GetCoin();
      Shot("");
      if (Press("Button Lottery")) Next("shop: name saved and on the backend record; lottery pressed");
      return;
    }
    case 4:
      if (!Scene(Scenes::kGotcha) || !GotchaScene::instance || !GotchaScene::instance->popup->activeSelf()) return;
      // Counts frames with the popup open: the first 89 return here and the 90th goes on, about
      // 1.5 seconds at 60 frames a second.
      if (++waitFrames_ < 90) return;  // the silhouettes bounce a while
      // Checked before pressing, so a balance that is too small fails with its reason instead of
      // timing out in a later stage.
      if (coinsBefore_ < GotchaScene::gotchaCoinPrice) return Fail("not enough coins for a regular roll");
      Shot("popup");
      if (Press("Button Regular")) Next("lottery: regular roll pressed with " + std::to_string(coinsBefore_) + " coins");
      return;
    case 5:
      // This stage presses nothing; it waits for step 160 of the Chosen phase to take its picture
      // and then moves on by itself.
      if (!GotchaScene::instance || GotchaScene::instance->phase != GotchaScene::Phase::Chosen || GotchaScene::instance->step < 160) return;
      Shot("chosen");
      Next("lottery: the chosen runner grows while the background glows");
      return;
    case 6: {
      GotchaScene* g = GotchaScene::instance;
      if (!g || g->phase != GotchaScene::Phase::Done) return;
      if (SaveData::GetCoin() != coinsBefore_ - GotchaScene::gotchaCoinPrice) return Fail("the roll did not cost 3000 coins");
      if (EJSaveData::GetInt(SaveKey::gotchaC, 0) != 1) return Fail("GotchaC is not 1 after the first roll");
      // The win must show in two places: level 1 in the save and the runner held by the lottery
      // scene.
      if (EJSaveData::GetInt("RunnerWizard", 0) != 1 || g->runner != int(RunnerType::Wizard))
        return Fail("the first regular roll did not give Wizard at level 1");
      auto rec = StoredAccount(&error);
      if (!rec) return Fail("backend: " + error);
      // Compares the whole JSON text, so a local change made after the upload would fail here too.
      if (rec->GetText("saveData").value_or("") != EJSaveData::GetJson()) return Fail("the uploaded save is not the local one");
      Shot("result");
      if (Press("Button Odds")) Next("lottery: Wizard won, 3000 coins paid, the save uploaded; odds pressed");
      return;
    }
    case 7:
      if (!Scene(Scenes::kGotchaOdds) || !MenuButtons::current) return;
      Shot("");
      if (Press("Button Exit")) Next("odds screen shown; exit pressed");
      return;
    case 8:
      if (!Scene(Scenes::kGotcha) || !GotchaScene::instance) return;
      if (Press("Button Back")) Next("lottery again; back pressed");
      return;
    case 9:
      if (!Scene(Scenes::kShop) || !SelectShop::I) return;
      if (Press("Button Runner0")) Next("shop: Guyle pressed");
      return;
    case 10:
      if (!Scene(Scenes::kServer) || !SelectServer::I || !SelectServer::I->started) return;
      // Checks the effect of the previous stage's press, once the server screen has started.
      if (Game::runnerType != RunnerType::Guyle) return Fail("the shop did not choose Guyle");
      if (Press("Button MenuRace")) Next("server selection: Race chosen");
      return;
    case 11:
      if (!SelectServer::I || !SelectServer::I->StartOpen()) return;
      Shot("");
      if (World::HasScene(Scenes::kPlay)) {
        if (Press("Button Start")) {
          Next("server selection: start pressed");
          // Selects the race branch of stage 12 and the eight-minute limit; set after the press
          // succeeded, so a waiting button keeps the short limit.
          raced_ = true;
        }
        return;
      }
      // No race scene in this build: on to the ad screen as the result screen would go.
      if (SoundManager::I) SoundManager::I->MusicPlay(SoundManager::Music::GameOver, false, 0.7f);
      World::LoadScene(Scenes::kAds);
      Next("server selection: Race open; this build has no race scene, so the race and result are skipped");
      return;
    case 12:  // the race: the bot holds the pads until the result screen shows its next button
      if (raced_) {
        if (!Scene(Scenes::kGoal) || !GoalScene::I) {
          // botOn_ makes the bot attach once, on the first frame seen in the race scene, and not
          // again on each later frame.
          if (Scene(Scenes::kPlay) && !botOn_) {
            bot_.Attach();
            botOn_ = true;
          }
          return;
        }
        if (GoalScene::I->step < 3 || !GoalScene::I->nextShowing()) return;  // next shows three seconds in
        bot_.Detach();
        botOn_ = false;
        if (EJSaveData::GetInt(SaveKey::finish, 0) != 1)
          return Fail("the race was not booked in the progress record (finish " + std::to_string(EJSaveData::GetInt(SaveKey::finish, 0)) + ", place " + std::to_string(Game::resultRank) + ")");
        if (!GoalScene::I->shareShowing()) return;
        Shot("");
        // Taken again just before the press, so coins booked up to now are not mistaken for the
        // sharing bonus.
        coinsBefore_ = SaveData::GetCoin();
        if (!Press("ButtonShare")) return;
        Next("race: finished in place " + std::to_string(Game::resultRank) + "; the result booked; share pressed");
        // Puts the 60-second limit back; racedDone_ then lets stage 13 check the share.
        raced_ = false;
        racedDone_ = true;
        return;
      }
      // Skips without Next, so there is no log line and the stage clock keeps running.
      ++stage_;  // no race in this build: the server selection went on to the ad screen
      return;
    case 13:  // the share paid its bonus once and put the text on the clipboard
      if (!racedDone_) {
        ++stage_;
        return;
      }
      if (!GoalScene::I) return Fail("the result screen went away");
      // This check fails at once instead of waiting, so the bonus must be booked by the first look
      // after the finger lifts.
      if (SaveData::GetCoin() != coinsBefore_ + GoalScene::shareCoin) return Fail("sharing did not pay 700 coins");
      if (Share::Clipboard() != GoalScene::CommentString()) return Fail("the shared text is not on the clipboard");
      if (Press("ButtonNext")) Next("result: sharing paid 700 coins and copied the text; next pressed");
      return;
    case 14:
      if (!Scene(Scenes::kAds) || !AdSceneFull::I) return;
      if (!World::FindObjectOfType<HouseAdPanel>()) return;
      Shot("interstitial");
      if (Press("Button Close")) Next("ad screen: the house interstitial shown; closed");
      return;
    case 15:
      // The retry button showing with no panel left means that the interstitial has really closed.
      if (!AdSceneFull::I || !AdSceneFull::I->buttonRetry->activeSelf() || World::FindObjectOfType<HouseAdPanel>()) return;
      Shot("");
      coinsBefore_ = SaveData::GetCoin();
      if (Press("Button Movie")) Next("ad screen: video pressed");
      return;
    case 16: {
      auto* video = World::FindObjectOfType<HouseAdPanel>();
      // Lets at least 30 frames of the video play first: with a 15-second video, framesLeft starts
      // from 900 and must fall to 870.
      if (!video || video->kind != HouseAdPanel::Kind::Video || video->framesLeft > HouseAds::VideoSeconds() * 60 - 30) return;
      Shot("video");
      if (Press("Button Close")) Next("ad screen: the video skipped");
      return;
    }
    case 17:
      if (!AdSceneFull::I || World::FindObjectOfType<HouseAdPanel>()) return;
      // The balance is compared with the one read before the video, so closing it early must leave
      // the coins unchanged.
      if (SaveData::GetCoin() != coinsBefore_) return Fail("a skipped video paid coins");
      if (Press("Button Retry")) Next("ad screen: nothing paid for the skipped video; retry pressed");
      return;
    case 18:
      if (!Scene(Scenes::kShop) || !SelectShop::I) return;
      Shot("after");
      if (Press("Button Back")) Next("shop: back pressed");
      return;
    case 19:
      if (!Scene(Scenes::kTitle) || !TitleScene::I || !TitleScene::I->MenuShowing()) return;
      if (Press("Button Settings")) Next("title again; settings pressed");
      return;
    case 20:
      if (!TitleScene::I || !TitleScene::I->settingsPanel->activeSelf()) return;
      Shot("settings");
      if (Press("Button Close")) Next("settings shown; closed");
      return;
    case 21:
      // Waits for the panel to close, so the walk does not count as done while the settings are
      // still open.
      if (!TitleScene::I || TitleScene::I->settingsPanel->activeSelf()) return;
      Next("title");
      done_ = true;
      World::Quit();
      return;
    default: return;
  }
}

std::string FlowAutoplay::Report() const {
  std::string out;
  for (const auto& line : log_) out += "  " + line + "\n";
  // A walk with the race logs 22 lines, one per stage; without the race scene stages 12 and 13 log
  // nothing, which leaves 20.
  if (ok()) return out + "Flow walked: " + std::to_string(log_.size()) + " steps" + (racedDone_ ? "" : " (no race scene)");
  if (!error_.empty()) return out + "Flow not walked: " + error_;
  // Reached when the world stopped with neither a finish nor an error, for example when a frame
  // limit ran out.
  return out + "Flow not walked: stopped at step " + std::to_string(stage_) + " on " + World::ActiveScene();
}
