// The training scene as the game builds it, played headless on the shipped stage.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <set>
#include <string>
#include <tuple>

#include "frame/CameraUtil.h"
#include "frame/Game.h"
#include "frame/GameBehaviour.h"
#include "frame/Rand.h"
#include "frame/SoundManager.h"
#include "frame/UITouch.h"
#include "platform/Input.h"
#include "platform/Localization.h"
#include "platform/engine/DrawList.h"
#include "platform/engine/TextLabel.h"
#include "platform/engine/World.h"
#include "platform/headless/Headless.h"
#include "progression/TutorialScene.h"
#include "runner/AttackManager.h"
#include "runner/Runner.h"
#include "runner/RunnerFrame.h"
#include "stage/Map.h"
#include "support/PlayReset.h"
#include "support/RunnerWiring.h"

namespace {

namespace World = engine::World;
using Guide = TutorialScene::Guide;

class TutorialSceneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetPlay();
    headless::Attach();  // records each frame's draw list
    RegisterTutorialScenes();
  }
  void TearDown() override {
    EXPECT_FALSE(testing_support::AHookWasNotWired()) << "the training called a hook the play did not wire";
    GameBehaviour::SetPause(false);
    RunnerFrame::padDriver = nullptr;
    TutorialScene::onReachedEnd = nullptr;
    Runner::hooks = {};
    Map::tutoMap = "StageTuto";
    World::Reset();
    headless::ResetInput();
    Input::Reset();
    Localization::Clear();
  }

  TutorialScene* Load() {
    World::LoadSceneNow("TutorialScene");
    TutorialScene* s = TutorialScene::I;
    EXPECT_NE(s, nullptr);
    return s;
  }
  // Past the title: the game runs from the next frame on.
  TutorialScene* LoadAndStart() {
    TutorialScene* s = Load();
    headless::RunFrames(TutorialScene::kStartWaitFrames);
    EXPECT_FALSE(GameBehaviour::pause());
    return s;
  }
  static void HoldRight() {
    RunnerFrame::padDriver = [](const Runner&) {
      RunnerFrame::PadsHeld h;
      h.right = true;
      return h;
    };
  }
  static int RunUntil(const std::function<bool()>& done, int max) {
    for (int i = 0; i < max; ++i) {
      if (done()) return i;
      headless::RunFrames(1);
    }
    return done() ? max : max + 1;
  }
  // Puts the runner at x, above the stage's floor there, holding right.
  static void RunFrom(TutorialScene* s, float x, float y = 40) {
    Runner* r = s->runner();
    ASSERT_NE(r, nullptr);
    r->SetTransP(x, y);
    r->transV = {};
    HoldRight();
  }
};

TEST_F(TutorialSceneTest, CreationSetsUpTheTrainingPlay) {
  int captures = 0;
  Runner::hooks.screenCapture = [&] { ++captures; };
  Game::mode = Game::Mode::Battle;
  Game::oneGameKey = 77;
  Game::coin = 12;
  TutorialScene* s = Load();
  ASSERT_TRUE(s->error().empty()) << s->error();
  EXPECT_EQ(Game::mode, Game::Mode::Tutorial);
  EXPECT_TRUE(Game::IsOffline());
  EXPECT_EQ(Game::runnerType, RunnerType::Guyle);
  EXPECT_EQ(Game::world, 0);
  EXPECT_EQ(Game::oneGameKey, 1);
  EXPECT_EQ(Game::coin, 0);
  EXPECT_EQ(Game::playFrame(), 0);
  EXPECT_EQ(Game::playSec(), 0.0f);
  ASSERT_NE(s->map(), nullptr);
  EXPECT_EQ(s->map()->mapName, "StageTuto");
  Runner* r = s->runner();
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->type, RunnerType::Guyle);
  EXPECT_EQ(r->level, 1);
  EXPECT_TRUE(r->IsMine());
  EXPECT_NE(SoundManager::I, nullptr);
  EXPECT_NE(UITouch::This, nullptr);
  EXPECT_NE(AttackManager::This, nullptr);

  headless::RunFrames(1);  // the start
  EXPECT_EQ(Runner::This, r);
  EXPECT_EQ(r->transP.x, TutorialScene::kStartX);
  EXPECT_TRUE(r->InState(&Runner::StateRun));  // offline: running at once, no waiting for a start signal
  EXPECT_TRUE(GameBehaviour::pause());
  EXPECT_EQ(SoundManager::I->MusicIndex(), int(SoundManager::Music::Start));
  EXPECT_EQ(captures, 1);
}

TEST_F(TutorialSceneTest, TheTextsFollowTheDevicesLanguage) {
  const char* saved = std::getenv("LANGUAGE");
  const std::string keep = saved ? saved : "";
  Localization::SetEntry("TutoTitle", "English", "Run!");
  Localization::SetEntry("TutoTitle", "Japanese", "走れ！");
  for (auto [device, language, title] : {std::tuple{"ja_JP", "Japanese", "走れ！"}, {"en_GB", "English", "Run!"},
                                         {"de_DE", "English", "Run!"}}) {
    setenv("LANGUAGE", device, 1);
    Localization::SetLanguage(language == std::string("English") ? "Japanese" : "English");  // the other one
    World::LoadSceneNow("TutorialScene");
    EXPECT_EQ(Localization::Language(), language) << device;
    headless::RunFrames(1);
    EXPECT_NE(headless::Recorder().last().FindText(title), nullptr) << device;
  }
  if (saved)
    setenv("LANGUAGE", keep.c_str(), 1);
  else
    unsetenv("LANGUAGE");
}

TEST_F(TutorialSceneTest, TheTitleHoldsTheGameFor180FramesThenGoes) {
  TutorialScene* s = Load();
  headless::RunFrames(TutorialScene::kStartWaitFrames - 1);
  EXPECT_TRUE(GameBehaviour::pause());
  EXPECT_TRUE(s->TitleShowing());
  EXPECT_EQ(Game::playFrame(), 0);
  EXPECT_EQ(s->runner()->transP.x, TutorialScene::kStartX);
  headless::RunFrames(1);
  EXPECT_FALSE(GameBehaviour::pause());
  EXPECT_FALSE(s->TitleShowing());
  EXPECT_EQ(Game::playFrame(), 0);  // the clock starts with the first frame the runner moves
  HoldRight();
  headless::RunFrames(1);
  EXPECT_EQ(Game::playFrame(), 1);
  EXPECT_GT(s->runner()->transP.x, TutorialScene::kStartX);
}

TEST_F(TutorialSceneTest, TheTitleNamesTheKeysOnlyWhereThereIsAKeyboard) {
  Localization::SetEntry("TutoKeys", "English", "Keys: up jumps");
  for (bool keyboard : {true, false}) {
    Input::SetHasKeyboard(keyboard);
    TutorialScene* s = Load();
    headless::RunFrames(1);
    EXPECT_EQ(headless::Recorder().last().FindText("Keys: up jumps") != nullptr, keyboard);
    headless::RunFrames(TutorialScene::kStartWaitFrames);
    EXPECT_FALSE(s->TitleShowing());  // the keys go with the title
    EXPECT_EQ(headless::Recorder().last().FindText("Keys: up jumps"), nullptr);
  }
}

TEST_F(TutorialSceneTest, TheViewStaysPutWhenTheTitleGoes) {
  TutorialScene* s = Load();
  headless::RunFrames(1);
  const engine::Vector3 first = headless::Recorder().last().cameraPosition;
  headless::RunFrames(TutorialScene::kStartWaitFrames + 30);  // the title goes; the runner stands still
  ASSERT_FALSE(GameBehaviour::pause());
  EXPECT_EQ(s->runner()->transP.x, TutorialScene::kStartX);
  const engine::Vector3 later = headless::Recorder().last().cameraPosition;
  EXPECT_FLOAT_EQ(later.x, first.x);
  EXPECT_FLOAT_EQ(later.y, first.y);
  EXPECT_FLOAT_EQ(first.x, 120);  // the start of a stage: the runner is left of the view's centre
}

TEST_F(TutorialSceneTest, TheClockAdvancesOneFramePerUnpausedFrame) {
  TutorialScene* s = LoadAndStart();
  HoldRight();
  headless::RunFrames(50);
  EXPECT_EQ(Game::playFrame(), 50);
  EXPECT_NEAR(Game::playSec(), 50 / 60.0f, 1e-5f);
  // Paused from outside (as a stopping guide does): neither the clock nor the runner moves.
  GameBehaviour::SetPause(true);
  const float x = s->runner()->transP.x;
  headless::RunFrames(30);
  EXPECT_EQ(Game::playFrame(), 50);
  EXPECT_EQ(s->runner()->transP.x, x);
  GameBehaviour::SetPause(false);
  headless::RunFrames(10);
  EXPECT_EQ(Game::playFrame(), 60);
  EXPECT_EQ(Game::playSec(), 1.0f);
  // The coin label follows the play's coins.
  Game::coin = 7;
  headless::RunFrames(1);
  ASSERT_NE(s->coinLabel, nullptr);
  EXPECT_EQ(s->coinLabel->text, "7");
}

TEST_F(TutorialSceneTest, GuidesShowInOrderAndOnlyTheOddPositionsStopTheGame) {
  for (int i = 0; i < TutorialScene::kGuideCount; ++i) {
    const bool stops = i == int(Guide::Enemy) || i == int(Guide::ExBox) || i == int(Guide::Big) ||
                       i == int(Guide::WpBox) || i == int(Guide::Fire) || i == int(Guide::Rival);
    EXPECT_EQ(TutorialScene::GuidePauses(i), stops) << TutorialScene::GuideName(i);
  }
  EXPECT_EQ(TutorialScene::GuideKey(int(Guide::JumpLong)), "TutoJumpLong");

  TutorialScene* s = LoadAndStart();
  HoldRight();
  // The first guide waits for its position, then shows for 300 running frames.
  const int first = RunUntil([&] { return s->GuideShowing(int(Guide::Jump)); }, 600);
  ASSERT_LT(first, 600);
  EXPECT_GE(s->runner()->transP.x, 128.0f);
  EXPECT_LT(s->runner()->transP.x, 128.0f + 4);
  EXPECT_FALSE(GameBehaviour::pause());
  EXPECT_EQ(s->index, 1);
  EXPECT_FALSE(s->GuideShowing(int(Guide::JumpLong)));
  RunnerFrame::padDriver = nullptr;  // let go: the runner stops well before the next guide
  headless::RunFrames(TutorialScene::kViewFrames - 2);
  EXPECT_TRUE(s->GuideShowing(int(Guide::Jump)));
  // Paused frames do not use up its time.
  GameBehaviour::SetPause(true);
  headless::RunFrames(20);
  GameBehaviour::SetPause(false);
  EXPECT_TRUE(s->GuideShowing(int(Guide::Jump)));
  headless::RunFrames(1);
  EXPECT_FALSE(s->GuideShowing(int(Guide::Jump)));
  EXPECT_EQ(s->index, 1);
  EXPECT_LT(s->runner()->transP.x, 384.0f);
}

TEST_F(TutorialSceneTest, TheEnemyGuideStopsTheGameAndContinueResumesIt) {
  Localization::SetEntry("TutoEnemy", "English", "Stomp them!");
  TutorialScene* s = LoadAndStart();
  s->index = int(Guide::Enemy);  // the guides before it were seen
  RunFrom(s, 1100);
  const int frames = RunUntil([&] { return s->GuideShowing(int(Guide::Enemy)); }, 120);
  ASSERT_LT(frames, 120);
  Runner* r = s->runner();
  EXPECT_GE(r->transP.x, 1121.6f);
  EXPECT_LT(r->transP.x, 1121.6f + 4);  // shown on the frame the runner got there
  EXPECT_TRUE(GameBehaviour::pause());
  EXPECT_EQ(s->index, int(Guide::Enemy) + 1);
  EXPECT_FALSE(s->ButtonShowing());
  auto* label = s->guides[size_t(Guide::Enemy)]->GetComponent<engine::TextLabel>();
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->key, "TutoEnemy");
  EXPECT_EQ(Localization::Get(label->key), "Stomp them!");

  const float x = r->transP.x;
  const int clock = Game::playFrame();
  headless::RunFrames(59);
  EXPECT_FALSE(s->ButtonShowing());
  EXPECT_EQ(r->transP.x, x);
  EXPECT_EQ(Game::playFrame(), clock);
  EXPECT_TRUE(s->GuideShowing(int(Guide::Enemy)));  // a stopped guide does not run out
  headless::RunFrames(1);
  EXPECT_TRUE(s->ButtonShowing());
  EXPECT_TRUE(GameBehaviour::pause());

  // The continue key presses the button: the game resumes, the button goes, the guide goes a frame later.
  headless::KeyDown(Input::Key::Return);
  headless::RunFrames(1);
  headless::KeyUp(Input::Key::Return);
  EXPECT_FALSE(GameBehaviour::pause());
  EXPECT_FALSE(s->ButtonShowing());
  EXPECT_TRUE(s->GuideShowing(int(Guide::Enemy)));
  headless::RunFrames(1);
  EXPECT_FALSE(s->GuideShowing(int(Guide::Enemy)));
  EXPECT_EQ(Game::playFrame(), clock + 1);
  EXPECT_GT(r->transP.x, x);
}

TEST_F(TutorialSceneTest, TheContinueButtonIsDrawnWhereItIsTouched) {
  Localization::SetEntry("MenuNext", "English", "NEXT");
  Localization::SetEntry("TutoEnemy", "English", "Stomp them!");
  TutorialScene* s = LoadAndStart();
  s->index = int(Guide::Enemy);
  RunFrom(s, 1100);
  ASSERT_LT(RunUntil([&] { return s->ButtonShowing(); }, 200), 200);
  headless::RunFrames(1);
  const engine::DrawList& frame = headless::Recorder().last();
  const engine::SpriteDraw* arrow = frame.FindObject("Button Continue");
  ASSERT_NE(arrow, nullptr);
  const engine::TextDraw* label = frame.FindText("NEXT");
  ASSERT_NE(label, nullptr) << "no NEXT text under the button";
  const engine::Vector3 cam = frame.cameraPosition;
  ASSERT_TRUE(s->buttonArea);
  // Its touch area is in units from the screen centre; the arrow and its label are drawn there.
  EXPECT_FLOAT_EQ(arrow->position.x - cam.x, s->buttonArea->center.x);
  EXPECT_FLOAT_EQ(arrow->position.y - cam.y, s->buttonArea->center.y);
  for (engine::Vector3 p : {arrow->position, label->position}) {
    EXPECT_LT(std::fabs(p.x - cam.x), 128 - 16);
    EXPECT_LT(std::fabs(p.y - cam.y), 80 - 16);
  }
  // The guide's text and the button do not cover each other.
  const engine::TextDraw* guide = frame.FindText("Stomp them!");
  ASSERT_NE(guide, nullptr);
  EXPECT_GT(guide->position.y - arrow->position.y, 16);
}

TEST_F(TutorialSceneTest, TheButtonCannotBePressedBeforeItShows) {
  TutorialScene* s = LoadAndStart();
  s->index = int(Guide::Enemy);
  RunFrom(s, 1100);
  ASSERT_LT(RunUntil([&] { return s->GuideShowing(int(Guide::Enemy)); }, 120), 120);
  headless::KeyDown(Input::Key::Return);  // held from the stop on
  headless::RunFrames(TutorialScene::kButtonWaitFrames + 5);
  EXPECT_TRUE(GameBehaviour::pause());
  EXPECT_TRUE(s->ButtonShowing());
  headless::KeyUp(Input::Key::Return);
  headless::RunFrames(1);
  headless::KeyDown(Input::Key::Return);
  headless::RunFrames(1);
  EXPECT_FALSE(GameBehaviour::pause());
}

TEST_F(TutorialSceneTest, ARunningGuideIsReplacedByTheNextOne) {
  TutorialScene* s = LoadAndStart();
  s->index = int(Guide::JumpBox);
  RunFrom(s, 2840);
  ASSERT_LT(RunUntil([&] { return s->GuideShowing(int(Guide::JumpBox)); }, 120), 120);
  EXPECT_FALSE(GameBehaviour::pause());
  EXPECT_EQ(s->viewFrame, TutorialScene::kViewFrames - 1);
  // Straight to the last guide while the first still shows: it replaces it.
  RunFrom(s, 3290);
  ASSERT_LT(RunUntil([&] { return s->GuideShowing(int(Guide::Rival)); }, 120), 120);
  EXPECT_FALSE(s->GuideShowing(int(Guide::JumpBox)));
  EXPECT_TRUE(GameBehaviour::pause());
  EXPECT_EQ(s->index, TutorialScene::kGuideCount);
}

TEST_F(TutorialSceneTest, TheEndOfTheMapSetsTheGoalFrameAndAsksForTheResultScreen) {
  bool goalBuilt = false;
  World::RegisterScene("GoalScene", [&] { goalBuilt = true; });
  TutorialScene* s = LoadAndStart();
  s->index = TutorialScene::kGuideCount;
  const float end = s->map()->totalX() - 16;
  RunFrom(s, end - 40, 72);  // on the steps of metal cubes before the end
  int goalAt = -1;
  TutorialScene::onReachedEnd = [&](int f) { goalAt = f; };
  int lastClock = 0;
  float lastX = 0;
  const int frames = RunUntil(
      [&] {
        if (goalAt >= 0) return true;
        lastClock = Game::playFrame();
        lastX = s->runner()->transP.x;
        return false;
      },
      120);
  ASSERT_LT(frames, 120);
  EXPECT_LT(lastX, end);
  EXPECT_EQ(goalAt, lastClock + 1);
  EXPECT_EQ(Game::goalFrame, goalAt);
  EXPECT_TRUE(goalBuilt);
  EXPECT_EQ(World::ActiveScene(), "GoalScene");
  EXPECT_EQ(TutorialScene::I, nullptr);
}

TEST_F(TutorialSceneTest, WithNoResultScreenTheEndIsTakenOnce) {
  World::ResetAll();  // no "GoalScene" anywhere
  RegisterTutorialScenes();
  TutorialScene* s = LoadAndStart();
  s->index = TutorialScene::kGuideCount;
  RunFrom(s, s->map()->totalX() - 30, 72);
  int ends = 0;
  TutorialScene::onReachedEnd = [&](int) { ++ends; };
  ASSERT_LT(RunUntil([&] { return s->reachedEnd(); }, 120), 120);
  const int goal = Game::goalFrame;
  headless::RunFrames(30);
  EXPECT_EQ(ends, 1);
  EXPECT_EQ(Game::goalFrame, goal);
  EXPECT_EQ(World::ActiveScene(), "TutorialScene");
  EXPECT_EQ(TutorialScene::I, s);
}

TEST_F(TutorialSceneTest, AStageThatCannotBeBuiltShowsAnErrorInsteadOfStarting) {
  Map::tutoMap = "NoSuchStage";
  TutorialScene* s = Load();
  EXPECT_FALSE(s->error().empty());
  EXPECT_EQ(s->runner(), nullptr);
  EXPECT_EQ(Map::I(), nullptr);
  ASSERT_TRUE(s->errorLabel);
  auto* label = s->errorLabel->GetComponent<engine::TextLabel>();
  ASSERT_NE(label, nullptr);
  EXPECT_NE(label->text.find(s->error()), std::string::npos);
  headless::RunFrames(300);
  EXPECT_FALSE(GameBehaviour::pause());
  EXPECT_EQ(Game::playFrame(), 0);
  EXPECT_FALSE(s->reachedEnd());

  TutorialAutoplay play;
  EXPECT_LT(headless::RunFrames(100), 100);  // it gives up at once
  EXPECT_FALSE(play.reachedEnd());
  EXPECT_NE(play.Report().find(s->error()), std::string::npos);
}

// The runner is what the player follows: the view keeps all of it on screen (the spring's throw included),
// and no block, box, coin, device or enemy it passes may cover it. Items and weapons (its own overlays among
// them) and effects are meant to show in front.
TEST_F(TutorialSceneTest, ThroughTheWholeRunTheRunnerIsInViewAndInFront) {
  Load();
  TutorialAutoplay play;
  auto inFront = [](const std::string& name) {
    for (const char* p : {"Item", "Weapon", "Effect", "Shield"})
      if (name.rfind(p, 0) == 0) return true;
    return false;
  };
  std::set<std::string> passed;
  for (int f = 0; f < 60 * 240 && !play.reachedEnd(); ++f) {
    headless::RunFrames(1);
    const engine::DrawList& d = headless::Recorder().last();
    size_t runnerAt = d.order.size();
    for (size_t i = 0; i < d.order.size(); ++i)
      if (!d.order[i].mesh && d.sprites[d.order[i].index].objectName == "RunnerGuyle") runnerAt = i;
    ASSERT_LT(runnerAt, d.order.size()) << "frame " << f << ": the runner is not drawn";
    const engine::SpriteDraw& runner = d.sprites[d.order[runnerAt].index];
    const float half = 8 * std::fabs(runner.scale.y);
    EXPECT_LE(runner.position.y + half, d.cameraPosition.y + 80) << "frame " << f << ": above the view";
    EXPECT_GE(runner.position.y - half, d.cameraPosition.y - 80) << "frame " << f << ": below the view";
    EXPECT_LE(std::fabs(runner.position.x - d.cameraPosition.x), 128) << "frame " << f;
    for (size_t i = runnerAt + 1; i < d.order.size(); ++i) {
      if (d.order[i].mesh) continue;
      const engine::SpriteDraw& o = d.sprites[d.order[i].index];
      if (o.sortingOrder >= 100 || inFront(o.objectName)) continue;  // the screen's controls and texts
      const bool overlaps = std::fabs(o.position.x - runner.position.x) < 16 &&
                            std::fabs(o.position.y - runner.position.y) < 16;
      EXPECT_FALSE(overlaps) << "frame " << f << ": " << o.objectName << " is drawn over the runner";
    }
    for (size_t i = 0; i < runnerAt; ++i) {
      if (d.order[i].mesh) continue;
      const engine::SpriteDraw& o = d.sprites[d.order[i].index];
      if (std::fabs(o.position.x - runner.position.x) < 16 && std::fabs(o.position.y - runner.position.y) < 16)
        passed.insert(o.objectName);
    }
  }
  ASSERT_TRUE(play.reachedEnd()) << play.Report();
  // The run did meet what the rule is about: the runner stomps the first walking enemy.
  EXPECT_TRUE(passed.count("Pac"));
}

TEST_F(TutorialSceneTest, TheBotClearsTheTrainingThroughTheRealScene) {
  bool goalBuilt = false;
  World::RegisterScene("GoalScene", [&] { goalBuilt = true; });
  Load();
  TutorialAutoplay play;
  const int limit = 60 * 240;
  const int ran = headless::RunFrames(limit);
  ASSERT_TRUE(play.reachedEnd()) << play.Report();
  EXPECT_LT(ran, limit);
  EXPECT_TRUE(goalBuilt);
  EXPECT_EQ(play.clearFrame(), Game::goalFrame);
  // Every stopping guide cost frames of the whole run but none of the clock.
  EXPECT_LT(Game::goalFrame, ran - TutorialScene::kStartWaitFrames);
  EXPECT_GT(Game::goalFrame, 0);
  EXPECT_NE(play.Report().find("cleared in"), std::string::npos);
}

}  // namespace
