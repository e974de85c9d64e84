#include "stage/StageTemplates.h"

#include <string>

#include "platform/engine/World.h"
#include "stage/Map.h"
#include "stage/MapEnv.h"

using engine::Object;
namespace World = engine::World;

namespace {

// One stage environment: the look of its blocks, its sky and its music.
struct EnvEntry {
  const char* name;  // "Prefab/Map/Env" + name
  int musicID;       // a track of the music table
};

// Stage maps by template: mode letter, world number, environment.
struct MapEntry {
  const char* letter;
  int world;
  const char* env;
};

constexpr EnvEntry kEnvs[] = {
    {"Tuto", 1},        // Tiger
    {"Grass", 7},       // Eine
    {"Rocky", 8},       // Lux
    {"Frozen", 6},      // Waltz
    {"City", 9},        // Magic
    {"Flat", 13},       // Bridutch
    {"Stone", 11},      // Maple
};

constexpr MapEntry kMaps[] = {
    {"T", 0, "Tuto"},
    {"R", 1, "Grass"}, {"R", 2, "Rocky"}, {"R", 3, "Frozen"}, {"R", 4, "City"}, {"R", 5, "Grass"},
    {"R", 6, "Flat"},  {"R", 7, "City"},
    {"B", 1, "Stone"}, {"B", 2, "Rocky"}, {"B", 3, "Grass"}, {"B", 4, "Grass"}, {"B", 5, "City"},
};

// Block pieces: plain objects in the cell; their looks are drawing only.
constexpr const char* kPieces[] = {
    "Floor", "FloorB", "Block", "BlockB", "Cube", "CubeMetal",
    "PipeHeadL", "PipeHeadR", "PipeBodyL", "PipeBodyR", "FlipPipe", "FlipPipeL", "FlipPipeR", "HiddenCubeEffect",
};

void RegisterPiece(const std::string& name) {
  std::string path = "Prefab/BG/Chip/" + name;
  World::RegisterTemplate(path, [name] { return World::Create(name); });
}

void RegisterEnv(const EnvEntry& e) {
  World::RegisterTemplate(std::string("Prefab/Map/Env") + e.name, [e] {
    Object* o = World::Create(std::string("MapEnv") + e.name);
    auto* env = o->AddComponent<MapEnv>();
    std::string chip = "Prefab/BG/Chip/";
    env->prefabFloor = chip + "Floor";
    env->prefabFloorB = chip + "FloorB";
    env->prefabBlock = chip + "Block";
    env->prefabBlockB = chip + "BlockB";
    env->prefabCube = chip + "Cube";
    env->prefabCubeMetal = chip + "CubeMetal";
    env->musicID = e.musicID;
    return o;
  });
}

void RegisterMap(const MapEntry& m) {
  std::string path = std::string("Prefab/Map/Map") + m.letter + std::to_string(m.world);
  std::string env = std::string("Prefab/Map/Env") + m.env;
  World::RegisterTemplate(path, [path, env] {
    Object* o = World::Create("Map");
    o->AddComponent<Map>()->prefabMapEnv = env;
    return o;
  });
}

}  // namespace

void RegisterStageTemplates() {
  for (const char* piece : kPieces) RegisterPiece(piece);
  for (const auto& e : kEnvs) RegisterEnv(e);
  for (const auto& m : kMaps) RegisterMap(m);
}
