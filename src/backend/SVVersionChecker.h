#pragma once
// The first start-up step: reads the newest version from the backend's version record ("classMatchVersion",
// field "ver") and lets this build play only if it is not older. An outdated build is sent to the store
// page and can get no further; a first rejected application-key header is retried once without a word.
#include <cstdint>

#include "backend/SVBehaviour.h"

class SVVersionChecker : public SVBehaviour {
 public:
  enum class Status { None = 0, Waiting = 1, ConnectError = 2, NeedUpdate = 3, Playable = 4 };

  static constexpr int version = 122;
  static inline int64_t serverVersion = 0;
  static inline Status status = Status::None;
  static inline SVSucceed cbSucceed;
  static inline bool svRetry = false;

  // NeedUpdate: shows the update notice again and drops callback. Playable: runs callback at once.
  // Otherwise keeps callback and starts the check (unless one is already waiting for its answer).
  static void Check(SVSucceed callback);

  // Forgets the check (tests).
  static void Reset();

 private:
  static void Check();
  static void ShowNeedUpdate();
};
