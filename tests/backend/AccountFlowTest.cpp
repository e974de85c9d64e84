// End-to-end: the operations of the game's start-up (version check, anonymous account, game info) through
// the client library against a real kestrova-backend process, on SQLite and on PostgreSQL.
#include <gtest/gtest.h>

#include <chrono>

#include "BackendProcess.h"
#include "Wait.h"

namespace backend_test {
namespace {

using cloud::Client;
using cloud::Record;
using namespace std::chrono_literals;

// Shared by the tests so that a later client can log in to the account an earlier one created.
const std::string kName = "0123456789abcdef0123456789abcdef";
const std::string kPass = "8093547";

// Runs its tests once per store named in the suite's parameter list. A test starts with its own
// temporary folder and server process, and builds its clients from the running server's Config().
class AccountFlowTest : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    std::string skip;
    target_ = MakeTarget(GetParam(), dir_, &skip);
    // An empty target means that this store cannot be used here; the test is then skipped with the
    // reason instead of failing.
    if (target_.empty()) GTEST_SKIP() << skip;
    server_ = std::make_unique<BackendProcess>(target_);
    ASSERT_TRUE(server_->ok());
  }

  // The first start of a game: a user, then its "UserClass" record linked from it.
  void FirstStart(Client& c, const std::string& device) {
    // A failing ASSERT leaves this helper but not the test that called it, so the caller's own
    // checks have to notice an incomplete first start.
    ASSERT_EQ(CodeOf(Call(c, [&](auto cb) { c.SignUp(kName, kPass, cb); })), "ok");
    Record user = c.CurrentUser();
    ASSERT_TRUE(user);
    ASSERT_FALSE(user.Has("exUserClass"));
    Record rec = c.NewRecord("UserClass");
    // The link is set while the record still has no id. The record is therefore saved first, which
    // gives it one, and the user carrying the link is saved after it.
    user.SetLink("exUserClass", rec);
    rec.SetText("userID", user.ObjectId());
    rec.SetText("displayName", "");
    rec.SetInt("loginTimes", 0);
    rec.SetText("deviceHistory", device);
    rec.SetText("dispNameHistory", "");
    rec.SetText("saveData", R"({"keys":["a"],"values":["1"]})");
    ASSERT_EQ(CodeOf(Call(c, [&](auto cb) { c.Save(rec, cb); })), "ok");
    ASSERT_EQ(CodeOf(Call(c, [&](auto cb) { c.Save(user, cb); })), "ok");
  }

  // Every later start: log in, fetch the linked record, count the login.
  Record LaterStart(Client& c, const std::string& device) {
    // This function returns a value, so it cannot use ASSERT, which needs a void function.
    // Failures are recorded with EXPECT, and a missing link gives an empty Record that callers
    // must test.
    EXPECT_EQ(CodeOf(Call(c, [&](auto cb) { c.LogIn(kName, kPass, cb); })), "ok");
    auto link = c.CurrentUser().GetLink("exUserClass");
    EXPECT_TRUE(link);
    if (!link) return {};
    Record rec = c.Reference(*link);
    // The reference holds just the class and id until this fetch; the device history below needs
    // the stored text to build on.
    EXPECT_EQ(CodeOf(Call(c, [&](auto cb) { c.Fetch(rec, cb); })), "ok");
    rec.Increment("loginTimes", 1);
    // The newest device goes in front: "Phone A" becomes "Phone A/Phone A", and a later start on
    // Phone B gives "Phone B/Phone A/Phone A".
    rec.SetText("deviceHistory", device + "/" + rec.GetText("deviceHistory").value_or(""));
    EXPECT_EQ(CodeOf(Call(c, [&](auto cb) { c.Save(rec, cb); })), "ok");
    return rec;
  }

  // Members are destroyed in reverse order, so the server object goes before the folder that may
  // hold its database.
  testing_support::TempDir dir_;
  std::string target_;
  std::unique_ptr<BackendProcess> server_;
};

TEST_P(AccountFlowTest, FirstStartThenLaterStartsCountLoginsAndGrowTheDeviceHistory) {
  {
    // The client lives in its own block, so the next start shares no session or cached record with
    // it and has to log in.
    Client c(server_->Config());
    FirstStart(c, "Phone A");
  }
  {
    Client c(server_->Config());
    Record rec = LaterStart(c, "Phone A");
    ASSERT_TRUE(rec);
    EXPECT_EQ(rec.GetInt("loginTimes"), 1);
    EXPECT_EQ(rec.GetText("deviceHistory"), "Phone A/Phone A");
    EXPECT_EQ(rec.GetText("userID"), c.CurrentUser().ObjectId());
  }
  // What the backend stored, seen by a fresh client after a restart of the server.
  ASSERT_TRUE(server_->Stop());
  // make_unique builds the new process object before the assignment destroys the old one, so the
  // old server is stopped first. Both use the same target_, and what the new one returns must have
  // come from the store.
  server_ = std::make_unique<BackendProcess>(target_);
  ASSERT_TRUE(server_->ok());
  Client c(server_->Config());
  Record rec = LaterStart(c, "Phone B");
  ASSERT_TRUE(rec);
  // The first start stored 0 and the two later starts added 1 each.
  EXPECT_EQ(rec.GetInt("loginTimes"), 2);
  EXPECT_EQ(rec.GetText("deviceHistory"), "Phone B/Phone A/Phone A");
  EXPECT_EQ(rec.GetText("saveData"), R"({"keys":["a"],"values":["1"]})");
}

TEST_P(AccountFlowTest, TakenNameAnswersE409001AndStillHoldsTheUserWhenThePasswordMatches) {
  Client first(server_->Config());
  ASSERT_EQ(CodeOf(Call(first, [&](auto cb) { first.SignUp(kName, kPass, cb); })), "ok");

  Client again(server_->Config());
  EXPECT_EQ(CodeOf(Call(again, [&](auto cb) { again.SignUp(kName, kPass, cb); })), "E409001");
  // Sign-up reports the error, yet the client is left holding the existing user because the
  // password matched. The stranger below, with another password, gets the same error and no user.
  ASSERT_TRUE(again.CurrentUser());
  EXPECT_EQ(again.CurrentUser().ObjectId(), first.CurrentUser().ObjectId());

  Client stranger(server_->Config());
  EXPECT_EQ(CodeOf(Call(stranger, [&](auto cb) { stranger.SignUp(kName, "other", cb); })), "E409001");
  EXPECT_FALSE(stranger.CurrentUser());
}

TEST_P(AccountFlowTest, FailedRecordSaveKeepsItsChangesAndResumesWithoutASecondUser) {
  Client c(server_->Config());
  ASSERT_EQ(CodeOf(Call(c, [&](auto cb) { c.SignUp(kName, kPass, cb); })), "ok");
  Record rec = c.NewRecord("UserClass");
  rec.SetText("displayName", "Kai");
  rec.SetInt("loginTimes", 0);
  // Stopping the server between sign-up and save gives the case where the user exists but its
  // record does not.
  ASSERT_TRUE(server_->Stop());
  EXPECT_EQ(CodeOf(Call(c, [&](auto cb) { c.Save(rec, cb); })), cloud::kErrorUnreachable);
  // With no answer from the backend the record has no id, so it still counts as unsaved.
  EXPECT_TRUE(rec.ObjectId().empty());
  EXPECT_EQ(rec.GetText("displayName"), "Kai");  // the local view keeps the change

  // The backend comes back on another port; the game's retry logs in and repeats the record steps.
  server_ = std::make_unique<BackendProcess>(target_);
  ASSERT_TRUE(server_->ok());
  // A new client is needed because the old one was configured for the stopped server's address.
  Client retry(server_->Config());
  ASSERT_EQ(CodeOf(Call(retry, [&](auto cb) { retry.LogIn(kName, kPass, cb); })), "ok");
  Record rec2 = retry.NewRecord("UserClass");
  rec2.SetText("displayName", "Kai");
  Record user = retry.CurrentUser();
  user.SetLink("exUserClass", rec2);
  ASSERT_EQ(CodeOf(Call(retry, [&](auto cb) { retry.Save(rec2, cb); })), "ok");
  ASSERT_EQ(CodeOf(Call(retry, [&](auto cb) { retry.Save(user, cb); })), "ok");
  // The listing has one line per user, so a single newline means that the retry logged in to the
  // first user and did not create a second.
  auto users = Admin(target_, {"list-users"});
  ASSERT_TRUE(users);
  EXPECT_EQ(std::count(users->begin(), users->end(), '\n'), 1) << *users;
  // The link was set before rec2 had an id, so this shows that saving the record filled the id
  // into the user's link.
  EXPECT_EQ(user.GetLink("exUserClass")->objectId, rec2.ObjectId());
}

TEST_P(AccountFlowTest, VersionAndGameInfoRecordsAreReadWithoutLoggingIn) {
  // The records are put in through the admin command, since the client under test must find them
  // without having signed up or logged in.
  ASSERT_TRUE(Admin(target_, {"set-record", "classMatchVersion", "version0", R"({"ver":123})"}));
  ASSERT_TRUE(Admin(target_, {"set-record", "GameInfo", "gameinfo0",
                              R"({"timeRaceAt":0,"timeRaceTo":29,"TBHp1K":1500,"maps":["a","b"]})"}));
  Client c(server_->Config());
  Record ver = c.Reference("classMatchVersion", "version0");
  ASSERT_EQ(CodeOf(Call(c, [&](auto cb) { c.Fetch(ver, cb); })), "ok");
  EXPECT_EQ(ver.GetInt("ver"), 123);
  Record info = c.Reference("GameInfo", "gameinfo0");
  ASSERT_EQ(CodeOf(Call(c, [&](auto cb) { c.Fetch(info, cb); })), "ok");
  EXPECT_EQ(info.GetInt("timeRaceTo"), 29);
  EXPECT_EQ(info.GetInt("TBHp1K"), 1500);
  EXPECT_EQ(info.GetTexts("maps"), (std::vector<std::string>{"a", "b"}));
  EXPECT_FALSE(info.GetInt("maps"));  // a list is not an integer

  Record missing = c.Reference("GameInfo", "nothing");
  EXPECT_EQ(CodeOf(Call(c, [&](auto cb) { c.Fetch(missing, cb); })), "E404001");

  // Only the key differs from the working configuration. The record exists and was read above, so
  // the refusal comes from the key and not from a missing record.
  cloud::Config wrong = server_->Config();
  wrong.appKey = "not-the-key";
  Client w(wrong);
  Record ver2 = w.Reference("classMatchVersion", "version0");
  EXPECT_EQ(CodeOf(Call(w, [&](auto cb) { w.Fetch(ver2, cb); })), "E401001");
}

// These strings reach MakeTarget through GetParam(), so every test above runs against both stores.
INSTANTIATE_TEST_SUITE_P(Stores, AccountFlowTest, ::testing::Values("sqlite", "postgresql"));

// The record's update time comes from the backend's clock, so a device can measure its own clock's error.
TEST(BackendClockTest, UpdateDateFollowsTheServersClock) {
  testing_support::TempDir dir;
  // 10,801,234 ms: far more than a save can take, so the shift cannot be mistaken for delay, and
  // the odd 1234 ms would expose a clock rounded to whole seconds.
  const int64_t offsetMs = 3 * 3600 * 1000 + 1234;
  BackendProcess server((dir / "b.db").string(), {{"KESTROVA_BACKEND_CLOCK_OFFSET_MS", std::to_string(offsetMs)}});
  ASSERT_TRUE(server.ok());
  Client c(server.Config());
  ASSERT_EQ(CodeOf(Call(c, [&](auto cb) { c.SignUp("clockuser", "pw", cb); })), "ok");
  Record rec = c.NewRecord("UserClass");
  rec.SetInt("loginTimes", 0);
  // The server stamps the record somewhere between `before` and `after`. Its time must therefore
  // be at least the offset past `before` and at most the offset past `after`, with 5 ms allowed on
  // either side.
  auto before = std::chrono::system_clock::now();
  ASSERT_EQ(CodeOf(Call(c, [&](auto cb) { c.Save(rec, cb); })), "ok");
  auto after = std::chrono::system_clock::now();
  ASSERT_TRUE(rec.UpdateDate());
  auto shift = *rec.UpdateDate() - before;
  EXPECT_GE(shift, std::chrono::milliseconds(offsetMs - 5));
  EXPECT_LE(*rec.UpdateDate() - after, std::chrono::milliseconds(offsetMs + 5));
  // A later save stamps a later time.
  auto first = *rec.UpdateDate();
  // The pause keeps the two stamps apart even if both are cut to whole milliseconds, as the next
  // check needs a strictly later time.
  std::this_thread::sleep_for(20ms);
  rec.Increment("loginTimes", 1);
  ASSERT_EQ(CodeOf(Call(c, [&](auto cb) { c.Save(rec, cb); })), "ok");
  EXPECT_GT(*rec.UpdateDate(), first);
  // The creation time stays behind when the second save moves the update time on.
  EXPECT_LT(*rec.CreateDate(), *rec.UpdateDate());
}

}  // namespace
}  // namespace backend_test
