#pragma once
// The drawing side of a platform. Every frame, after the world has updated, the current renderer is given
// the frame's draw list; screenshots are taken of the last frame it drew.
#include <filesystem>
#include <string>

#include "platform/engine/DrawList.h"
#include "platform/engine/Image.h"

namespace render {

class Renderer {
 public:
  virtual ~Renderer() = default;
  virtual void Draw(const engine::DrawList& frame) = 0;
  // The last drawn frame at window resolution; empty when nothing has been drawn or it cannot read it.
  virtual engine::Image ReadPixels() = 0;
};

// Makes `renderer` the one the Render phase draws with (null: draw nothing) and adds that phase's hook
// to the World. Call again after World::Reset, which forgets hooks.
void Attach(Renderer* renderer);
Renderer* Current();

// Draws the live scene with the current renderer at once (the Render hook calls it).
void DrawFrame();

}  // namespace render
