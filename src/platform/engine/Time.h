#pragma once
// Engine time. The frame is fixed at 60 per second; the time scale stretches game-timed things
// (animations, delayed destroys), and pausing sets it to 0.
namespace engine::Time {

constexpr int kFramesPerSecond = 60;
constexpr float kFrameSeconds = 1.0f / kFramesPerSecond;

float deltaTime();           // scaled frame time
float unscaledDeltaTime();   // always one frame
float timeScale();
void SetTimeScale(float scale);
double time();               // scaled seconds since start
double unscaledTime();       // frames × frame time since start
double realtimeSinceStartup();  // wall-clock seconds since the process started
int frameCount();

}  // namespace engine::Time
