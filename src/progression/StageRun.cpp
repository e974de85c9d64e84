#include "progression/StageRun.h"

#include <cstdio>

#include "chips/ChipObjects.h"
#include "effects/Effects.h"
#include "frame/FrameTemplates.h"
#include "frame/Game.h"
#include "frame/GameBehaviour.h"
#include "frame/SceneComponents.h"
#include "frame/SoundManager.h"
#include "frame/UITouch.h"
#include "platform/Log.h"
#include "platform/engine/World.h"
#include "runner/AttackManager.h"
#include "runner/Runner.h"
#include "runner/RunnerFrame.h"
#include "stage/Map.h"
#include "stage/MapEnv.h"
#include "stage/StageTemplates.h"

namespace World = engine::World;
using engine::Object;

namespace {

// The first place of each mode's starting grid: where actor 1 waits for the start.
engine::Vector2 FirstGridPlace(int mode) {
  return Game::Mode(mode) == Game::Mode::Race ? engine::Vector2{88, 48} : engine::Vector2{88, 36};
}

void RegisterMissingTemplates() {
  // If either of the two is absent, the whole frame set is registered.
  if (!World::HasTemplate("Prefab/UI/UITouch") || !World::HasTemplate("Prefab/System/SoundManager"))
    RegisterFrameTemplates();
  if (!World::HasTemplate(Map::TemplatePath(int(Game::Mode::Race), 1))) RegisterStageTemplates();
  Runner::RegisterTemplates();
  Effects::RegisterTemplates();
  StageDevices::RegisterTemplates();  // boxes, coins, enemies and devices of the stage
}

}  // namespace

void StageRun::Awake() {
  I = this;
  const auto m = Game::Mode(mode);
  // Other modes, the tutorial among them, are refused before any game state is touched.
  if (m != Game::Mode::Race && m != Game::Mode::Battle && m != Game::Mode::TeamBattle) {
    error_ = "StageRun plays a race or battle map, not mode " + std::to_string(mode);
    Log::Error(error_);
    return;
  }
  Game::PlayStartInit(m, RunnerType::Guyle);
  SoundManager::Create();
  UITouch::Create();
  AttackManager::Create();
  Game::world = world;
  Game::SetPlaySec(0);
  Game::oneGameKey = 1;
  Map* map = Map::Create(world);
  if (!map) {
    error_ = Map::LastError().empty() ? "the stage could not be built" : Map::LastError();
    Log::Error("StageRun: " + error_);
    return;
  }
  Runner* r = Runner::Create(RunnerType::Guyle, 1, false);
  if (!r) {
    error_ = "the runner could not be created";
    Log::Error("StageRun: " + error_);
    return;
  }
  const engine::Vector2 at = FirstGridPlace(mode);
  r->transform()->SetPosition({at.x, at.y, 0});
  // LateUpdate measures progress from transP, so it has to start at the same place as the
  // transform.
  r->SetTransP(at.x, at.y);
  RunnerFrame::SnapCamera(*r);
  runner_ = r;
  // Both start at the grid place, so the distance that laps are counted from begins at 0.
  startX_ = furthestX_ = at.x;
  if (m == Game::Mode::Race) GoalFlag::Create(*map, map->totalX() - Runner::goalLineFromEnd);
  if (SoundManager* s = SoundManager::I)
    if (MapEnv* env = MapEnv::This()) s->MusicPlay(env->musicID, true, 0.7f);
}

void StageRun::OnDestroy() {
  if (I == this) I = nullptr;
}

void StageRun::LateUpdate() {
  // Paused frames are skipped entirely, so they count neither towards the clock nor towards the
  // time limits.
  if (!error_.empty() || finished_ || GameBehaviour::pause()) return;
  // One step is about 1/60 s, so 60 unpaused frames make one second of play.
  Game::SetPlaySec(float(Game::playFrame() + 1) * 0.016666668f);
  Runner* r = runner_.get();
  Map* m = Map::I();
  if (!r || !m) return;
  const bool miss = r->IsDead();
  // Counts only the frame on which the runner becomes dead: staying dead for 40 frames is one
  // miss.
  if (miss && !wasMiss_) ++misses_;
  wasMiss_ = miss;
  // Being put back after a miss never lowers this value, so laps already counted are kept.
  if (r->transP.x > furthestX_) furthestX_ = r->transP.x;
  // One line a second: where the bot stalls or falls is what a map author needs to see.
  if (Game::playFrame() % 60 == 0) {
    char buf[120];
    std::snprintf(buf, sizeof buf, "StageRun %d s: x %.0f y %.0f, %d misses, %d coins", Game::playFrame() / 60,
                  double(r->transP.x), double(r->transP.y), misses_, Game::coin);
    Log::Write(buf);
  }
  if (Game::Mode(mode) == Game::Mode::Race) {
    // The goal is tested before the time limit, so reaching it on the very last frame still
    // counts. On a timeout goalFrame_ stays 0, which the autoplay reads as not passed.
    if (r->transP.x >= m->totalX() - 192) {
      finished_ = true;
      goalFrame_ = Game::playFrame();
    } else if (Game::playFrame() >= kRaceLimitFrames) {
      finished_ = true;
    }
    return;
  }
  // Battle: the runner keeps its own x; every map width it has put behind it is one lap.
  laps_ = int((furthestX_ - startX_) / m->totalX());
  // Laps are updated first, so the last frame's progress is included in the result.
  if (Game::playFrame() >= kBattleFrames) finished_ = true;
}

void RegisterStageRunScene() {
  World::RegisterScene("StageRun", [] {
    RegisterMissingTemplates();
    // The rig is made before the component because Awake snaps the camera to the runner.
    CreateCameraRig();
    World::Create("StageRun")->AddComponent<StageRun>();
  });
}

// --- autoplay ---

StageRunAutoplay::StageRunAutoplay() {
  bot_.Attach();
  hook_ = World::AddHook(engine::FramePhase::Render, [this] { EveryFrame(); });
}

StageRunAutoplay::~StageRunAutoplay() {
  // The hook captures this, so it must not outlive the object.
  World::RemoveHook(hook_);
  bot_.Detach();
}

void StageRunAutoplay::EveryFrame() {
  // The report is fixed once; later frames before the world stops must not rebuild it.
  if (done_) return;
  StageRun* run = StageRun::I;
  if (!run) {
    report_ = "StageRun not run: no StageRun scene is running";
    done_ = true;
    World::Quit();
    return;
  }
  if (!run->error().empty()) {
    report_ = "StageRun not run: " + run->error();
    done_ = true;
    World::Quit();
    return;
  }
  if (!run->finished()) return;
  done_ = true;
  const Map* m = Map::I();
  const std::string name = m ? m->mapName : "?";
  char buf[200];
  if (Game::Mode(StageRun::mode) == Game::Mode::Race) {
    passed_ = run->goalFrame() > 0;
    if (passed_)
      std::snprintf(buf, sizeof buf, "%s reached the goal in %.2f s (%d frames, %d misses)", name.c_str(),
                    double(run->goalFrame()) / 60.0, run->goalFrame(), run->misses());
    else
      std::snprintf(buf, sizeof buf, "%s: the goal was not reached in %d s (furthest x %.0f of %.0f, %d misses)",
                    name.c_str(), StageRun::kRaceLimitFrames / 60, double(run->furthestX()),
                    double(m ? m->totalX() - 192 : 0), run->misses());
  } else {
    // Both are needed: coins without a full lap, or a lap without coins, do not pass.
    passed_ = Game::coin > 0 && run->laps() >= 1;
    std::snprintf(buf, sizeof buf, "%s played %d s: %d coins, %d laps of the loop, %d misses", name.c_str(),
                  StageRun::kBattleFrames / 60, Game::coin, run->laps(), run->misses());
  }
  report_ = buf;
  World::Quit();
}

std::string StageRunAutoplay::Report() const {
  // Before the end the line is built from the live run, so a caller that stops at its own frame
  // limit still learns where the runner stands.
  if (done_) return report_;
  const StageRun* run = StageRun::I;
  if (!run) return "StageRun not run: no StageRun scene is running";
  char buf[160];
  std::snprintf(buf, sizeof buf, "StageRun not over after %.2f s (x %.0f, %d misses, %d coins)",
                double(Game::playFrame()) / 60.0, double(run->furthestX()), run->misses(), Game::coin);
  return buf;
}
