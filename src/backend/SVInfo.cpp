/*
 * Fetches one backend record and answers questions about the minutes and tuning values in it.
 * Create builds the single instance and Init starts the fetch, whose completion sets fetched_ and
 * runs the stored callback. The getters read obj directly on each call, so they mean something
 * only once fetched() is true; before that a missing field reads as 0.
 */
#include "backend/SVInfo.h"

#include "backend/SVExtension.h"
#include "backend/SVStateUI.h"
#include "backend/SVUser.h"
#include "platform/Localization.h"
#include "platform/Log.h"
#include "platform/engine/World.h"

namespace {
constexpr const char* kGameInfoClass = "GameInfo";
}

SVInfo::~SVInfo() {
  // An instance destroyed after a newer one took its place must not clear the newer one's pointer.
  if (I == this) I = nullptr;
}

void SVInfo::Reset() {
  if (I) {
    if (engine::Object* o = I->gameObject()) engine::World::Destroy(o);
    I = nullptr;
  }
}

void SVInfo::Create(SVSucceed callback) {
  if (I) {
    if (I->fetched_ && callback) callback();
    return;
  }
  engine::Object* o = engine::World::Create("SVInfo");
  I = o->AddComponent<SVInfo>();
  I->cbSucceed = std::move(callback);
  I->Init();
}

void SVInfo::Init() {
  Log::Write("SVInfo.Init()");
  engine::World::DontDestroyOnLoad(gameObject());
  cloud::Client* client = Cloud();
  engine::Handle<SVInfo> self(this);
  SVStateUI* ui = SVStateUI::I;
  if (ui) {
    // Set before the client check, so that OK on either error panel, no client or a failed fetch,
    // runs Init again on this same instance.
    ui->SetCallbackErrorOK({"SVInfo.Init", [self] {
                              if (self) self->Init();
                            }});
    ui->ShowBusy();
  }
  if (!client) {
    if (ui) ui->ShowError(NoClientError());
    return;
  }
  obj = client->Reference(kGameInfoClass, client->config().gameInfoRecordId);
  client->Fetch(obj, [self](const cloud::Result& r) {
    // The object can be gone by the time the answer comes; the handle then tests false.
    if (!self) return;
    SVStateUI* ui = SVStateUI::I;
    if (r) {
      // cbSucceed stays set on failure, so a retry that succeeds still runs it.
      if (ui) ui->ShowError(*r);
      return;
    }
    if (ui) {
      ui->HideBusy();
      ui->ClearCallbackErrorOK();
    }
    self->fetched_ = true;
    // Moved out first, so the callback runs once and is a local that no longer depends on this
    // object.
    SVSucceed done = std::move(self->cbSucceed);
    self->cbSucceed = nullptr;
    if (done) done();
  });
}

int SVInfo::timeRaceAt() const { return SVExtension::GetInt(obj, "timeRaceAt"); }
int SVInfo::timeRaceTo() const { return SVExtension::GetInt(obj, "timeRaceTo"); }
int SVInfo::timeBattleAt() const { return SVExtension::GetInt(obj, "timeBattleAt"); }
int SVInfo::timeBattleTo() const { return SVExtension::GetInt(obj, "timeBattleTo"); }
int SVInfo::timeTeamAt() const { return SVExtension::GetInt(obj, "timeTeamAt"); }
int SVInfo::timeTeamTo() const { return SVExtension::GetInt(obj, "timeTeamTo"); }
int SVInfo::teamBattleSec() const { return SVExtension::GetInt(obj, "TeamBattleSec"); }
float SVInfo::TBDropCo() const { return SVExtension::GetFixfloat(obj, "TBDrop1K"); }
float SVInfo::TBHpCo() const { return SVExtension::GetFixfloat(obj, "TBHp1K"); }
int SVInfo::TBEvaluateBP() const { return SVExtension::GetInt(obj, "TBEvaluateBP"); }

bool SVInfo::IsOpen(Game::Mode mode, int minute) const {
  if (mode == Game::Mode::Tutorial) return true;
  const Window w = WindowOf(mode);
  // With a window of 30 to 44, minute 44 is open and 45 is closed.
  return InWindow(w.at, w.to, minute);
}

SVInfo::Window SVInfo::WindowOf(Game::Mode mode) const {
  switch (mode) {
    case Game::Mode::Race: return {timeRaceAt(), timeRaceTo()};
    case Game::Mode::Battle: return {timeBattleAt(), timeBattleTo()};
    case Game::Mode::TeamBattle: return {timeTeamAt(), timeTeamTo()};
    case Game::Mode::Tutorial: break;
  }
  return {};
}

std::string SVInfo::WindowText(Window w) {
  // Pads to two digits: 5 gives "05", 30 stays "30".
  const auto two = [](int v) { return (v >= 0 && v < 10 ? "0" : "") + std::to_string(v); };
  std::string text = Localization::Get("ModeWindow");
  for (const auto& [mark, value] : {std::pair{std::string("{0}"), two(w.at)}, std::pair{std::string("{1}"), two(w.to)}})
    if (size_t at = text.find(mark); at != std::string::npos) text.replace(at, mark.size(), value);
  return text;
}

int SVInfo::CurrentMinute() {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(SVUser::GetRealtime().time_since_epoch()).count();
  int64_t minutes = ms / 60000;
  if (ms < 0 && ms % 60000 != 0) --minutes;  // floor: the minute that holds the instant
  // Keeps the result in 0..59 before the epoch too: -1 ms floors to minute -1, which gives 59.
  return int(((minutes % 60) + 60) % 60);
}
