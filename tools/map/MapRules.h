#pragma once
// What the match flows rely on in a race or battle map: room on the starting grid, a reachable goal, a loop
// wide enough for the battle window, a seamless join. `kestrova-map check` applies them to the maps of the
// stage lists; the map test applies them to every shipped map built by Map::Create.
#include <string>
#include <vector>

#include "platform/engine/Math.h"

class Map;

namespace maptool {

// Where the match flows put runners before the start, by mode: the race's four grid places, the battle's
// five, the team battle's ten waiting places and the ten team places (five red, five blue).
std::vector<engine::Vector2> StartSlots(int mode);
// Where finished racers line up at the goal, places 1 to 6.
std::vector<engine::Vector2> GoalSlots(const Map& map);

constexpr float kRunnerRadius = 7.5f;
// The battle window holds 512 units around the camera; a loop at least this wide never needs a column twice.
constexpr int kMinLoopColumns = 33;
// The battle podium stands at y 356 to 400: the map must end below it.
constexpr int kMaxBattleRows = 21;
// A battle map carries at least this many coins.
constexpr int kMinBattleCoins = 24;

// Every broken rule of the map for `mode` (Game::Mode value), one text each; empty when it is fit to play.
std::vector<std::string> CheckRules(const Map& map, int mode);

// The Game::Mode value a map name plays in by the stage lists (race maps, battle maps, the tutorial);
// -1 when the name is in no list.
int ModeOfMapName(const std::string& name);

}  // namespace maptool
