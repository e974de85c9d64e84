/*
 * Registers builder functions for the stage templates under path strings: block pieces, themed
 * looks, skies, clouds, the goal flag, environments and maps. The tables at the top hold the data
 * and the Register functions turn each row into a lambda that builds the object on demand.
 * Templates refer to one another by path text alone: a map names its environment, and an
 * environment names its pieces, sky and clouds. A name in one table must therefore match its
 * counterpart exactly, since nothing here checks that a path leads to a registered template.
 */
#include "stage/StageTemplates.h"

#include <string>

#include "AssetNames.h"
#include "platform/engine/SpriteRenderer.h"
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
  int clouds;        // background cloud layers
  const char* sky;   // "Prefab/BG/" + sky, a sky template below
  const char* look;  // the block pieces' colours: "" the green country's, else a theme below
};

// Stage maps by template: mode letter, world number, environment.
struct MapEntry {
  const char* letter;
  int world;
  const char* env;
};

// A new row needs a sky that RegisterBackdrops registers and a look that is either empty or the
// name of a kLooks row. Rows can share a sky, as Tuto, Grass and House do.
constexpr EnvEntry kEnvs[] = {
    {"Tuto", 1, 3, "Sky", ""},                // Tiger
    {"Grass", 7, 3, "Sky", ""},               // Eine
    {"Rocky", 8, 2, "SkyRocky", "Rock"},      // Lux
    {"Frozen", 6, 2, "SkyFrozen", "Snow"},    // Waltz
    {"City", 9, 2, "SkyCity", "City"},        // Magic
    {"Arcade", 12, 0, "SkyArcade", "Neon"},   // Mambo: the video-game race, under a black sky without clouds
    {"Flat", 13, 3, "SkyFlat", ""},           // Bridutch
    {"Night", 10, 1, "SkyNight", "Night"},    // Wachet: the last race, the city by night
    {"Stone", 11, 2, "SkyStone", "Stone"},    // Maple
    {"China", 0, 2, "SkyChina", "Temple"},    // Rhapsody
    {"House", 15, 3, "Sky", ""},              // SingleBL1
};

// The last column must be the name of a kEnvs row. One environment can serve several maps: Grass
// is used by R1 and B4, City by R4 and B5.
constexpr MapEntry kMaps[] = {
    {"T", 0, "Tuto"},
    {"R", 1, "Grass"}, {"R", 2, "Rocky"}, {"R", 3, "Frozen"}, {"R", 4, "City"}, {"R", 5, "Arcade"},
    {"R", 6, "Flat"},  {"R", 7, "Night"},
    {"B", 1, "Stone"}, {"B", 2, "China"}, {"B", 3, "House"}, {"B", 4, "Grass"}, {"B", 5, "City"},
};

namespace sprite = asset_names::sprite;

// Block pieces ("Prefab/BG/Chip/" + name): a sprite in the cell; the rules never look at it.
struct Piece {
  const char* name;
  std::string_view sprite;
  int sortingOrder;
};

// These are the unthemed pieces. The five that kLooks recolours (Floor, FloorB, Block, BlockB,
// Cube) appear here in the version an environment with an empty look uses. HiddenCubeEffect sorts
// at 10, apart from the other pieces at 0.
const Piece kPieces[] = {
    {"Floor", sprite::FloorTop, 0},       {"FloorB", sprite::FloorBody, 0},     {"Block", sprite::BlockTop, 0},
    {"BlockB", sprite::BlockBody, 0},     {"Cube", sprite::Cube, 0},            {"CubeMetal", sprite::CubeMetal, 0},
    {"PipeHeadL", sprite::PipeHeadL, 0},  {"PipeHeadR", sprite::PipeHeadR, 0},  {"PipeBodyL", sprite::PipeBodyL, 0},
    {"PipeBodyR", sprite::PipeBodyR, 0},  {"FlipPipe", sprite::FlipPipe, 0},    {"FlipPipeL", sprite::FlipPipeL, 0},
    {"FlipPipeR", sprite::FlipPipeR, 0},  {"HiddenCubeEffect", sprite::HiddenCubeEffect, 10},
};

void RegisterPiece(const Piece& p) {
  // The lambda holds its own copy of the row, because it runs later, when an object is built from
  // the template.
  World::RegisterTemplate(std::string("Prefab/BG/Chip/") + p.name,
                          [p] { return SpriteObject(p.name, p.sprite, p.sortingOrder); });
}

// The ground, brick and cube pieces in an environment's colours: "Prefab/BG/Chip/" + piece + theme.
struct Look {
  const char* name;
  std::string_view floor, floorB, block, blockB, cube;
};

const Look kLooks[] = {
    {"Snow", sprite::FloorTopSnow, sprite::FloorBodySnow, sprite::BlockTopSnow, sprite::BlockBodySnow, sprite::CubeSnow},
    {"Rock", sprite::FloorTopRock, sprite::FloorBodyRock, sprite::BlockTopRock, sprite::BlockBodyRock, sprite::CubeRock},
    {"City", sprite::FloorTopCity, sprite::FloorBodyCity, sprite::BlockTopCity, sprite::BlockBodyCity, sprite::CubeCity},
    {"Night", sprite::FloorTopNight, sprite::FloorBodyNight, sprite::BlockTopNight, sprite::BlockBodyNight,
     sprite::CubeNight},
    {"Neon", sprite::FloorTopNeon, sprite::FloorBodyNeon, sprite::BlockTopNeon, sprite::BlockBodyNeon, sprite::CubeNeon},
    {"Temple", sprite::FloorTopTemple, sprite::FloorBodyTemple, sprite::BlockTopTemple, sprite::BlockBodyTemple,
     sprite::CubeTemple},
    {"Stone", sprite::FloorTopStone, sprite::FloorBodyStone, sprite::BlockTopStone, sprite::BlockBodyStone,
     sprite::CubeStone},
};

void RegisterLook(const Look& l) {
  const std::pair<const char*, std::string_view> pieces[] = {
      {"Floor", l.floor}, {"FloorB", l.floorB}, {"Block", l.block}, {"BlockB", l.blockB}, {"Cube", l.cube}};
  for (auto [piece, spriteName] : pieces) {
    // The theme goes after the whole piece name, so the body piece of Snow is "FloorBSnow".
    // RegisterEnv joins its paths in the same order, and the two must stay in step.
    const std::string name = std::string(piece) + l.name;
    // The capture copies the view, not the characters, so the sprite names must live as long as
    // the registered template.
    World::RegisterTemplate("Prefab/BG/Chip/" + name, [name, spriteName = spriteName] { return SpriteObject(name, spriteName, 0); });
  }
}

// The sky: a one-column picture stretched over the whole view, far behind everything.
void RegisterBackdrops() {
  const std::pair<const char*, std::string_view> skies[] = {
      {"Prefab/BG/Sky", sprite::Sky},           {"Prefab/BG/SkyLast", sprite::SkyLast},
      {"Prefab/BG/SkyRocky", sprite::SkyRocky}, {"Prefab/BG/SkyFrozen", sprite::SkyFrozen},
      {"Prefab/BG/SkyCity", sprite::SkyCity},   {"Prefab/BG/SkyArcade", sprite::SkyArcade},
      {"Prefab/BG/SkyFlat", sprite::SkyFlat},   {"Prefab/BG/SkyNight", sprite::SkyNight},
      {"Prefab/BG/SkyStone", sprite::SkyStone}, {"Prefab/BG/SkyChina", sprite::SkyChina},
  };
  for (auto [path, name] : skies)
    World::RegisterTemplate(path, [name = name] {
      Object* o = SpriteObject("Sky", name, -100);
      o->transform.SetLocalPosition({0, 0, 20});
      // The vertical factor is 4.4, which brings a picture 40 units tall to 176 units.
      o->transform.SetLocalScale({272, 176.0f / 40.0f, 1});
      return o;
    });
  World::RegisterTemplate(GoalFlag::kTemplate, [] { return SpriteObject("GoalFlag", sprite::GoalPole, 1); });
  struct Cloud {
    const char* path;
    std::string_view sprite;
    float y;
  };
  for (const Cloud& c : {Cloud{"Prefab/BG/Cloud1", sprite::BGCloud1, 136}, Cloud{"Prefab/BG/Cloud2", sprite::BGCloud2, 112},
                         Cloud{"Prefab/BG/Cloud3", sprite::BGCloud3, 152}})
    World::RegisterTemplate(c.path, [c] {
      Object* o = SpriteObject("BGCloud", c.sprite, -90);
      // BGCloud::Start takes this position as its base, so x sets the layer's phase within the
      // 768-unit repeat. Taking it from the height gives 272, 224 and 304, which keeps the three
      // layers from lining up.
      o->transform.SetPosition({c.y * 2, c.y, 10});
      o->AddComponent<BGCloud>();
      return o;
    });
}

void RegisterEnv(const EnvEntry& e) {
  World::RegisterTemplate(std::string("Prefab/Map/Env") + e.name, [e] {
    Object* o = World::Create(std::string("MapEnv") + e.name);
    auto* env = o->AddComponent<MapEnv>();
    std::string chip = "Prefab/BG/Chip/";
    // For Rocky, whose look is "Rock", this gives "Prefab/BG/Chip/FloorRock"; for Grass the look
    // is empty and the plain "Prefab/BG/Chip/Floor" results. The metal cube, box and fragment
    // paths below take no theme, so they are the same in every environment.
    env->prefabFloor = chip + "Floor" + e.look;
    env->prefabFloorB = chip + "FloorB" + e.look;
    env->prefabBlock = chip + "Block" + e.look;
    env->prefabBlockB = chip + "BlockB" + e.look;
    env->prefabCube = chip + "Cube" + e.look;
    env->prefabCubeMetal = chip + "CubeMetal";
    env->prefabExBox = chip + "ExBox";
    env->prefabEffectBlock0 = chip + "EffectBlock0";
    env->prefabEffectBlock1 = chip + "EffectBlock1";
    env->prefabEffectBlock2 = chip + "EffectBlock2";
    env->prefabSky = std::string("Prefab/BG/") + e.sky;
    env->prefabSkyLast = "Prefab/BG/SkyLast";
    // The count adds layers from the first upward: 2 sets Cloud1 and Cloud2. A path left unset
    // stays empty, and MapEnv::Start skips it.
    if (e.clouds > 0) env->prefabBGCloud1 = "Prefab/BG/Cloud1";
    if (e.clouds > 1) env->prefabBGCloud2 = "Prefab/BG/Cloud2";
    if (e.clouds > 2) env->prefabBGCloud3 = "Prefab/BG/Cloud3";
    env->musicID = e.musicID;
    return o;
  });
}

void RegisterMap(const MapEntry& m) {
  std::string path = std::string("Prefab/Map/Map") + m.letter + std::to_string(m.world);
  std::string env = std::string("Prefab/Map/Env") + m.env;
  World::RegisterTemplate(path, [path, env] {
    Object* o = World::Create("Map");
    // Only the environment's path is stored. Building this object neither loads a grid nor creates
    // the environment; that takes a later step on the Map.
    o->AddComponent<Map>()->prefabMapEnv = env;
    return o;
  });
}

}  // namespace

Object* SpriteObject(const std::string& name, std::string_view spriteName, int sortingOrder) {
  Object* o = World::Create(name);
  auto* r = o->AddComponent<engine::SpriteRenderer>();
  // Copied into the renderer, so the caller's view need only be valid during this call.
  r->sprite = std::string(spriteName);
  r->sortingOrder = sortingOrder;
  return o;
}

std::string MapEnvTemplate(int mode, int world) {
  // Comparing whole paths leaves the choice of the mode's letter to Map::TemplatePath. A result of
  // "Prefab/Map/MapR2" matches the row R, 2 and returns "Prefab/Map/EnvRocky".
  const std::string path = Map::TemplatePath(mode, world);
  for (const auto& m : kMaps)
    if (path == std::string("Prefab/Map/Map") + m.letter + std::to_string(m.world))
      return std::string("Prefab/Map/Env") + m.env;
  return {};
}

void RegisterStageTemplates() {
  for (const Piece& piece : kPieces) RegisterPiece(piece);
  for (const Look& look : kLooks) RegisterLook(look);
  RegisterBackdrops();
  for (const auto& e : kEnvs) RegisterEnv(e);
  for (const auto& m : kMaps) RegisterMap(m);
}
