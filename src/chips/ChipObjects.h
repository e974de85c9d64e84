#pragma once
// The objects map chips create beyond plain block pieces (boxes, coins, walking enemies, devices), and the
// switch that installs the stage's pieces, items and enemies into a play.
#include "platform/engine/Math.h"
#include "stage/Map.h"

namespace ChipObjects {
// Creates the object of `pixel` at cell (x, y) shifted by ofsX; false when this chip has no object here.
bool Create(Map& map, Map::Chip pixel, int x, int y, float ofsX);
// Where the warp at cell (x, y) of kind `pixel` leads (x 0: no partner).
engine::Vector2 WarpTarget(const Map& map, Map::Chip pixel, int x, int y);
}  // namespace ChipObjects

namespace StageDevices {
// Registers the templates of boxes, devices, items, weapons, coins and walking enemies, and installs the
// chip objects, block fragments, item and weapon messages and coin drops. Call once after the stage's own
// templates (RegisterStageTemplates) and again after a full engine reset.
void Install();
}  // namespace StageDevices
