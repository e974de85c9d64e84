#pragma once
// The frame-rate overlay: one per process, kept across scenes; a second copy destroys itself.
#include <string>

#include "platform/engine/Object.h"

class Stats : public engine::Component {
 public:
  bool show = true;
  bool showMem = false;
  bool showInEditor = false;
  float fps = 0;
  float fpsAverage = 0;
  float fpsUpdate = 0;
  float lastCollect = 0;
  int lastCollectNum = 0;
  float delta = 0;
  float lastDeltaTime = 0;
  int allocRate = 0;
  int lastAllocMemory = 0;
  float lastAllocSet = -9999;
  int allocMem = 0;
  int collectAlloc = 0;
  int peakAlloc = 0;

  static Stats* instance() { return instance_; }

  void Awake() override;
  void OnDestroy() override;
  void OnGUI() override;
  // The overlay's text for the current values.
  std::string Text() const;

 private:
  static inline Stats* instance_ = nullptr;
  double lastGuiRealtime_ = -1;
};
