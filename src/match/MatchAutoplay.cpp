#include "match/MatchAutoplay.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "frame/CameraUtil.h"
#include "frame/Game.h"
#include "items/Coin.h"
#include "match/GoalScene.h"
#include "match/NetSync.h"
#include "runner/Runner.h"
#include "runner/RunnerOverlays.h"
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
    // The start's "2", not the closing digits of a battle (a team battle's is taken before the "3").
    if (shoot_ && text == "2" && Game::playSec() < 0 && Game::mode != Game::Mode::TeamBattle) shoot_("countdown");
    const bool end = text == "FINISH!" || text == "RED WIN!" || text == "BLUE WIN!" || text == "DRAW";
    if (end && finishFrames_ < 0) finishFrames_ = 0;
  };
  GoalScene::onShown = [this](const GoalScene& g) {
    reachedResult_ = true;
    place_ = Game::resultRank;
    coins_ = matchCoin_;  // the match's own coins, before the screen's bonus (or quartering)
    goalFrame_ = Game::goalFrame;
    if (shoot_)
      resultFrames_ = 0;  // the screen counts up and shows its button first
    else
      World::Quit();
  };
  NetworkManager::onBotDriven = [this](Runner& r) {
    char buf[96];
    std::snprintf(buf, sizeof buf, "bot %d driven here playSec %.3f", r.PID(), double(Game::playSec()));
    print_(buf);
  };
  hook_ = World::AddHook(engine::FramePhase::Render, [this] { EveryFrame(); });
}

MatchAutoplay::~MatchAutoplay() {
  World::RemoveHook(hook_);
  PlaySceneUI::onCentreText = nullptr;
  GoalScene::onShown = nullptr;
  NetworkManager::onBotDriven = nullptr;
  bot_.Detach();
}

void MatchAutoplay::EveryFrame() {
  ++frames_;
  if (reachedResult_ && resultFrames_ >= 0 && ++resultFrames_ == 240) {
    shoot_("result");
    World::Quit();
  }
  if (reachedResult_ || backAtEntry_) return;
  if (shoot_) {
    if (PlayScene::I && Game::world == 0 && NetworkManager::instance && NetworkManager::instance->inRoom() &&
        ++waitFrames_ == 30)
      shoot_("matching");
    if (!shotRace_ && PlayScene::I && Game::playSec() >= 5) {
      shotRace_ = true;
      shoot_("race");
    }
    // A team battle's start: the team's name, both teams in their slots, before the camera moves in.
    if (!shotTeams_ && Game::mode == Game::Mode::TeamBattle && Game::world != 0 && Game::playSec() >= -3.5f &&
        Game::playSec() < -3) {
      shotTeams_ = true;
      shoot_("countdown");
    }
    if (Game::IsBattle() && finishFrames_ < 0) {
      // A battle: the fight under way (from 15 s in until the last ten seconds: the moment with the most
      // coins flying out of hurt runners in view, and in a team battle both teams in it; without any, the
      // moment before the leader marker comes), the leader marker beside its leader (a second after it came,
      // once the leader is in view above the pads, or 20 s later without), the closing digits.
      const float length = Game::limitSec + Game::playSec(), leaderLeft = std::min(30.0f, length / 3);
      if (!shotRace_ && Game::playSec() >= 15) {
        const int flying = BothTeamsInView() ? CoinsFlyingInView() : 0;
        if (flying >= 3 && flying > bestFlying_) {
          bestFlying_ = flying;
          shoot_("battle");
        }
        if (!shotBeforeLeader_ && Game::limitSec <= leaderLeft + 1) {
          shotBeforeLeader_ = true;
          if (bestFlying_ == 0) shoot_("battle");
        }
        if (Game::limitSec <= 10) shotRace_ = true;
      }
      if (!shotLeader_ && !World::FindObjectsOfType<ArrowGold>().empty() && ++leaderFrames_ >= 60 &&
          (LeaderInView() || leaderFrames_ >= 60 * 20)) {
        shotLeader_ = true;
        shoot_("leader");
      }
      if (!shotClosing_ && Game::limitSec > 0 && Game::limitSec < 4.5f) {
        shotClosing_ = true;
        shoot_("closing");
      }
    }
    // A battle's runners are still flying up to the podium at first.
    if (finishFrames_ >= 0 && ++finishFrames_ == (Game::IsBattle() ? 90 : 30)) shoot_("finish");
    // Early enough that the others (who leave at their own result screens) still stand there.
    if (Game::IsBattle() && finishFrames_ == 150) shoot_("podium");
  }
  if (frames_ > frameLimit_) {
    if (error_.empty()) error_ = "no result after " + std::to_string(frameLimit_) + " frames";
    World::Quit();
    return;
  }
  if (NetworkManager* nm = NetworkManager::instance; nm && nm->inRoom()) {
    actor_ = nm->session()->localActor();
    result_ = Game::mode == Game::Mode::TeamBattle ? std::vector<int16_t>{nm->RoomInt16("Result")}
                                                   : nm->RoomInt16Array("Result");
    matchCoin_ = Game::coin;
    if (Game::mode == Game::Mode::TeamBattle) {
      team_ = Runner::This ? Runner::This->team0AB : 0;
      teamCoin_ = nm->RoomInt16Array("TeamCoin");
    }
    if (Game::IsBattle()) {
      roomCoins_.clear();
      for (const auto& [key, value] : nm->session()->roomProperties())
        if (key.rfind("Coin", 0) == 0 && key.size() > 4)
          if (const int16_t* c = std::get_if<int16_t>(&value))
            roomCoins_ += (roomCoins_.empty() ? "" : ",") + key.substr(4) + ":" + std::to_string(*c);
    }
    // Who holds the match: a device that becomes the master during play says so, with the coin copies it
    // found (tests of a hand-over compare them with the final ones).
    if (nm->isMaster() != master_) {
      master_ = nm->isMaster();
      // Only while the match is undecided: after it, the master leaving first hands over too.
      if (master_ && Game::playSec() >= 0 && (result_.empty() || result_[0] == 0)) {
        char buf[96];
        std::snprintf(buf, sizeof buf, "master actor %d playSec %.3f room ", actor_, double(Game::playSec()));
        print_(buf + (roomCoins_.empty() ? std::string("-") : roomCoins_));
      }
    }
    if (Game::playSec() >= 0) {
      trafficLast_ = nm->session()->traffic();
      trafficLastFrame_ = frames_;
      if (!trafficStarted_) {
        trafficStarted_ = true;
        trafficStart_ = trafficLast_;
        trafficStartFrame_ = frames_;
      }
    }
    if (trace_ && Game::playSec() >= 0 && Game::playFrame() != lastTraced_) {
      lastTraced_ = Game::playFrame();
      for (const auto& [pid, r] : Runner::dict) {
        if (!r) continue;
        const engine::Vector3 p = r->transform()->position();
        const NetSync* s = NetSync::Of(*r);
        char buf[160];
        std::snprintf(buf, sizeof buf, "%d actor %d %s %.2f %.2f jumps %d dead %d", Game::playFrame(), pid,
                      r->IsMine() ? "mine" : "copy", double(p.x), double(p.y), s ? s->jumps : 0,
                      r->IsDead() || r->Finished() ? 1 : 0);
        trace_(buf);
      }
    }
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

namespace {
// Within the picture, a little in from its edges (the logical screen is 256 x 160 around the camera).
bool InView(engine::Vector3 p, float marginX, float marginY) {
  const engine::Vector3& cam = CameraUtil::mainP;
  return std::abs(p.x - cam.x) < 128 - marginX && std::abs(p.y - cam.y) < 80 - marginY;
}
}  // namespace

int MatchAutoplay::CoinsFlyingInView() {
  int n = 0;
  for (DropCoin* c : World::FindObjectsOfType<DropCoin>()) {
    const engine::Vector3 p = c->transform()->position();
    // Fanned out a little, still on its way to the ring (at first they all lie on one spot).
    if (InView(p, 8, 8) && c->IsState(&DropCoin::StatePopOut) && c->step >= 10 &&
        std::abs(c->targetP.x - p.x) + std::abs(c->targetP.y - p.y) > 6)
      ++n;
  }
  return n;
}

bool MatchAutoplay::BothTeamsInView() {
  if (Game::mode != Game::Mode::TeamBattle) return true;
  bool seen[3] = {false, false, false};
  for (const auto& [id, r] : Runner::dict)
    if (r && (r->team0AB == 1 || r->team0AB == 2) && InView(r->transP, 8, 8)) seen[r->team0AB] = true;
  return seen[1] && seen[2];
}

bool MatchAutoplay::LeaderInView() {
  for (const auto& [id, r] : Runner::dict)
    // Above the pads, which cover the lowest 36 units of the screen.
    if (r && r->place == 1) return InView(r->transP, 24, 24) && r->transP.y > CameraUtil::mainP.y - 40;
  return false;
}

std::string MatchAutoplay::TrafficReport() const {
  if (!trafficStarted_ || trafficLastFrame_ <= trafficStartFrame_) return {};
  char buf[200];
  std::snprintf(buf, sizeof buf, "traffic up %llu down %llu bytes in %.2f s, datagrams up %llu down %llu",
                (unsigned long long)(trafficLast_.bytesSent - trafficStart_.bytesSent),
                (unsigned long long)(trafficLast_.bytesReceived - trafficStart_.bytesReceived),
                double(trafficLastFrame_ - trafficStartFrame_) / 60.0,
                (unsigned long long)(trafficLast_.datagramsSent - trafficStart_.datagramsSent),
                (unsigned long long)(trafficLast_.datagramsReceived - trafficStart_.datagramsReceived));
  return buf;
}

std::string MatchAutoplay::SceneName() {
  switch (Game::mode) {
    case Game::Mode::Battle: return "BattleScene";
    case Game::Mode::TeamBattle: return "TeamBattleScene";
    default: return "PlayScene";
  }
}

// Uses only stored values, so it needs neither the room nor the scene. Places are joined by
// commas, such as 2,3,1,0,0, and a dash stands for missing room coins. A run that ended without a
// result or an error reports "stopped".
std::string MatchAutoplay::Report() const {
  if (reachedResult_) {
    std::string result;
    for (int16_t a : result_) result += (result.empty() ? "" : ",") + std::to_string(a);
    const std::string scene = SceneName();
    std::string coins;
    if (Game::IsBattle()) coins = " coins " + std::to_string(coins_) + " room " + (roomCoins_.empty() ? "-" : roomCoins_);
    if (Game::mode == Game::Mode::TeamBattle) {
      coins += " team " + std::to_string(team_) + " teamcoin ";
      for (size_t i = 0; i < teamCoin_.size(); ++i) coins += (i ? "," : "") + std::to_string(teamCoin_[i]);
    }
    return scene + " place " + std::to_string(place_) + " time " + GoalScene::GetTimeString(goalFrame_) + " (" +
           std::to_string(goalFrame_) + " frames) actor " + std::to_string(actor_) + " result " + result + coins;
  }
  return SceneName() + " no result: " + (error_.empty() ? std::string("stopped") : error_);
}
