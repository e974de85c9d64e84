/*
 * Connects cloud completions to the frame loop and tears down the backend singletons.
 */
#include "backend/SVStartup.h"

#include "backend/SVInfo.h"
#include "backend/SVStateUI.h"
#include "backend/SVUser.h"
#include "backend/SVVersionChecker.h"
#include "platform/cloud/Client.h"
#include "platform/engine/World.h"

namespace SVStartup {

int InstallCloudPump() {
  return engine::World::AddHook(engine::FramePhase::Deliver, [] {
    // Looked up every frame, so a client set up after the hook was installed is polled too.
    if (cloud::Client* c = cloud::Client::Instance()) c->Poll();
  });
}

void Reset() {
  SVUser::Reset();
  SVInfo::Reset();
  SVVersionChecker::Reset();
  if (SVStateUI::I) engine::World::Destroy(SVStateUI::I->gameObject());
  SVStateUI::I = nullptr;
}

}  // namespace SVStartup
