// The operator's commands in-process, over a SQLite file of their own: first run, keys, deleting a user,
// backups, and the refusals an operator meets.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <sstream>

#include "backend/Admin.h"
#include "backend/Crypto.h"
#include "backend/Options.h"
#include "platform/Settings.h"
#include "platform/cloud/Config.h"
#include "support/TempDir.h"

namespace backend {
namespace {

// What one command left behind: its exit status and its two output streams, kept apart so that a
// test can tell a report from a refusal.
struct Result {
  int status;
  std::string out, err;
};

class AdminTest : public ::testing::Test {
 protected:
  // The commands narrow the process's umask; the other tests of this program keep theirs.
  void SetUp() override {
    Settings::Reset();
    // umask returns the mask it replaces, which TearDown puts back. Under 0022 a file created with
    // mode 0666 would come out as 0644, so the owner-only checks below pass only if the commands
    // restrict their files themselves.
    umask_ = ::umask(0022);
  }
  void TearDown() override {
    Settings::Reset();
    ::umask(umask_);
  }
  mode_t umask_ = 0;

  std::string db() const { return (dir_ / "backend.db").string(); }
  Result Run(std::vector<std::string> args, const std::string& input = "") {
    // Every command gets the test's own database first. A case may still name another one: its
    // --db comes later in the list and is the one that counts, as the backup cases rely on.
    args.insert(args.begin(), {"--db", db()});
    std::ostringstream out, err;
    std::istringstream in(input);
    int status = RunAdmin(args, out, err, in);
    return {status, out.str(), err.str()};
  }
  std::unique_ptr<Store> Open() {
    // Looks at the same file the commands use, without going through them. The store lives as long
    // as the returned pointer, so a test that wants it gone before the next command holds it in a
    // block.
    StoreOptions so;
    so.target = db();
    return OpenStore(so);
  }
  // A user with a session and one record of its own.
  std::string AddUser(Store& store, const std::string& name) {
    UserRow u;
    u.id = RandomId();
    u.userName = name;
    u.passwordHash = "x";
    EXPECT_TRUE(store.CreateUser(u));
    // The session is filed under the digest of its token, not the token. A test finds it again by
    // the same rule: Digest("aaaa-token") for user aaaa.
    store.AddSession(Digest(name + "-token"), u.id, 1, 0);
    ObjectRow rec;
    rec.className = "UserClass";
    rec.id = RandomId();
    rec.ownerId = u.id;
    EXPECT_TRUE(store.CreateObject(rec));
    return u.id;
  }

  testing_support::TempDir dir_;
};

TEST_F(AdminTest, InitMakesWhatTheStockGameNeedsAndKeepsWhatIsThereOnASecondRun) {
  Result r = Run({"init"});
  ASSERT_EQ(r.status, 0) << r.err;
  // Masking with perms::all leaves the nine read, write and execute bits and the three special
  // ones, so this asks for exactly 0600.
  EXPECT_EQ(std::filesystem::status(db()).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write)
      << "the database it made holds password hashes";
  EXPECT_NE(r.out.find("made classMatchVersion version0"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("made GameInfo gameinfo0"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("backend.url ="), std::string::npos) << "it says how to point the game here";
  EXPECT_NE(r.out.find("backend.app_key ="), std::string::npos) << "and how to give the game a key";
  EXPECT_NE(r.out.find("no secret"), std::string::npos);
  EXPECT_NE(r.out.find("kestrova-backend admin --db " + db() + " create-key LABEL"), std::string::npos)
      << "its hints name the database it was given, to be copied as they are: " << r.out;
  {
    auto store = Open();
    auto ver = store->FindObject("classMatchVersion", cloud::kDefaultVersionRecordId);
    ASSERT_TRUE(ver);
    EXPECT_EQ(ver->fields["ver"], kFirstRunVersion);
    EXPECT_TRUE(ver->ownerId.empty()) << "an operator record";
    auto info = store->FindObject("GameInfo", cloud::kDefaultGameInfoRecordId);
    ASSERT_TRUE(info);
    for (const char* mode : {"Race", "Battle", "Team"}) {
      EXPECT_EQ(info->fields[std::string("time") + mode + "At"], 0) << mode;
      EXPECT_EQ(info->fields[std::string("time") + mode + "To"], 59) << mode;
    }
    EXPECT_EQ(info->fields["TeamBattleSec"], 180);
    EXPECT_TRUE(store->HasAppKey(Digest(cloud::kDefaultAppKey)));
    // The operator tunes the game and revokes the built-in key; a second init undoes neither.
    SetOperatorRecord(*store, "GameInfo", cloud::kDefaultGameInfoRecordId, {{"timeRaceTo", 29}}, 1);
    // The order matters for the second init: with the new key in place, removing the built-in one
    // still leaves a key in the database, which is the state in which init must add none.
    CreateAppKey(*store, "own", 1);
    ASSERT_TRUE(store->RemoveAppKey(Digest(cloud::kDefaultAppKey)));
  }
  r = Run({"init"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("kept classMatchVersion version0"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("kept GameInfo gameinfo0"), std::string::npos) << r.out;
  auto store = Open();
  // 29 is the operator's value from the block above; a record made afresh would hold 59 again.
  EXPECT_EQ(store->FindObject("GameInfo", cloud::kDefaultGameInfoRecordId)->fields["timeRaceTo"], 29);
  EXPECT_FALSE(store->HasAppKey(Digest(cloud::kDefaultAppKey))) << "a database with keys gets none added";
}

TEST_F(AdminTest, InitTakesTheRecordIdsAGameIsConfiguredWith) {
  Result r = Run({"init", "--game-info-record", "info7", "--version-record", "ver7"});
  ASSERT_EQ(r.status, 0) << r.err;
  auto store = Open();
  EXPECT_TRUE(store->FindObject("classMatchVersion", "ver7"));
  EXPECT_TRUE(store->FindObject("GameInfo", "info7"));
  // The given id replaces the default one; init must not make both records.
  EXPECT_FALSE(store->FindObject("GameInfo", cloud::kDefaultGameInfoRecordId));
  // An id with a space and an exclamation mark is refused with status 1, unlike a malformed
  // command line, which gives 2.
  EXPECT_EQ(Run({"init", "--version-record", "bad id!"}).status, 1);
}

TEST_F(AdminTest, KeysAreListedByIdAndRevokedByIt) {
  ASSERT_EQ(Run({"init"}).status, 0);
  Result made = Run({"create-key", "release-2"});
  ASSERT_EQ(made.status, 0);
  // The key is the first line of what create-key prints, so the text after the line break is cut
  // off here.
  const std::string key = made.out.substr(0, made.out.find('\n'));
  Result list = Run({"list-keys"});
  ASSERT_EQ(list.status, 0);
  // A key's id is the first 12 characters of its digest, which lets the list name a key without
  // revealing it.
  const std::string stockId = Digest(cloud::kDefaultAppKey).substr(0, 12), ownId = Digest(key).substr(0, 12);
  EXPECT_NE(list.out.find(stockId + "\tstock game\t"), std::string::npos) << list.out;
  EXPECT_NE(list.out.find("the stock game's built-in key"), std::string::npos) << list.out;
  EXPECT_NE(list.out.find(ownId + "\trelease-2\t"), std::string::npos) << list.out;
  EXPECT_EQ(list.out.find(key), std::string::npos) << "a key is never shown again";

  // Eight characters of the id are enough to pick the key; the cases below show that three are too
  // few.
  Result revoked = Run({"revoke-key", stockId.substr(0, 8)});
  ASSERT_EQ(revoked.status, 0) << revoked.err;
  auto store = Open();
  EXPECT_FALSE(store->HasAppKey(Digest(cloud::kDefaultAppKey)));
  EXPECT_TRUE(store->HasAppKey(Digest(key)));

  struct Case {
    std::string id;
    int status;
    const char* says;
  };
  // Status 1 means a well-formed id that matches nothing, status 2 an argument that cannot be
  // accepted as given: "abc" has 3 characters where 6 are needed.
  const Case cases[] = {{stockId, 1, "no such key"},  // revoked already
                        {"000000000000", 1, "no such key"},
                        {"abc", 2, "at least 6"}};
  for (const Case& c : cases) {
    Result r = Run({"revoke-key", c.id});
    EXPECT_EQ(r.status, c.status) << c.id;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << c.id << ": " << r.err;
  }
  EXPECT_TRUE(store->HasAppKey(Digest(key))) << "a failed revoke touches no key";
}

TEST_F(AdminTest, DeleteUserTakesItsSessionsAndRecordsAndNothingElse) {
  std::string gone, kept;
  {
    auto store = Open();
    gone = AddUser(*store, "aaaa");
    kept = AddUser(*store, "bbbb");
    // A record without an owner, there to show that the deletion goes by owner and does not sweep
    // up the operator's data.
    SetOperatorRecord(*store, "GameInfo", "gameinfo0", {{"TeamBattleSec", 180}}, 1);
  }
  Result r = Run({"delete-user", "aaaa"});
  ASSERT_EQ(r.status, 0) << r.err;
  // The counts follow from AddUser, which gives each user one session and one record. The totals
  // of the whole database would be 2 and 3.
  EXPECT_NE(r.out.find("deleted user aaaa (" + gone + ") with 1 sessions and 1 records"), std::string::npos) << r.out;
  {
    auto store = Open();
    EXPECT_FALSE(store->FindUser(gone));
    EXPECT_FALSE(store->SessionUser(Digest("aaaa-token"), 0));
    EXPECT_TRUE(store->FindUser(kept));
    EXPECT_EQ(store->SessionUser(Digest("bbbb-token"), 0), kept);
    EXPECT_TRUE(store->FindObject("GameInfo", "gameinfo0"));
  }
  // By id as well; and a name nobody has is an error that changes nothing.
  r = Run({"delete-user", "nobody"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("no such user nobody"), std::string::npos) << r.err;
  EXPECT_EQ(Run({"delete-user", "aaaa"}).status, 1) << "deleted already";
  EXPECT_EQ(Run({"revoke-sessions", "nobody"}).status, 1);
  // kept holds the id, not the name "bbbb", so this is the deletion by id. It also empties the
  // user table for the count that follows.
  ASSERT_EQ(Run({"delete-user", kept}).status, 0);
  EXPECT_EQ(Open()->CountUsers(), 0);
}

TEST_F(AdminTest, AMistypedCommandMakesNoDatabase) {
  const std::vector<std::vector<std::string>> cases = {
      {"frobnicate"}, {"init", "--bogus", "x"}, {"init", "--version-record"}, {"revoke-key"},
      {"delete-user"}, {"delete-user", "a", "b"}, {"backup"}, {"list-keys", "extra"}};
  for (const auto& args : cases) {
    // The arguments have to be checked before the store is opened, because opening it would create
    // the file that the last check looks for. The cases cover an unknown command, an unknown
    // option, an option without its value, and too few or too many arguments.
    Result r = Run(args);
    EXPECT_EQ(r.status, 2) << args[0];
    EXPECT_NE(r.err.find("usage:"), std::string::npos) << args[0];
  }
  EXPECT_FALSE(std::filesystem::exists(db()));
}

TEST_F(AdminTest, BackupCopiesTheDatabaseAndSaysWhatItCannotCopy) {
  {
    auto store = Open();
    AddUser(*store, "aaaa");
  }
  const std::string copy = (dir_ / "copy.db").string();
  Result r = Run({"backup", copy});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(std::filesystem::status(copy).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write)
      << "the copy holds password hashes";
  StoreOptions so;
  so.target = copy;
  // Opening the copy as a store and finding the user shows that it is a working database and not
  // just a file of the right name.
  EXPECT_EQ(OpenStore(so)->CountUsers(), 1);
  // Again over the same file: replaced whole.
  ASSERT_EQ(Run({"backup", copy}).status, 0);
  // Looks through the whole folder after two backups, since a leftover working file would stand
  // beside the copy under a name of its own.
  for (const auto& entry : std::filesystem::directory_iterator(dir_.path()))
    EXPECT_EQ(entry.path().filename().string().find(".partial"), std::string::npos) << entry.path();

  struct Case {
    std::vector<std::string> args;
    int status;
    const char* says;
  };
  // The target's folder is not created for the operator, a source that does not exist is reported,
  // and a PostgreSQL database is turned away with the name of the tool that can copy it. The last
  // is a wrong use of the command and gives 2, the others are failures and give 1.
  const Case cases[] = {
      {{"backup", (dir_ / "no-folder" / "copy.db").string()}, 1, "no folder"},
      {{"--db", (dir_ / "missing.db").string(), "backup", copy}, 1, "no database"},
      {{"--db", "postgresql://kestrova@db/kestrova", "backup", copy}, 2, "pg_dump"},
  };
  for (const Case& c : cases) {
    Result out = Run(c.args);
    EXPECT_EQ(out.status, c.status) << c.says;
    EXPECT_NE(out.err.find(c.says), std::string::npos) << out.err;
  }
  // SQLite normally creates a file that it is asked to open, so the command has to look for the
  // source before opening it.
  EXPECT_FALSE(std::filesystem::exists(dir_ / "missing.db")) << "a backup makes no database";
}

}  // namespace
}  // namespace backend
