#pragma once
// Immediate-mode drawing for OnGUI: boxes with text in window pixels, kept for one frame.
#include <string>
#include <vector>

#include "platform/engine/Math.h"

namespace engine::Gui {

struct BoxCommand {
  Rect rect;  // window pixels, y down from the top
  std::string text;
};

void Box(Rect rect, std::string text);
const std::vector<BoxCommand>& Commands();
void ClearCommands();

}  // namespace engine::Gui
