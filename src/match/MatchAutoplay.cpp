#include "match/MatchAutoplay.h"

#include <cstdio>

#include "frame/Game.h"
#include "match/GoalScene.h"
#include "match/NetworkManager.h"
#include "match/PlayScene.h"
#include "match/PlaySceneUI.h"
#include "platform/engine/World.h"

namespace World = engine::World;

MatchAutoplay::MatchAutoplay(std::function<void(const std::string&)> print, std::function<double()> wallClock)
    : print_(std::move(print)), wallClock_(std::move(wallClock)) {
  bot_.Attach();
  PlaySceneUI::onCentreText = [this](const std::string& text) {
    if (text.empty()) return;
    char buf[160];
    const double server = NetworkManager::instance ? NetworkManager::instance->ServerTime() : 0;
    std::snprintf(buf, sizeof buf, "show \"%s\" playSec %.3f server %.4f wall %.4f", text.c_str(),
                  double(Game::playSec()), server, wallClock_ ? wallClock_() : 0.0);
    print_(buf);
  };
  GoalScene::onShown = [this](const GoalScene&) {
    reachedResult_ = true;
    place_ = Game::resultRank;
    goalFrame_ = Game::goalFrame;
    World::Quit();
  };
  hook_ = World::AddHook(engine::FramePhase::Render, [this] { EveryFrame(); });
}

MatchAutoplay::~MatchAutoplay() {
  World::RemoveHook(hook_);
  PlaySceneUI::onCentreText = nullptr;
  GoalScene::onShown = nullptr;
  bot_.Detach();
}

void MatchAutoplay::EveryFrame() {
  ++frames_;
  if (reachedResult_ || backAtEntry_) return;
  if (frames_ > frameLimit_) {
    if (error_.empty()) error_ = "no result after " + std::to_string(frameLimit_) + " frames";
    World::Quit();
    return;
  }
  if (NetworkManager* nm = NetworkManager::instance; nm && nm->inRoom()) {
    actor_ = nm->session()->localActor();
    result_ = nm->RoomInt16Array("Result");
  }
  PlaySceneUI* ui = PlaySceneUI::I;
  if (!error_.empty()) {
    // Pressed OK: done once the entry scene is up.
    if (!ui && !PlayScene::I) {
      backAtEntry_ = true;
      print_("back at the entry scene after: " + error_);
      World::Quit();
    }
    return;
  }
  if (ui && ui->errorShowing()) {
    error_ = NetworkManager::instance && !NetworkManager::instance->error().empty()
                 ? NetworkManager::instance->error()
                 : "error panel";
    print_("error panel: " + error_);
    ui->OnClickErrorOK();
  }
}

std::string MatchAutoplay::Report() const {
  if (reachedResult_) {
    std::string result;
    for (int16_t a : result_) result += (result.empty() ? "" : ",") + std::to_string(a);
    return "PlayScene place " + std::to_string(place_) + " time " + GoalScene::GetTimeString(goalFrame_) + " (" +
           std::to_string(goalFrame_) + " frames) actor " + std::to_string(actor_) + " result " + result;
  }
  return "PlayScene no result: " + (error_.empty() ? std::string("stopped") : error_);
}
