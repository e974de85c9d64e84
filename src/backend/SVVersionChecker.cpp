/*
 * Decides whether this build may play by comparing its version with one number fetched from the
 * backend. The public Check answers from the remembered status where it can; otherwise the private
 * Check fetches the record and Finish turns the result into the next status. The callback stays in
 * cbSucceed until the build proves playable, so a retry after an error still reaches it.
 */
#include "backend/SVVersionChecker.h"

#include "backend/SVSettings.h"
#include "backend/SVStateUI.h"
#include "platform/Localization.h"
#include "platform/Log.h"
#include "platform/Url.h"
#include "platform/engine/World.h"

namespace {
constexpr const char* kVersionClass = "classMatchVersion";
constexpr const char* kRejectedHeader = "E401001";

// Sends the answer on the overlay of the moment (a scene may have replaced it while the fetch ran).
void Finish(const cloud::Result& r);
}  // namespace

void SVVersionChecker::Check(SVSucceed callback) {
  if (status == Status::NeedUpdate) {
    ShowNeedUpdate();
    return;
  }
  if (status == Status::Playable) {
    if (callback) callback();
    return;
  }
  cbSucceed = std::move(callback);
  // A second chain while the fetch is out takes over its callback instead of sending another.
  if (status == Status::Waiting) return;
  Check();
}

void SVVersionChecker::Check() {
  SVStateUI* ui = SVStateUI::I;
  if (ui) {
    ui->SetCallbackErrorOK({"SVVersionChecker.Check", [] { Check(); }});
    ui->ShowBusy();
  }
  // Set before the request, so the status written by Finish stands even if the answer comes at
  // once.
  status = Status::Waiting;
  cloud::Client* client = Cloud();
  if (!client) {
    Finish(NoClientError());
    return;
  }
  cloud::Record rec = client->Reference(kVersionClass, client->config().versionRecordId);
  client->Fetch(rec, [rec](const cloud::Result& r) {
    if (!r) {
      auto ver = rec.GetInt("ver");
      // A missing field must count as an error: the default serverVersion of 0 would pass as
      // playable.
      if (!ver) {
        Finish(cloud::Error{cloud::kErrorBadAnswer, "the version record has no \"ver\""});
        return;
      }
      serverVersion = *ver;
    }
    Finish(r);
  });
}

namespace {

void Finish(const cloud::Result& r) {
  using V = SVVersionChecker;
  SVStateUI* ui = SVStateUI::I;
  if (r) {
    // Only the first rejection is retried silently. A second one in a row shows the error, and a
    // success arms the retry again.
    if (!V::svRetry && r->code == kRejectedHeader) {
      V::svRetry = true;
      if (ui) {
        ui->HideBusy();
        ui->ClearCallbackErrorOK();
      }
      // Still Waiting at this point, which would make Check return without sending anything.
      V::status = V::Status::None;
      V::Check(V::cbSucceed);
      return;
    }
    V::status = V::Status::ConnectError;
    if (ui) ui->ShowError(*r);
    return;
  }
  V::svRetry = false;
  if (ui) {
    ui->HideBusy();
    ui->ClearCallbackErrorOK();
  }
  Log::Write("server ver=" + std::to_string(V::serverVersion) + " " + std::to_string(V::version));
  // Against version 122, a server value of 121 or 122 is playable and 123 needs an update.
  if (V::serverVersion <= V::version) {
    V::status = V::Status::Playable;
    SVSucceed done = std::move(V::cbSucceed);
    V::cbSucceed = nullptr;
    if (done) done();
  } else {
    V::status = V::Status::NeedUpdate;
    // The status is now NeedUpdate, so this call only shows the notice and the waiting callback is
    // not run.
    V::Check(nullptr);
  }
}

}  // namespace

void SVVersionChecker::ShowNeedUpdate() {
  SVStateUI* ui = SVStateUI::I;
  if (!ui) {
    Log::Error("the update notice needs the status overlay");
    return;
  }
  ui->ShowResult(Localization::Get("NewVersion"), true, [] {
    Url::Open(SVSettings::StorePage());
    engine::World::Quit();
  });
}

void SVVersionChecker::Reset() {
  serverVersion = 0;
  status = Status::None;
  cbSucceed = nullptr;
  svRetry = false;
}
