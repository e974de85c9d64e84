/*
 * Switches game updates and engine time off and on together.
 */
#include "frame/GameBehaviour.h"

#include "platform/engine/Time.h"

void GameBehaviour::SetPause(bool flag) {
  pause_ = flag;
  engine::Time::SetTimeScale(flag ? 0.0f : 1.0f);
}
