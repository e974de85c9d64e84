#pragma once
// The objects map chips create beyond plain block pieces (boxes, coins, walking enemies, devices), and the
// templates and hooks that bring the stage's pieces, items and enemies into a play.
#include "platform/engine/Math.h"
#include "stage/Map.h"

namespace ChipObjects {
// Creates the object of `pixel` at cell (x, y) shifted by ofsX; false when this chip has no object here.
bool Create(Map& map, Map::Chip pixel, int x, int y, float ofsX);
// Where the warp at cell (x, y) of kind `pixel` leads (x 0: no partner).
engine::Vector2 WarpTarget(const Map& map, Map::Chip pixel, int x, int y);
}  // namespace ChipObjects

namespace StageDevices {
// The templates of boxes, devices, items, weapons, coins and walking enemies. Call after the stage's own
// templates (RegisterStageTemplates), and again after a full engine reset.
void RegisterTemplates();
// Fills the hooks the stage and the runner call into here: the chip objects (Map::chipObjects), the box
// knock without a box object (Map::knockItem), block fragments (Map::blockBreakEffects), and the item side
// of the runner (its item and weapon messages, Runner::hooks.fireWeapon and dropCoins). A program calls it
// from its one wiring place.
void WireHooks();
// Both at once, for tests that want a whole stage.
void Install();
}  // namespace StageDevices
