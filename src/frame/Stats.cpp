/*
 * Draws a frame-rate box, with optional heap figures, from values refreshed inside OnGUI itself.
 * Awake claims the single instance, and OnGUI does nothing in any other copy. Each draw samples
 * the heap, measures the time since the previous draw, and then hands the stored values to Text
 * for formatting.
 */
#include "frame/Stats.h"

#include <malloc.h>

#include <cstdio>

#include "frame/Util.h"
#include "platform/engine/Gui.h"
#include "platform/engine/Time.h"
#include "platform/engine/World.h"

namespace {

// The heap in use. We have no garbage collector, so the collection count never changes.
int HeapBytes() {
  // The C library counts blocks it maps directly apart from uordblks, so both are added. The sum
  // is capped because the fields that hold it are int.
  struct mallinfo2 info = mallinfo2();
  size_t used = info.uordblks + info.hblkhd;
  return used > size_t(INT32_MAX) ? INT32_MAX : int(used);
}

std::string Format(const char* fmt, double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, fmt, v);
  return buf;
}

}  // namespace

void Stats::Awake() {
  if (instance_ && instance_ != this) {
    engine::World::Destroy(gameObject());
    return;
  }
  instance_ = this;
  engine::World::DontDestroyOnLoad(gameObject());
}

void Stats::OnDestroy() {
  // A duplicate being destroyed must not clear the pointer to the surviving overlay.
  if (instance_ == this) instance_ = nullptr;
}

void Stats::OnGUI() {
  if (!show || instance_ != this) return;
  const int collections = 0;
  double now = engine::Time::realtimeSinceStartup();
  if (collections != lastCollectNum) {
    lastCollectNum = collections;
    delta = float(now) - lastCollect;
    lastCollect = float(now);
    lastDeltaTime = engine::Time::deltaTime();
    collectAlloc = allocMem;
  }
  allocMem = HeapBytes();
  if (allocMem > peakAlloc) peakAlloc = allocMem;
  // The rate is the growth in bytes per sample of at least 0.3 s, not per second. When the heap
  // has shrunk, the previous rate stays.
  if (float(now) - lastAllocSet > 0.3f) {
    int growth = allocMem - lastAllocMemory;
    lastAllocMemory = allocMem;
    lastAllocSet = float(now);
    if (growth >= 0) allocRate = growth;
  }
  // The frame is fixed, so the real rate is measured between overlay draws (scaled like frame time).
  float frameTime = lastGuiRealtime_ < 0 ? 0.0f : float(now - lastGuiRealtime_) * engine::Time::timeScale();
  lastGuiRealtime_ = now;
  // Zero on the first draw and while the time scale is 0; skipping it avoids dividing by zero.
  if (frameTime > 0) {
    // The newest frame weighs half: from 0 at a steady 60 fps this gives 30, 45, 52.5.
    fpsAverage = (fpsAverage + 1.0f / frameTime) / 2.0f;
    fpsUpdate -= frameTime;
    // Starts at 0, so the first measured frame shows at once; later the figure changes about every
    // quarter second.
    if (fpsUpdate < 0) {
      fpsUpdate += 0.25f;
      fps = fpsAverage;
    }
  }
  float w = showMem ? 70.0f : 14.0f, h = showMem ? 31.0f : 6.0f;
  engine::Gui::Box({Util::uiX(20), 0, Util::uiX(w), Util::uiY(h)}, Text());
}

std::string Stats::Text() const {
  std::string text = Format("%.1f", fps) + " fps\n";
  if (showMem) {
    constexpr double kMB = 1000000.0;
    text += "Currently allocated\t\t\t" + Format("%.0f", allocMem / kMB) + "mb\n";
    text += "Peak allocated\t\t\t\t" + Format("%.0f", peakAlloc / kMB) + "mb (last\tcollect " +
            Format("%.0f", collectAlloc / kMB) + " mb)\n";
    text += "Allocation rate\t\t\t\t" + Format("%.1f", allocRate / kMB) + "mb\n";
    text += "Collection frequency\t\t" + Format("%.2f", delta) + "s\n";
    text += "Last collect delta\t\t\t" + Format("%.3f", lastDeltaTime) + "s (" +
            Format("%.1f", lastDeltaTime > 0 ? 1.0 / lastDeltaTime : 0.0) + " fps)\n";
  }
  return text;
}
