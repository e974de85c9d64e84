// The status overlay on its own: busy, error and result panels, their buttons by key and by touch, the
// retry action, and what the start-up chain does when the program set up no backend client.
#include <gtest/gtest.h>

#include <cmath>

#include "OverlayFixture.h"
#include "backend/SVVersionChecker.h"
#include "frame/SoundManager.h"
#include "platform/Audio.h"
#include "frame/FrameTemplates.h"
#include "frame/UITouch.h"
#include "platform/Localization.h"
#include "platform/Log.h"
#include "platform/Settings.h"
#include "platform/Url.h"
#include "platform/cloud/Client.h"
#include "platform/engine/World.h"
#include "platform/headless/Headless.h"

namespace {

// Adds the overlay to the fresh world, with no backend client set. The base SetUp has to run
// first, since it clears the world the overlay is created in.
class OverlayTest : public OverlayFixture {
 protected:
  SVStateUI* ui = nullptr;
  void SetUp() override {
    OverlayFixture::SetUp();
    cloud::Client::SetInstance(nullptr);
    ui = SVStateUI::Create();
    // A fatal failure in SetUp makes the test framework skip the test body, so the tests can use
    // ui without checking it.
    ASSERT_NE(ui, nullptr);
    // Set before the first frame, so that the start-up chain runs only in the test that calls
    // RunChain.
    ui->runChainOnStart = false;
    RunFrames(1);
  }
  bool OKShowing() const { return ui->buttonErrorOK->activeSelf(); }
  bool InfoShowing() const { return ui->buttonInfo->activeSelf(); }
};

// The dots are written to the same label as error messages, so hiding must also leave that label
// empty.
TEST_F(OverlayTest, BusyShowsDotsWithoutButtonsAndHidingClearsIt) {
  EXPECT_FALSE(ui->IsBusy());
  EXPECT_FALSE(ui->IsShowing());
  ui->ShowBusy();
  EXPECT_TRUE(ui->IsBusy());
  EXPECT_TRUE(ui->IsShowing());
  EXPECT_EQ(ui->textError->text, "...");
  EXPECT_FALSE(OKShowing());
  EXPECT_FALSE(InfoShowing());
  ui->HideBusy();
  EXPECT_FALSE(ui->IsBusy());
  EXPECT_EQ(ui->textError->text, "");
}

// An error outranks the busy state: once it is up, HideBusy changes nothing, and IsBusy stays true
// until the player confirms.
TEST_F(OverlayTest, ErrorShowsCodeAndMessageWithOKAndInfoAndALateHideLeavesIt) {
  ui->ShowBusy();
  ui->ShowError({"E500001", "the database failed; try again"});
  EXPECT_EQ(ui->textError->text, "ERROR E500001\nthe database failed; try again");
  EXPECT_TRUE(OKShowing());
  EXPECT_TRUE(InfoShowing());
  EXPECT_TRUE(Log::Contains("ShowError() E500001 the database failed; try again"));
  // Another step finishing late must not take the player's error away.
  ui->HideBusy();
  EXPECT_TRUE(ui->IsBusy());
  EXPECT_EQ(ui->textError->text, "ERROR E500001\nthe database failed; try again");
  // It is on screen: the text is drawn, with the panel behind it.
  RunFrames(1);
  // The checks above read the overlay's fields; these look at what the last frame really drew.
  const auto& frame = headless::Recorder().last();
  EXPECT_NE(frame.FindText("ERROR E500001"), nullptr);
  EXPECT_NE(frame.FindSprite("SVPanel"), nullptr);
}

// The retry is not used up by running: the second error is confirmed without registering it again,
// and the count goes from 1 to 2.
TEST_F(OverlayTest, OKHidesTheErrorAndRunsTheRetryWhichStaysRegistered) {
  int retries = 0;
  ui->SetCallbackErrorOK({"retry", [&] { ++retries; }});
  ui->ShowError({"E000001", "the backend could not be reached"});
  ui->OnErrorOK();
  EXPECT_EQ(retries, 1);
  EXPECT_FALSE(ui->IsBusy());
  EXPECT_FALSE(OKShowing());
  EXPECT_FALSE(InfoShowing());
  EXPECT_EQ(ui->textError->text, "");
  EXPECT_TRUE(bool(ui->callbackErrorOK()));
  ui->ShowError({"E000001", "again"});
  ui->OnErrorOK();
  EXPECT_EQ(retries, 2);
}

// Actions are told apart by their names, not by their functions: the first two are different
// lambdas with one name and pass silently. The log line names the action being replaced, not the
// new one.
TEST_F(OverlayTest, ReplacingAnotherStepsRetryIsLoggedButRegisteringTheSameAgainIsNot) {
  ui->SetCallbackErrorOK({"SVUser.Login", [] {}});
  ui->SetCallbackErrorOK({"SVUser.Login", [] {}});
  EXPECT_FALSE(Log::Contains("callbackErrorOK already reserved"));
  ui->SetCallbackErrorOK({"SVInfo.Init", [] {}});
  EXPECT_TRUE(Log::Contains("callbackErrorOK already reserved SVUser.Login"));
  Log::Clear();
  // After clearing there is no holder, so a new name is not reported.
  ui->ClearCallbackErrorOK();
  ui->SetCallbackErrorOK({"SVVersionChecker.Check", [] {}});
  EXPECT_FALSE(Log::Contains("callbackErrorOK already reserved"));
}

TEST_F(OverlayTest, ResultPanelIsIndependentOfTheBusyPanelAndOKRunsItsAction) {
  int done = 0;
  ui->ShowResult("Thanks!", false, [&] { ++done; });
  EXPECT_TRUE(ui->IsShowing());
  EXPECT_FALSE(ui->IsBusy());
  EXPECT_FALSE(InfoShowing());
  EXPECT_EQ(ui->textResult->text, "Thanks!");
  ui->ShowBusy();
  // The busy panel comes and goes while a result is up, and the result has to stay.
  ui->HideBusy();
  EXPECT_TRUE(ui->panelResult->activeSelf());
  ui->OnResultOK();
  EXPECT_EQ(done, 1);
  EXPECT_FALSE(ui->IsShowing());
  EXPECT_EQ(ui->textResult->text, "");

  // The flag decides whether the Info button comes with the result. The null action checks that OK
  // then simply closes the panel.
  ui->ShowResult("Update", true, nullptr);
  EXPECT_TRUE(InfoShowing());
  ui->OnResultOK();
  EXPECT_FALSE(InfoShowing());
}

// An error sounds effect 12; confirming either panel sounds effect 4.
TEST_F(OverlayTest, ErrorsAndConfirmationsPlayTheirEffects) {
  ASSERT_NE(SoundManager::Create(), nullptr);
  // Music is skipped, so only a sound effect of that name counts.
  auto played = [](const char* clip) {
    for (const audio::Played& p : audio::Log())
      if (p.clip == clip && !p.music) return true;
    return false;
  };
  ui->ShowError({"E500001", "x"});
  EXPECT_TRUE(played("se12"));
  // Showing the error must not already sound the confirmation; otherwise the check after OnErrorOK
  // would prove nothing.
  EXPECT_FALSE(played("se4"));
  RunFrames(3);  // the player plays one effect per number every two frames
  ui->OnErrorOK();
  EXPECT_TRUE(played("se4"));
  // Without this, the se4 from the error's OK would satisfy the last check.
  audio::ClearLog();
  RunFrames(3);
  ui->ShowResult("r", false, nullptr);
  ui->OnResultOK();
  EXPECT_TRUE(played("se4"));
}

TEST_F(OverlayTest, InfoOpensTheNewsPageAndQuits) {
  Settings::Override("store.news_page", "https://news.kestrova.test/");
  ui->ShowError({"E500002", "x"});
  ui->OnInfo();
  // Fatal when the count is wrong, because the next line reads the first entry.
  ASSERT_EQ(Url::Opened().size(), 1u);
  EXPECT_EQ(Url::Opened()[0], "https://news.kestrova.test/");
  // Quitting is a request that the world records, which lets the test carry on and read it.
  EXPECT_TRUE(engine::World::QuitRequested());
}

// Both panels are up at once, and one press may confirm only one of them. The first press runs the
// retry and leaves the result standing; the second runs the result's action.
TEST_F(OverlayTest, ReturnPressesTheErrorOKFirstThenTheResultOK) {
  int retries = 0, results = 0;
  ui->SetCallbackErrorOK({"retry", [&] { ++retries; }});
  ui->ShowResult("Result", false, [&] { ++results; });
  ui->ShowError({"E500001", "x"});
  RunFrames(1);  // the buttons' areas are registered at the end of a frame
  PressReturn();
  EXPECT_EQ(retries, 1);
  EXPECT_EQ(results, 0);
  EXPECT_TRUE(ui->panelResult->activeSelf());
  PressReturn();
  EXPECT_EQ(results, 1);
  EXPECT_FALSE(ui->IsShowing());
  PressReturn();  // nothing is showing: nothing runs
  EXPECT_EQ(retries, 1);
  EXPECT_EQ(results, 1);
}

TEST_F(OverlayTest, AnUnreachableBackendIsToldInThePlayersWordsAndTheInfoButtonKeepsClearOfThePads) {
  // The player's words come from this entry, while the message passed to ShowError goes to the
  // log.
  Localization::SetEntry("BackendUnreachable", "English", "The server cannot be reached.");
  ui->ShowError({cloud::kErrorUnreachable, "cannot reach the backend (Connection)"});
  EXPECT_EQ(ui->textError->text, std::string("ERROR ") + cloud::kErrorUnreachable + "\nThe server cannot be reached.");
  EXPECT_TRUE(Log::Contains("cannot reach the backend (Connection)"));  // the technical cause stays in the log
  Localization::Clear();
  // Info quits the game: a finger meant for a pad must never land on it.
  for (const char* pad : {"Prefab/UI/KeyPadLeft", "Prefab/UI/KeyPadRight", "Prefab/UI/KeyPadJump", "Prefab/UI/KeyPadAttack"}) {
    engine::Object* o = engine::World::Instantiate(pad);
    ASSERT_NE(o, nullptr) << pad;
    const engine::Vector3 p = o->transform.localPosition();
    const float padHalf = 16;  // the pads' touch areas are at most 32 units across
    // Two rectangles are clear of each other when their centres are further apart than the sum of
    // their half sizes on at least one axis. For a button 40 units wide, that would be more than
    // 16 + 20 = 36 units across.
    const bool apart = std::abs(p.x - SVStateUI::kInfoButtonAt.x) > padHalf + SVStateUI::kInfoSize.x / 2 ||
                       std::abs(p.y - SVStateUI::kInfoButtonAt.y) > padHalf + SVStateUI::kInfoSize.y / 2;
    EXPECT_TRUE(apart) << pad << " at " << p.x << "," << p.y;
  }
}

TEST_F(OverlayTest, TouchesPressTheButtonUnderTheFingerOnly) {
  int retries = 0;
  ui->SetCallbackErrorOK({"retry", [&] { ++retries; }});
  ui->ShowError({"E500001", "x"});
  // The button can be hit only after a frame has registered its touch area.
  RunFrames(1);
  // 60 units are 300 pixels to the right of the button's centre. The miss must neither run the
  // retry nor close the error.
  Tap({SVStateUI::kOKButtonAt.x + 60, SVStateUI::kOKButtonAt.y});  // on the panel, beside the button
  EXPECT_EQ(retries, 0);
  EXPECT_TRUE(ErrorShowing());
  Tap(SVStateUI::kOKButtonAt);
  EXPECT_EQ(retries, 1);
  EXPECT_FALSE(ui->IsBusy());
}

TEST_F(OverlayTest, TheOverlayFollowsTheCameraAndKeepsItsButtonsWorkingThere) {
  engine::Object* cam = engine::World::Find("Main Camera");
  ASSERT_NE(cam, nullptr);
  // Far from the origin, so an overlay that stayed where it was created would fail the position
  // checks.
  cam->transform.SetPosition({1000, 300, -10});
  int retries = 0;
  ui->SetCallbackErrorOK({"retry", [&] { ++retries; }});
  ui->ShowError({"E500001", "x"});
  RunFrames(1);
  EXPECT_FLOAT_EQ(ui->transform()->position().x, 1000);
  EXPECT_FLOAT_EQ(ui->transform()->position().y, 300);
  // Tap works in window pixels from the screen's centre, so the same point hits the button
  // wherever the camera is.
  Tap(SVStateUI::kOKButtonAt);
  EXPECT_EQ(retries, 1);
}

TEST_F(OverlayTest, TheOverlaySurvivesASceneChangeAndItsButtonsWorkInTheNewScene) {
  // The new scene builds its own camera and touch manager, and the overlay has to work with these
  // instead of the ones it started with.
  engine::World::RegisterScene("Next", [] {
    CreateCameraRig();
    UITouch::Create();
  });
  engine::World::LoadScene("Next");
  RunFrames(2);
  // Fatal, because ui would point to a destroyed object if the overlay had gone with the old
  // scene.
  ASSERT_EQ(SVStateUI::I, ui);
  int retries = 0;
  ui->SetCallbackErrorOK({"retry", [&] { ++retries; }});
  ui->ShowError({"E500001", "x"});
  RunFrames(1);
  Tap(SVStateUI::kOKButtonAt);
  EXPECT_EQ(retries, 1);
}

// With no client the chain cannot start: the player sees why, and OK tries again.
TEST_F(OverlayTest, WithoutABackendClientTheChainStopsAtAnErrorThatOKRetries) {
  ui->RunChain();
  RunFrames(1);
  EXPECT_TRUE(ErrorShowing());
  // rfind with position 0 matches only at the start of the text, so the code is checked and the
  // wording after it is left free.
  EXPECT_EQ(ErrorText().rfind("ERROR E000001\n", 0), 0u) << ErrorText();
  EXPECT_EQ(SVVersionChecker::status, SVVersionChecker::Status::ConnectError);
  // OK runs the chain again. There is still no client, so it ends at an error once more and
  // initialized() stays false.
  PressReturn();
  EXPECT_TRUE(ErrorShowing());
  EXPECT_FALSE(ui->initialized());
}

}  // namespace
