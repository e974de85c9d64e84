/*
 * Signs the player in to the cloud backend through a chain of asynchronous steps, each started
 * when the one before succeeds. Login makes or loads the stored id, then takes the SignUp,
 * SignUp2, SignUp3 branch while the stored progress is below 3, or Login1 and Login2 once it is 3.
 * Both branches end in InitRealtime and Finished. A backend error goes to Failed and ends the
 * chain; the overlay's OK action is set to Login, which resumes from the stored progress. The
 * chain's callbacks hold a handle to the instance and drop an answer that outlives it.
 */
#include "backend/SVUser.h"

#include <charconv>
#include <random>

#include "backend/SVSettings.h"
#include "backend/SVStateUI.h"
#include "persistence/EJSaveData.h"
#include "platform/Device.h"
#include "platform/Guid.h"
#include "platform/Log.h"
#include "platform/engine/World.h"
#include "progression/SaveData.h"

namespace {

constexpr const char* kUserClass = "UserClass";
constexpr const char* kLink = "exUserClass";
constexpr const char* kTakenName = "E409001";
constexpr int kSignedUp = 1, kComplete = 3;

SVStateUI* UI() { return SVStateUI::I; }

cloud::TimePoint LocalNow() { return std::chrono::system_clock::now(); }

}  // namespace

SVUser::~SVUser() {
  // An instance that has already been replaced must not clear the pointer to its successor.
  if (I == this) I = nullptr;
}

void SVUser::Reset() {
  if (I) {
    if (engine::Object* o = I->gameObject()) engine::World::Destroy(o);
    I = nullptr;
  }
  timeShift = std::chrono::milliseconds(0);
}

void SVUser::Create(SVSucceed callback) {
  if (I) {
    if (I->loggedIn_) {
      if (callback) callback();
    }
    return;
  }
  engine::Object* o = engine::World::Create("SVUser");
  engine::World::DontDestroyOnLoad(o);
  I = o->AddComponent<SVUser>();
  // Stored before Login starts, because Finished takes the callback from this field.
  I->cbSucceed = std::move(callback);
  I->Login();
}

SVUser::TimePoint SVUser::GetRealtime() {
  return LocalNow() + std::chrono::duration_cast<std::chrono::system_clock::duration>(timeShift);
}

std::string SVUser::NewSvid() { return Guid::NewHex(); }

// The password is worked out again at every login and not stored, so a changed formula would lock
// existing accounts out. For an id starting "a100ff", the digits are "00ff", value is 255, and the
// result is 255 times the multiplier plus the addend.
std::string SVUser::DerivePassword(const std::string& svid) {
  unsigned value = 0;
  std::string digits = svid.size() >= 6 ? svid.substr(2, 4) : "";
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value, 16);
  // from_chars stops at the first character that is not hex, so the end check is needed: "12g4"
  // would otherwise pass as 0x12.
  if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size()) {
    Log::Error("the account id is damaged: its password part is read as 0");
    value = 0;
  }
  return std::to_string(int64_t(value) * SVSettings::PasswordMultiplier() + SVSettings::PasswordAddend());
}

// An empty result means success, so callbacks can use this as their guard: it reports the error
// and tells them to stop.
bool SVUser::Failed(const cloud::Result& r) {
  if (!r) return false;
  if (SVStateUI* ui = UI()) ui->ShowError(*r);
  else Log::Error("backend error " + r->code + " " + r->message);
  return true;
}

void SVUser::Login() {
  engine::Handle<SVUser> self(this);
  if (SVStateUI* ui = UI()) {
    // Set before the first request, so an error in any later step can restart the whole chain.
    // Finished removes it.
    ui->SetCallbackErrorOK({"SVUser.Login", [self] {
                              if (self) self->Login();
                            }});
    ui->ShowBusy();
  }
  if (EJSaveData::GetString(SaveKey::svid, "").empty()) {
    Log::Write("New GUID");
    // The id is saved before anything is sent. If the app stops after the backend has made the
    // user, the next start sends the same name and can recognise it as taken.
    EJSaveData::SetString(SaveKey::svid, NewSvid());
    EJSaveData::Save();
  }
  std::string svid = EJSaveData::GetString(SaveKey::svid, "");
  std::string pass = DerivePassword(svid);
  if (EJSaveData::GetInt(SaveKey::signUp, 0) < kComplete)
    SignUp(svid, pass);
  else
    Login1(svid, pass);
}

void SVUser::SignUp(const std::string& name, const std::string& pass) {
  cloud::Client* client = Cloud();
  if (!client) {
    Failed(NoClientError());
    return;
  }
  engine::Handle<SVUser> self(this);
  // Progress 0 still has to make the backend user. Progress 1 already has one and only needs a
  // session before SignUp2 can read the current user.
  if (EJSaveData::GetInt(SaveKey::signUp, 0) == 0) {
    client->SignUp(name, pass, [self](const cloud::Result& r) {
      if (!self) return;
      // A taken name is our own user from an earlier attempt whose answer was lost.
      if (r && r->code != kTakenName) {
        Failed(r);
        return;
      }
      Log::Write("SignUp(1) Success");
      // Stored before SignUp2, so a failure there makes the retry log in instead of signing up
      // again.
      EJSaveData::SetInt(SaveKey::signUp, kSignedUp);
      EJSaveData::Save();
      self->SignUp2();
    });
  } else {
    client->LogIn(name, pass, [self](const cloud::Result& r) {
      if (!self || Failed(r)) return;
      self->SignUp2();
    });
  }
}

void SVUser::SignUp2() {
  cloud::Client* client = Cloud();
  cloud::Record user = client ? client->CurrentUser() : cloud::Record();
  if (!user) {
    Failed(client ? cloud::Error{cloud::kErrorNoSession, "no user is logged in"} : NoClientError());
    return;
  }
  auto link = user.GetLink(kLink);
  if (link && !link->objectId.empty()) {
    userClass_ = client->Reference(*link);
  } else {
    // A record made by an earlier attempt of this process is reused rather than left behind.
    if (!userClass_) userClass_ = client->NewRecord(kUserClass);
    // This changes the user in memory only. SignUp3 saves it after the record is saved, so the
    // backend's user does not point to a record that was never stored.
    user.SetLink(kLink, userClass_);
  }
  cloud::Record rec = userClass_;
  rec.SetText("userID", user.ObjectId());
  rec.SetText("displayName", EJSaveData::GetString(SaveKey::name, ""));
  // Sign-up itself is not counted; the first Login2 raises this to 1. The fields below and above
  // are written even when the link already existed.
  rec.SetInt("loginTimes", 0);
  rec.SetText("deviceHistory", Device::Model());
  rec.SetText("dispNameHistory", "");
  rec.SetText("saveData", EJSaveData::GetJson());
  engine::Handle<SVUser> self(this);
  client->Save(rec, [self, user, rec](const cloud::Result& r) {
    if (!self || Failed(r)) return;
    Log::Write("SignUp2 Success");
    self->SignUp3(user, rec);
  });
}

void SVUser::SignUp3(cloud::Record user, cloud::Record userClass) {
  cloud::Client* client = Cloud();
  if (!client) {
    Failed(NoClientError());
    return;
  }
  engine::Handle<SVUser> self(this);
  client->Save(user, [self](const cloud::Result& r) {
    if (!self || Failed(r)) return;
    // Only now are both record and linked user stored. Stopping any earlier leaves the progress at
    // 1, and the next start repeats SignUp2.
    EJSaveData::SetInt(SaveKey::signUp, kComplete);
    EJSaveData::Save();
    // The clock shift is measured first because the callback run by Finished may already ask for
    // GetRealtime.
    self->InitRealtime();
    self->Finished();
  });
}

void SVUser::Login1(const std::string& name, const std::string& pass) {
  cloud::Client* client = Cloud();
  if (!client) {
    Failed(NoClientError());
    return;
  }
  engine::Handle<SVUser> self(this);
  client->LogIn(name, pass, [self](const cloud::Result& r) {
    if (!self || Failed(r)) return;
    self->Login2();
  });
}

void SVUser::Login2() {
  cloud::Client* client = Cloud();
  cloud::Record user = client ? client->CurrentUser() : cloud::Record();
  auto link = user ? user.GetLink(kLink) : std::nullopt;
  if (!link || link->objectId.empty()) {
    // The account is complete on this device but its user has no record (a backend restored without
    // it): make the record again rather than failing at every start.
    Log::Error("the backend user has no \"exUserClass\" record: making it again");
    // With no client or no current user the code also lands here, and SignUp2 reports that as its
    // error.
    SignUp2();
    return;
  }
  userClass_ = client->Reference(*link);
  cloud::Record rec = userClass_;
  engine::Handle<SVUser> self(this);
  client->Fetch(rec, [self, rec](const cloud::Result& r) mutable {
    if (!self || Failed(r)) return;
    cloud::Client* c = Cloud();
    if (!c) return;
    // A retry after a failed save still owes that save's count and history entry: add them only once.
    if (!self->loginOwed_) {
      rec.Increment("loginTimes", 1);
      // Newest first: model "B" logging in over the history "A/" gives "B/A/".
      rec.SetText("deviceHistory", Device::Model() + "/" + rec.GetText("deviceHistory").value_or(""));
      self->loginOwed_ = true;
    }
    // Outside the guard above, so a retry uploads the save store as it is now.
    rec.SetText("saveData", EJSaveData::GetJson());
    c->Save(rec, [self](const cloud::Result& r2) {
      if (!self || Failed(r2)) return;
      self->loginOwed_ = false;
      self->InitRealtime();
      self->Finished();
    });
  });
}

// Takes the update time of the record just saved as the backend's present. A stamp of 12:00:05
// against a local 12:00:02 gives a shift of +3000 ms, which GetRealtime adds to the local clock.
// Without a stamp the old shift stays.
void SVUser::InitRealtime() {
  auto stamp = userClass_ ? userClass_.UpdateDate() : std::nullopt;
  if (!stamp) {
    Log::Error("ex.UpdateDate == null");
    return;
  }
  timeShift = std::chrono::duration_cast<std::chrono::milliseconds>(*stamp - LocalNow());
}

void SVUser::Finished() {
  if (SVStateUI* ui = UI()) {
    ui->HideBusy();
    ui->ClearCallbackErrorOK();
  }
  loggedIn_ = true;
  // loggedIn_ is set and the callback moved out before it runs, so a Create call made inside it is
  // answered at once and the callback cannot run twice.
  SVSucceed done = std::move(cbSucceed);
  cbSucceed = nullptr;
  if (done) done();
}

cloud::Record SVUser::GetUserClass() const {
  cloud::Client* client = cloud::Client::Instance();
  cloud::Record user = client ? client->CurrentUser() : cloud::Record();
  auto link = user ? user.GetLink(kLink) : std::nullopt;
  if (!link || link->objectId.empty()) return {};
  // The record the login chain made or fetched holds its fields; a bare reference would not.
  if (userClass_ && userClass_.ObjectId() == link->objectId) return userClass_;
  return client->Reference(*link);
}

std::optional<std::string> SVUser::GetDisplayName(const cloud::Record& userClass) {
  if (!userClass) return std::string();
  return userClass.GetText("displayName");
}

std::string SVUser::GetDisplayName() const { return GetDisplayName(GetUserClass()).value_or(""); }

void SVUser::SetDisplayName(const std::string& name, SVSucceed callback) {
  cloud::Record rec = GetUserClass();
  if (!rec) {
    Failed(cloud::Error{cloud::kErrorNoSession, "the account is not logged in"});
    return;
  }
  // Confirming the same name again after a failed save sends the owed change once more; the history
  // gets no second entry for it.
  bool owed = rec.Dirty() && rec.GetText("displayName") == name;
  // The owed test has to come before this line, which makes the names equal.
  rec.SetText("displayName", name);
  // Renaming to "Bob" over the history "Ann/" gives "Bob/Ann/".
  if (!owed) rec.SetText("dispNameHistory", name + "/" + rec.GetText("dispNameHistory").value_or(""));
  Save(std::move(callback));
}

void SVUser::Save(SVSucceed callback) {
  cloud::Client* client = Cloud();
  SVStateUI* ui = UI();
  bool shownHere = false;
  // An active OK button means the panel shows an error, which must stay up. The panel is hidden
  // after the saves only if this call put up the busy display.
  if (ui && !(ui->IsBusy() && ui->buttonErrorOK->activeSelf())) {
    ui->ShowBusy();
    shownHere = true;
  }
  if (!client) {
    Failed(NoClientError());
    return;
  }
  cloud::Record rec = GetUserClass();
  // The answer does not use the instance, so the callback can run after it is gone and must not
  // depend on it.
  client->Save(rec, [shownHere, callback](const cloud::Result& r) {
    if (Failed(r)) return;
    cloud::Client* c = cloud::Client::Instance();
    if (!c) return;
    c->Save(c->CurrentUser(), [shownHere, callback](const cloud::Result& r2) {
      if (Failed(r2)) return;
      if (shownHere && SVStateUI::I) SVStateUI::I->HideBusy();
      if (callback) callback();
    });
  });
}

// Does nothing before login. A failed upload is not shown, but the next Login2 sends the whole
// store again.
void SVUser::UpdateSaveData() {
  cloud::Record rec = GetUserClass();
  cloud::Client* client = cloud::Client::Instance();
  if (!rec || !client) return;
  rec.SetText("saveData", EJSaveData::GetJson());
  client->Save(rec);
}
