// The whole start-up chain (version check, account, game info) driven frame by frame with the headless
// runner against a real kestrova-backend process, the client's completions pumped on the main thread.
#include <gtest/gtest.h>

#include <chrono>

#include "ChainFixture.h"
#include "Wait.h"
#include "backend/SVInfo.h"
#include "backend/SVUser.h"
#include "backend/SVVersionChecker.h"
#include "frame/Game.h"
#include "persistence/EJSaveData.h"
#include "platform/Device.h"
#include "platform/Log.h"
#include "platform/Settings.h"
#include "platform/Url.h"
#include "platform/engine/World.h"
#include "progression/SaveData.h"

namespace {

using namespace std::chrono_literals;

// The null test comes first because there may be no overlay, as before the chain starts or after
// one was destroyed.
bool Initialized() { return SVStateUI::I && SVStateUI::I->initialized(); }

// The store kinds: SQLite always, PostgreSQL when a private cluster can be started here.
class FirstAndSecondStart : public ChainFixture, public ::testing::WithParamInterface<std::string> {
 protected:
  // The store kind must be set first, since the base SetUp picks its target from it.
  void SetUp() override {
    storeKind = GetParam();
    ChainFixture::SetUp();
  }
};

// Runs a first start and then a restart on the same save file and backend. The first must sign up,
// the second must log in, and both must end at the same user and record.
TEST_P(FirstAndSecondStart, SignUpMakesTheRecordThenLoginCountsAndGrowsTheDeviceHistory) {
  ASSERT_TRUE(StartChain());
  // "signUp" as the save store holds it, frame by frame.
  std::vector<int> seen{EJSaveData::GetInt(SaveKey::signUp, 0)};
  std::string uploaded;  // the store as it was when the record was written (sign-up step 1 done)
  // The condition runs again and again while the chain advances, so it doubles as a probe that
  // notes every change of the sign-up step it sees.
  ASSERT_TRUE(RunUntil([&] {
    int now = EJSaveData::GetInt(SaveKey::signUp, 0);
    if (now != seen.back()) seen.push_back(now);
    if (now == 1 && uploaded.empty()) uploaded = EJSaveData::GetJson();
    return Initialized();
  })) << ErrorText();
  // The step goes from 1 straight to 3 as far as the probe can see, so a value stored in between
  // would fail here.
  EXPECT_EQ(seen, (std::vector<int>{0, 1, 3}));
  EXPECT_TRUE(Log::Contains("New GUID"));
  EXPECT_TRUE(Log::Contains("SignUp(1) Success"));
  EXPECT_TRUE(Log::Contains("SignUp2 Success"));
  EXPECT_TRUE(SVUser::I->loggedIn());
  ASSERT_TRUE(SVInfo::I && SVInfo::I->fetched());
  EXPECT_FALSE(SVStateUI::I->IsShowing());
  const std::string svid = Svid();
  EXPECT_EQ(svid.size(), 32u);

  auto first = StoredAccount();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->record.GetText("userID"), first->userId);
  // Signing up does not count as a login. The counter starts at 0 and becomes 1 on the second
  // start.
  EXPECT_EQ(first->record.GetInt("loginTimes"), 0);
  EXPECT_EQ(first->record.GetText("deviceHistory"), Device::Model());
  EXPECT_EQ(first->record.GetText("dispNameHistory"), "");
  EXPECT_EQ(first->record.GetText("displayName"), "");
  // The upload is compared with the copy taken at step 1, because the store itself has moved on to
  // step 3 by now.
  EXPECT_EQ(first->record.GetText("saveData"), uploaded);
  EXPECT_NE(uploaded.find(svid), std::string::npos) << "the uploaded copy holds the account id";
  EXPECT_EQ(gate->Seen("POST", "/v1/users"), 1);

  // The account id and the sign-up progress were on disk at once: a restarted game reads them back.
  RestartGame();
  EXPECT_EQ(Svid(), svid);
  EXPECT_EQ(EJSaveData::GetInt(SaveKey::signUp, 0), 3);
  ASSERT_TRUE(StartAndFinish()) << ErrorText();
  EXPECT_EQ(gate->Seen("POST", "/v1/users"), 1) << "a second start signs up no one";
  EXPECT_EQ(gate->Seen("POST", "/v1/login"), 1);
  auto second = StoredAccount();
  ASSERT_TRUE(second);
  EXPECT_EQ(second->userId, first->userId);
  EXPECT_EQ(second->record.ObjectId(), first->record.ObjectId());
  EXPECT_EQ(second->record.GetInt("loginTimes"), 1);
  // Each start adds the model after a slash, so two starts on one device give the same name twice.
  EXPECT_EQ(second->record.GetText("deviceHistory"), Device::Model() + "/" + Device::Model());
  EXPECT_EQ(BackendUsers(), (std::vector<std::string>{svid}));
}

INSTANTIATE_TEST_SUITE_P(Stores, FirstAndSecondStart, ::testing::Values("sqlite", "postgresql"));

using StartupChain = ChainFixture;

TEST_F(StartupChain, ASignUpAnsweredNameTakenIsTreatedAsDoneAndUsesThatUser) {
  // An earlier attempt made the user but its answer never arrived: only the account id was kept.
  const std::string svid = SVUser::NewSvid();
  // With an account id already stored and the sign-up step still at 0, the chain must reuse the id
  // instead of making a new one.
  EJSaveData::SetString(SaveKey::svid, svid);
  EJSaveData::SetString(SaveKey::name, "Mika");
  cloud::Client other(server->Config());
  // This user is made straight on the server, past the gate, with the password derived from the
  // same id. The game can therefore log in to it later.
  ASSERT_EQ(backend_test::CodeOf(backend_test::Call(other, [&](auto cb) { other.SignUp(svid, SVUser::DerivePassword(svid), cb); })), "ok");
  const std::string userId = other.CurrentUser().ObjectId();

  ASSERT_TRUE(StartAndFinish()) << ErrorText();
  EXPECT_FALSE(Log::Contains("New GUID"));
  EXPECT_TRUE(Log::Contains("SignUp(1) Success"));
  EXPECT_FALSE(Log::Contains("ShowError()"));
  EXPECT_EQ(EJSaveData::GetInt(SaveKey::signUp, 0), 3);
  auto stored = StoredAccount();
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->userId, userId);
  EXPECT_EQ(stored->record.GetText("userID"), userId);
  EXPECT_EQ(stored->record.GetText("displayName"), "Mika");
  EXPECT_EQ(BackendUsers(), (std::vector<std::string>{svid}));
}

// The failure falls between two steps: the user exists, the record does not. Resuming must log in
// to that user, because a second sign-up would leave a stray account behind.
TEST_F(StartupChain, AFailureAfterTheUserExistsIsShownAndOKResumesWithoutASecondUser) {
  gate->Fail("POST", "/v1/classes/UserClass", 1, 500, "E500001");
  ASSERT_TRUE(StartChain());
  ASSERT_TRUE(RunUntil([] { return ErrorShowing(); }));
  EXPECT_EQ(ErrorText(), "ERROR E500001\nrefused by the test gate");
  EXPECT_TRUE(SVStateUI::I->buttonInfo->activeSelf());
  // Step 1 is kept through the failure, which tells the retry that the user is already made.
  EXPECT_EQ(EJSaveData::GetInt(SaveKey::signUp, 0), 1);
  RunFrames(30);
  EXPECT_FALSE(Initialized()) << "the menu stays hidden while the error shows";

  // The player taps OK: the chain logs in with the same account and redoes the record steps.
  RunFrames(1);
  Tap(SVStateUI::kOKButtonAt);
  ASSERT_TRUE(RunUntil(Initialized)) << ErrorText();
  // The gate's counts cover both attempts: one sign-up from the first and one login from the
  // retry.
  EXPECT_EQ(gate->Seen("POST", "/v1/users"), 1);
  EXPECT_EQ(gate->Seen("POST", "/v1/login"), 1);
  EXPECT_EQ(EJSaveData::GetInt(SaveKey::signUp, 0), 3);
  EXPECT_EQ(BackendUsers(), (std::vector<std::string>{Svid()}));
  auto stored = StoredAccount();
  ASSERT_TRUE(stored);
  // The login made while resuming belongs to the unfinished sign-up, so the new record still
  // starts at 0.
  EXPECT_EQ(stored->record.GetInt("loginTimes"), 0);
  EXPECT_EQ(stored->record.GetText("userID"), stored->userId);
}

TEST_F(StartupChain, AFailedLinkOfTheRecordIsRetriedWithTheSameRecord) {
  // The trailing slash matters: it matches the update of an existing user, while sign-up posts to
  // the path without it. The record has been created by the time this request is refused.
  gate->Fail("PUT", "/v1/users/", 1, 500, "E500001");
  ASSERT_TRUE(StartChain());
  ASSERT_TRUE(RunUntil([] { return ErrorShowing(); }));
  PressReturn();
  ASSERT_TRUE(RunUntil(Initialized)) << ErrorText();
  EXPECT_EQ(gate->Seen("POST", "/v1/classes/UserClass"), 1) << "the record made before the failure is linked, not a new one";
  ASSERT_TRUE(StoredAccount());
}

TEST_F(StartupChain, AFirstRejectedKeyHeaderIsRetriedSilently) {
  // One refusal stays within the single silent retry: the first request gets 401, the second
  // passes, and the gate sees two.
  gate->Fail("GET", "/v1/classes/classMatchVersion/", 1, 401, "E401001");
  ASSERT_TRUE(StartChain());
  // The flag is gathered during the run because an error that appeared and went away again would
  // not be visible at the end.
  bool errorSeen = false;
  ASSERT_TRUE(RunUntil([&] {
    errorSeen = errorSeen || ErrorShowing();
    return Initialized();
  })) << ErrorText();
  EXPECT_FALSE(errorSeen);
  EXPECT_FALSE(Log::Contains("ShowError()"));
  EXPECT_EQ(gate->Seen("GET", "/v1/classes/classMatchVersion/"), 2);
  // The retry mark must be down again after success, or a later rejection would find its silent
  // retry already used.
  EXPECT_FALSE(SVVersionChecker::svRetry);
  EXPECT_EQ(SVVersionChecker::status, SVVersionChecker::Status::Playable);
}

TEST_F(StartupChain, ASecondRejectedKeyHeaderIsShownAndOKChecksAgain) {
  // Two refusals use up the silent retry, so the second one reaches the player. OK then sends the
  // third request, which passes.
  gate->Fail("GET", "/v1/classes/classMatchVersion/", 2, 401, "E401001");
  ASSERT_TRUE(StartChain());
  ASSERT_TRUE(RunUntil([] { return ErrorShowing(); }));
  // rfind from position 0 is a prefix test, so the wording after the code is left open.
  EXPECT_EQ(ErrorText().rfind("ERROR E401001\n", 0), 0u) << ErrorText();
  EXPECT_EQ(SVVersionChecker::status, SVVersionChecker::Status::ConnectError);
  EXPECT_EQ(gate->Seen("GET", "/v1/classes/classMatchVersion/"), 2);
  EXPECT_EQ(gate->Seen("POST", "/v1/users"), 0) << "no account step before the version is known";
  PressReturn();
  ASSERT_TRUE(RunUntil(Initialized)) << ErrorText();
  EXPECT_EQ(gate->Seen("GET", "/v1/classes/classMatchVersion/"), 3);
}

TEST_F(StartupChain, ANewerVersionStopsTheChainAtTheUpdateNoticeWhoseOKOpensTheStoreAndQuits) {
  // Replaces the 122 planted by SetUp. With 123 on the server this build counts as outdated.
  SetRecord("classMatchVersion", "version0", R"({"ver":123})");
  Settings::Override("store.page_desktop", "https://store.kestrova.test/get");
  ASSERT_TRUE(StartChain());
  ASSERT_TRUE(RunUntil([] { return SVStateUI::I->panelResult->activeSelf(); }));
  EXPECT_EQ(SVVersionChecker::status, SVVersionChecker::Status::NeedUpdate);
  EXPECT_EQ(SVVersionChecker::serverVersion, 123);
  EXPECT_TRUE(Log::Contains("server ver=123 122"));
  EXPECT_EQ(SVStateUI::I->textResult->text, "A new version is out.");
  EXPECT_TRUE(SVStateUI::I->buttonInfo->activeSelf());
  EXPECT_FALSE(SVStateUI::I->IsBusy());
  // Thirty more frames show that the chain has really stopped and is not just slow to reach the
  // account step.
  RunFrames(30);
  EXPECT_FALSE(Initialized());
  EXPECT_EQ(gate->Seen("POST", "/v1/users"), 0);
  EXPECT_EQ(Svid(), "") << "no account is made for a build that cannot play";

  // Every later check shows the notice again and never runs its callback.
  bool ran = false;
  // The outcome is remembered, so this check answers without a request and the gate's count stays
  // at 1.
  SVVersionChecker::Check([&] { ran = true; });
  EXPECT_FALSE(ran);
  EXPECT_EQ(gate->Seen("GET", "/v1/classes/classMatchVersion/"), 1);

  PressReturn();
  ASSERT_EQ(Url::Opened().size(), 1u);
  EXPECT_EQ(Url::Opened()[0], "https://store.kestrova.test/get");
  EXPECT_TRUE(engine::World::QuitRequested());
}

TEST_F(StartupChain, TheUpdateNoticesInfoButtonOpensTheNewsPageAndQuits) {
  SetRecord("classMatchVersion", "version0", R"({"ver":123})");
  Settings::Override("store.news_page", "https://news.kestrova.test/");
  ASSERT_TRUE(StartChain());
  ASSERT_TRUE(RunUntil([] { return SVStateUI::I->panelResult->activeSelf(); }));
  RunFrames(1);
  // The same notice has two exits: OK leads to the store page, this button to the news page, and
  // both end the game.
  Tap(SVStateUI::kInfoButtonAt);
  ASSERT_EQ(Url::Opened().size(), 1u);
  EXPECT_EQ(Url::Opened()[0], "https://news.kestrova.test/");
  EXPECT_TRUE(engine::World::QuitRequested());
}

TEST_F(StartupChain, NameChangesGrowTheNameHistoryOnTheBackend) {
  ASSERT_TRUE(StartAndFinish()) << ErrorText();
  int saved = 0;
  SVUser::I->SetDisplayName("A", [&] { ++saved; });
  ASSERT_TRUE(RunUntil([&] { return saved == 1; }));
  EXPECT_FALSE(SVStateUI::I->IsBusy());
  SVUser::I->SetDisplayName("B", [&] { ++saved; });
  // The overlay is busy from the call until the save is answered, which keeps the player from
  // acting on a half-saved name.
  EXPECT_TRUE(SVStateUI::I->IsBusy());
  ASSERT_TRUE(RunUntil([&] { return saved == 2; }));
  EXPECT_FALSE(SVStateUI::I->IsBusy());
  EXPECT_EQ(SVUser::I->GetDisplayName(), "B");
  auto stored = StoredAccount();
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->record.GetText("displayName"), "B");
  // The newest name goes in front and every name ends with a slash: "A/" after the first change,
  // "B/A/" after the second.
  EXPECT_EQ(stored->record.GetText("dispNameHistory"), "B/A/");
}

// The failed save has already touched the name in memory. Confirming it again must still send it,
// yet give "A/" and not "A/A/".
TEST_F(StartupChain, ConfirmingANameAgainAfterAFailedSaveAddsItToTheHistoryOnce) {
  ASSERT_TRUE(StartAndFinish()) << ErrorText();
  gate->Fail("PUT", "/v1/classes/UserClass/", 1, 500, "E500001");
  int saved = 0;
  SVUser::I->SetDisplayName("A", [&] { ++saved; });
  // The first save fails, so its callback does not run and saved is still 0 when the name is
  // confirmed again.
  ASSERT_TRUE(RunUntil([] { return ErrorShowing(); }));
  PressReturn();
  SVUser::I->SetDisplayName("A", [&] { ++saved; });
  ASSERT_TRUE(RunUntil([&] { return saved == 1; })) << ErrorText();
  auto stored = StoredAccount();
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->record.GetText("dispNameHistory"), "A/");
}

TEST_F(StartupChain, ALoginWhoseRecordSaveFailedCountsOnceAfterTheRetry) {
  ASSERT_TRUE(StartAndFinish()) << ErrorText();
  RestartGame();
  // Set after the restart, so it hits the save that follows the login and not one from the sign-up
  // run.
  gate->Fail("PUT", "/v1/classes/UserClass/", 1, 500, "E500001");
  ASSERT_TRUE(StartChain());
  ASSERT_TRUE(RunUntil([] { return ErrorShowing(); }));
  EXPECT_EQ(ErrorText().rfind("ERROR E500001\n", 0), 0u);
  PressReturn();
  ASSERT_TRUE(RunUntil(Initialized)) << ErrorText();
  EXPECT_EQ(gate->Seen("POST", "/v1/login"), 2) << "OK starts the login again";
  auto stored = StoredAccount();
  ASSERT_TRUE(stored);
  // Two logins reached the backend but one start was completed. Counting before the save succeeded
  // would give 2 here and a third model in the history.
  EXPECT_EQ(stored->record.GetInt("loginTimes"), 1);
  EXPECT_EQ(stored->record.GetText("deviceHistory"), Device::Model() + "/" + Device::Model());
}

TEST_F(StartupChain, UploadedSaveDataFollowsTheStore) {
  ASSERT_TRUE(StartAndFinish()) << ErrorText();
  EJSaveData::SetInt("GotchaC", 7);
  SVUser::I->UpdateSaveData();
  // This upload offers no callback, so the test waits until the client has no request left open
  // before it reads the record.
  ASSERT_TRUE(RunUntil([&] { return client->Pending() == 0; }));
  auto stored = StoredAccount();
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->record.GetText("saveData"), EJSaveData::GetJson());
}

TEST_F(StartupChain, GameInfoFieldsReachTheAccessors) {
  ASSERT_TRUE(StartAndFinish()) << ErrorText();
  SVInfo* info = SVInfo::I;
  ASSERT_TRUE(info);
  EXPECT_EQ(info->timeRaceAt(), 0);
  EXPECT_EQ(info->timeRaceTo(), 29);
  EXPECT_EQ(info->timeBattleAt(), 30);
  EXPECT_EQ(info->timeBattleTo(), 44);
  EXPECT_EQ(info->timeTeamTo(), 59);
  EXPECT_EQ(info->teamBattleSec(), 180);
  // The record holds thousandths: 1500 becomes 1.5 and the drop value 500 becomes 0.5.
  EXPECT_FLOAT_EQ(info->TBHpCo(), 1.5f);
  EXPECT_FLOAT_EQ(info->TBDropCo(), 0.5f);
  EXPECT_FLOAT_EQ(0.25f * info->TBDropCo(), 0.125f);
  EXPECT_EQ(info->TBEvaluateBP(), 40);
  // Both ends of a window are open minutes. Race runs from 0 to 29, so 29 is open and 30 is not;
  // battle runs from 30 to 44, so 45 is shut.
  EXPECT_TRUE(info->IsOpen(Game::Mode::Race, 29));
  EXPECT_FALSE(info->IsOpen(Game::Mode::Race, 30));
  EXPECT_TRUE(info->IsOpen(Game::Mode::Battle, 30));
  EXPECT_FALSE(info->IsOpen(Game::Mode::Battle, 45));
}

TEST_F(StartupChain, AnOverlayMadeAfterACompleteStartIsInitializedAtOnceWithoutRequests) {
  ASSERT_TRUE(StartAndFinish()) << ErrorText();
  // The total is taken before the overlay is replaced, so any request made by the new one would
  // show as a difference.
  const int requests = gate->SeenTotal();
  engine::World::Destroy(SVStateUI::I->gameObject());
  // The destroyed overlay is gone after a frame, and the shared pointer must be null before
  // another one is made.
  RunFrames(1);
  ASSERT_EQ(SVStateUI::I, nullptr);
  SVStateUI* again = SVStateUI::Create();
  ASSERT_TRUE(again);
  // Creation alone does not finish the start. That happens in the first frame, even when every
  // step is already done.
  EXPECT_FALSE(again->initialized());
  RunFrames(1);
  EXPECT_TRUE(again->initialized());
  EXPECT_EQ(gate->SeenTotal(), requests);
}

TEST_F(StartupChain, ALoginFailureIsShownAndOKLogsInAgain) {
  ASSERT_TRUE(StartAndFinish()) << ErrorText();
  RestartGame();
  gate->Fail("POST", "/v1/login", 1, 429, "E429001");
  ASSERT_TRUE(StartChain());
  ASSERT_TRUE(RunUntil([] { return ErrorShowing(); }));
  EXPECT_EQ(ErrorText(), "ERROR E429001\nrefused by the test gate");
  // The stored callback's name shows where OK will resume: at the login, without going back to the
  // version check.
  EXPECT_EQ(SVStateUI::I->callbackErrorOK().name, "SVUser.Login");
  PressReturn();
  ASSERT_TRUE(RunUntil(Initialized)) << ErrorText();
  EXPECT_EQ(gate->Seen("POST", "/v1/login"), 2);
}

TEST_F(StartupChain, AGameInfoFailureIsShownAndOKFetchesItAgain) {
  // Game info comes after the account step, so the user is already logged in when this fails and
  // OK needs to repeat just the fetch.
  gate->Fail("GET", "/v1/classes/GameInfo/", 1, 500, "E500001");
  ASSERT_TRUE(StartChain());
  ASSERT_TRUE(RunUntil([] { return ErrorShowing(); }));
  EXPECT_EQ(SVStateUI::I->callbackErrorOK().name, "SVInfo.Init");
  EXPECT_TRUE(SVUser::I->loggedIn());
  PressReturn();
  ASSERT_TRUE(RunUntil(Initialized)) << ErrorText();
  EXPECT_EQ(gate->Seen("GET", "/v1/classes/GameInfo/"), 2);
}

// The backend's clock runs two hours and a bit ahead of this machine's.
class ShiftedClock : public ChainFixture {
 protected:
  // 7,200,000 ms plus 1,020,000 ms gives 8,220,000 ms. The odd 17 minutes also move the minute of
  // the hour, which a shift of whole hours would leave unchanged.
  static constexpr int64_t kOffsetMs = 2 * 3600 * 1000 + 17 * 60 * 1000;
  void SetUp() override {
    // The server reads its environment when it starts, so the offset has to be in place before the
    // base SetUp.
    serverEnv["KESTROVA_BACKEND_CLOCK_OFFSET_MS"] = std::to_string(kOffsetMs);
    ChainFixture::SetUp();
  }
};

TEST_F(ShiftedClock, GetRealtimeFollowsTheBackendsClockAfterLogin) {
  auto local = [] { return std::chrono::system_clock::now(); };
  auto before = SVUser::GetRealtime() - local();
  EXPECT_LT(std::chrono::abs(before), 1s) << "the local clock until a login has measured the backend's";
  ASSERT_TRUE(StartAndFinish()) << ErrorText();
  auto shift = std::chrono::duration_cast<std::chrono::milliseconds>(SVUser::GetRealtime() - local()).count();
  // The three seconds of slack cover the request's travel time and the moments between the clock
  // readings.
  EXPECT_NEAR(double(shift), double(kOffsetMs), 3000.0);
  EXPECT_NEAR(double(SVUser::timeShift.count()), double(kOffsetMs), 3000.0);
  // The mode windows read the minute of the backend's clock.
  auto backendMs = std::chrono::duration_cast<std::chrono::milliseconds>(local().time_since_epoch()).count() + kOffsetMs;
  int minute = int((backendMs / 60000) % 60);
  int got = SVInfo::CurrentMinute();
  // The two clocks are read at different moments, so a neighbouring minute is accepted too. The
  // modulo handles the hour's edge: for 59 the next is 0, and for 0 the previous is 59.
  EXPECT_TRUE(got == minute || got == (minute + 1) % 60 || got == (minute + 59) % 60) << got << " vs " << minute;
}

}  // namespace
