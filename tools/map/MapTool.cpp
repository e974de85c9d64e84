#include "MapTool.h"

#include <tinyxml2.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "MapRules.h"
#include "MapSource.h"

#include "platform/Files.h"
#include "platform/Log.h"
#include "frame/Game.h"
#include "platform/engine/Camera.h"
#include "platform/engine/DrawList.h"
#include "platform/engine/Image.h"
#include "platform/engine/SpriteAtlas.h"
#include "platform/engine/World.h"
#include "platform/headless/Headless.h"
#include "stage/Map.h"
#include "stage/MapEnv.h"
#include "stage/StageTemplates.h"
#include "stage/TileMapLoader.h"

namespace maptool {
namespace {

namespace fs = std::filesystem;

// The map as the game builds it from the file's grid.
struct Loaded {
  TileMapResult result;
  Map* map = nullptr;
};

Loaded Load(const fs::path& file) {
  Loaded l;
  l.result = TileMapLoader::LoadFile(file, file.string());
  if (!l.result.grid) return l;
  engine::World::Reset();
  l.map = engine::World::Create("Map")->AddComponent<Map>();
  l.map->InitGrid(file.stem().string(), *l.result.grid);
  return l;
}

// The Tiled tileset reference: the loader reads tile k as chip k, which holds only with firstgid 1.
void CheckTileset(const fs::path& file, std::vector<std::string>& problems) {
  tinyxml2::XMLDocument doc;
  if (doc.LoadFile(file.string().c_str()) != tinyxml2::XML_SUCCESS) return;
  const auto* map = doc.FirstChildElement("map");
  if (!map) return;
  const auto* tileset = map->FirstChildElement("tileset");
  std::string where = file.string() + ":" + std::to_string(tileset ? tileset->GetLineNum() : map->GetLineNum()) + ": ";
  if (!tileset) {
    problems.push_back(where + "no tileset: the map cannot be opened in the editor");
    return;
  }
  if (tileset->IntAttribute("firstgid", 0) != 1)
    problems.push_back(where + "the tileset's firstgid must be 1 (tile k is chip k)");
  if (map->Attribute("width") && map->Attribute("height")) {
    const auto* layer = map->FirstChildElement("layer");
    if (layer && (layer->IntAttribute("width") != map->IntAttribute("width") ||
                  layer->IntAttribute("height") != map->IntAttribute("height")))
      problems.push_back(file.string() + ":" + std::to_string(layer->GetLineNum()) +
                         ": the layer's size differs from the map's");
  }
}

// What a chip needs around it to work as its object expects; null when it has it (or needs nothing).
const char* MissingNeighbour(const Map& map, int x, int y) {
  using Chip = Map::Chip;
  const Chip c = map.GetChipLayout(x, y);
  auto at = [&](int dx, int dy) { return map.GetChipLayout(x + dx, y + dy); };
  switch (c) {
    case Chip::PipeFlower:
    case Chip::PipePaclion:
    case Chip::PipePaclions:
    case Chip::PipeInvadors:
    case Chip::PipeShips: {
      // It sits on the cell above a pipe's left half: pipe below and below-right, an even run to the left.
      int run = 0;
      while (run < map.wide() && at(-(run + 1), -1) == Chip::Pipe) ++run;
      if (at(0, -1) != Chip::Pipe || at(1, -1) != Chip::Pipe || run % 2 != 0)
        return "needs the left half of a pipe directly below it";
      return nullptr;
    }
    case Chip::Spike:
    case Chip::SpikeCycle:
    case Chip::SpikeHide:
    case Chip::SpikeHideMega:
    case Chip::SpikeMurio:
      // A spike is fixed to a solid chip beside it; without one it floats, pointing up.
      if (!Map::IsBlock(at(0, -1)) && !Map::IsBlock(at(0, 1)) && !Map::IsBlock(at(-1, 0)) && !Map::IsBlock(at(1, 0)))
        return "needs a solid chip beside it to carry it";
      return nullptr;
    default: return nullptr;
  }
}

}  // namespace

std::vector<std::string> Check(const fs::path& file) {
  std::vector<std::string> problems;
  Loaded l = Load(file);
  if (!l.result.grid) {
    problems.push_back(l.result.error);
    return problems;
  }
  for (const auto& n : l.result.notes) {
    std::string at = file.string();
    if (n.line > 0) at += ":" + std::to_string(n.line);
    if (n.column > 0) at += ":" + std::to_string(n.column);
    problems.push_back(at + ": " + n.text);
  }
  if (l.result.layers == 0) problems.push_back(file.string() + ": no layer: the map is empty");
  else if (l.map->wide() == 0 || l.map->high() == 0) problems.push_back(file.string() + ": the map has no cells");
  CheckTileset(file, problems);

  for (int y = l.map->high() - 1; y >= 0; --y)
    for (int x = 0; x < l.map->wide(); ++x) {
      Map::Chip c = l.map->mapLayout(x, y);
      const char* why = nullptr;
      if (!Map::HasChipName(c)) why = "has no chip of that number";
      else if (c == Map::Chip::ExBox5 || c == Map::Chip::HelmetStand || c == Map::Chip::Dummy147 ||
               c == Map::Chip::Dummy166 || c == Map::Chip::Dummy167 || c == Map::Chip::Dummy199)
        why = "is a reserved chip that creates nothing";
      const char* missing = why ? nullptr : MissingNeighbour(*l.map, x, y);
      if (!why && !missing) continue;
      int line = size_t(y) < l.result.rowLines.size() ? l.result.rowLines[size_t(y)] : 0;
      const std::string where =
          file.string() + (line ? ":" + std::to_string(line) : "") + ": cell (" + std::to_string(x) + ", " +
          std::to_string(y) + "): ";
      if (why) problems.push_back(where + "value " + std::to_string(l.result.grid->Get(x, y)) + " " + why);
      else problems.push_back(where + Map::ChipName(c) + " " + missing);
    }
  // A map of the stage lists must also be fit for its mode.
  if (const int mode = ModeOfMapName(file.stem().string()); mode >= 0)
    for (const auto& p : CheckRules(*l.map, mode)) problems.push_back(file.string() + ": " + p);
  return problems;
}

bool Build(const fs::path& source, const fs::path& tmx, std::string* error) {
  SourceMap map;
  if (!ReadSource(source, map, error)) return false;
  std::ofstream out(tmx, std::ios::binary | std::ios::trunc);
  out << ToTmx(map);
  out.close();
  if (!out) {
    if (error) *error = tmx.string() + ": cannot write";
    return false;
  }
  return true;
}

bool Dump(const fs::path& file, std::string& out, std::string* error) {
  Loaded l = Load(file);
  if (!l.result.grid) {
    if (error) *error = l.result.error;
    return false;
  }
  out = std::to_string(l.map->wide()) + " " + std::to_string(l.map->high()) + "\n";
  for (int y = l.map->high() - 1; y >= 0; --y) {
    for (int x = 0; x < l.map->wide(); ++x) {
      if (x) out += ',';
      out += std::to_string(int32_t(l.map->mapChips(x, y)));
    }
    out += '\n';
  }
  return true;
}

namespace {

// The tile pictures of a Tiled tileset file.
struct Tileset {
  int tileW = 0, tileH = 0, columns = 0;
  engine::Image image;
};

bool LoadTileset(const fs::path& tsx, Tileset& t, std::string* error) {
  tinyxml2::XMLDocument doc;
  if (doc.LoadFile(tsx.string().c_str()) != tinyxml2::XML_SUCCESS) {
    if (error) *error = tsx.string() + ": cannot read the tileset";
    return false;
  }
  const auto* set = doc.FirstChildElement("tileset");
  const auto* img = set ? set->FirstChildElement("image") : nullptr;
  if (!img || !img->Attribute("source")) {
    if (error) *error = tsx.string() + ": the tileset names no image";
    return false;
  }
  t.tileW = set->IntAttribute("tilewidth");
  t.tileH = set->IntAttribute("tileheight");
  t.columns = set->IntAttribute("columns");
  if (t.tileW <= 0 || t.tileH <= 0 || t.columns <= 0) {
    if (error) *error = tsx.string() + ": the tileset has no tile size or columns";
    return false;
  }
  t.image = engine::LoadPng(tsx.parent_path() / img->Attribute("source"), error);
  return !t.image.empty();
}

// The tileset the map names, beside the map; else the one the build baked.
fs::path TilesetOf(const fs::path& file) {
  tinyxml2::XMLDocument doc;
  if (doc.LoadFile(file.string().c_str()) == tinyxml2::XML_SUCCESS)
    if (const auto* map = doc.FirstChildElement("map"))
      if (const auto* ts = map->FirstChildElement("tileset"))
        if (const char* src = ts->Attribute("source")) {
          fs::path beside = file.parent_path() / src;
          if (fs::exists(beside)) return beside;
        }
  return Files::AssetPath() / "Maps/tiles.tsx";
}

// The environment of a shipped map, found by its name in the stage lists; the training's for any other map.
std::string EnvTemplateOf(const std::string& mapName) {
  for (int mode : {int(Game::Mode::Race), int(Game::Mode::Battle)})
    for (int world = 1; !Map::MapName(mode, world).empty(); ++world)
      if (Map::MapName(mode, world) == mapName) return MapEnvTemplate(mode, world);
  return MapEnvTemplate(int(Game::Mode::Tutorial), 0);
}

// Blends tile k of the tileset over cell (x, y) of the picture (row 0 at the bottom).
void DrawTile(engine::Image& out, const Tileset& t, int k, int x, int y, int h) {
  int sx = (k % t.columns) * t.tileW, sy = (k / t.columns) * t.tileH;
  int dx = x * t.tileW, dy = (h - 1 - y) * t.tileH;
  for (int py = 0; py < t.tileH; ++py)
    for (int px = 0; px < t.tileW; ++px) {
      engine::Image::Pixel s = t.image.At(sx + px, sy + py), d = out.At(dx + px, dy + py);
      auto mix = [&](uint8_t a, uint8_t b) { return uint8_t((a * s.a + b * (255 - s.a)) / 255); };
      out.Set(dx + px, dy + py, {mix(s.r, d.r), mix(s.g, d.g), mix(s.b, d.b), 255});
    }
}

// A long picture laid out in bands `bandW` pixels wide, top to bottom, with a dark rule between them.
engine::Image InBands(const engine::Image& full, int bandW) {
  const int bands = (full.width + bandW - 1) / bandW, gap = 4, bandH = full.height + gap;
  engine::Image out = engine::Image::Filled(bandW, bands * bandH - gap, {40, 40, 56, 255});
  for (int x = 0; x < full.width; ++x)
    for (int y = 0; y < full.height; ++y) out.Set(x % bandW, (x / bandW) * bandH + y, full.At(x, y));
  return out;
}

}  // namespace

bool Render(const fs::path& file, const fs::path& png, std::string* error, int wrap) {
  Loaded l = Load(file);
  if (!l.result.grid) {
    if (error) *error = l.result.error;
    return false;
  }
  Tileset t;
  if (!LoadTileset(TilesetOf(file), t, error)) return false;
  int w = l.map->wide(), h = l.map->high();
  if (w == 0 || h == 0) {
    if (error) *error = file.string() + ": the map has no cells";
    return false;
  }
  // Solid chips are built by the map itself from its environment's pieces, exactly as in play, and painted
  // like a screenshot; what the map does not build (boxes, coins, enemies, devices) keeps its editor tile,
  // so the picture shows both what a player sees and where each object stands.
  RegisterStageTemplates();
  if (!engine::Atlas::Find("Sky")) engine::Atlas::LoadFolder(Files::AssetPath() / "sprites");
  engine::World::Instantiate(EnvTemplateOf(l.map->mapName));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if (Map::IsBlock(l.map->mapChips(x, y))) l.map->CreateChipObject(l.map->mapChips(x, y), x, y, 0);
  engine::Object* cam = engine::World::Create("Main Camera");
  auto* c = cam->AddComponent<engine::Camera>();
  c->orthographicSize = float(h * t.tileH) / 2;
  c->aspect = float(w) / float(h);
  c->viewport = {0, 0, 1, 1};
  c->background = {120 / 255.0f, 168 / 255.0f, 248 / 255.0f, 1};
  // Cell (0, 0) is centred on the origin: the picture's left edge is half a cell to its left.
  cam->transform.SetPosition({float(w * t.tileW) / 2 - 8, float(h * t.tileH) / 2 - 8, -10});
  engine::Image out = headless::Paint(engine::CollectDrawList(), w * t.tileW, h * t.tileH);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      int k = int32_t(l.map->mapChips(x, y));
      if (k > 0 && !l.map->GetBlock(x, y)) DrawTile(out, t, k, x, y, h);
    }
  engine::World::Reset();
  if (wrap > 0 && wrap < w) out = InBands(out, wrap * t.tileW);
  return engine::SavePng(png, out, error);
}

int Main(int argc, char** argv) {
  Log::SetEcho(false);  // the tool prints its own findings
  std::string cmd = argc > 1 ? argv[1] : "";
  auto usage = [] {
    std::fprintf(stderr,
                 "usage: kestrova-map check FILE.tmx...\n"
                 "       kestrova-map dump FILE.tmx\n"
                 "       kestrova-map render FILE.tmx OUT.png [--wrap COLUMNS]\n"
                 "       kestrova-map build SOURCE.txt OUT.tmx\n");
    return 2;
  };
  if (cmd == "check" && argc > 2) {
    int bad = 0;
    for (int i = 2; i < argc; ++i) {
      auto problems = Check(argv[i]);
      for (const auto& p : problems) std::printf("%s\n", p.c_str());
      if (problems.empty()) std::printf("%s: ok\n", argv[i]);
      else ++bad;
    }
    return bad ? 1 : 0;
  }
  if (cmd == "dump" && argc == 3) {
    std::string out, error;
    if (!Dump(argv[2], out, &error)) {
      std::fprintf(stderr, "%s\n", error.c_str());
      return 1;
    }
    std::fwrite(out.data(), 1, out.size(), stdout);
    return 0;
  }
  if (cmd == "build" && argc == 4) {
    std::string error;
    if (!Build(argv[2], argv[3], &error)) {
      std::fprintf(stderr, "%s\n", error.c_str());
      return 1;
    }
    return 0;
  }
  if (cmd == "render" && (argc == 4 || (argc == 6 && std::string(argv[4]) == "--wrap"))) {
    std::string error;
    const int wrap = argc == 6 ? std::atoi(argv[5]) : 0;
    if (argc == 6 && wrap <= 0) return usage();
    if (!Render(argv[2], argv[3], &error, wrap)) {
      std::fprintf(stderr, "%s\n", error.c_str());
      return 1;
    }
    return 0;
  }
  return usage();
}

}  // namespace maptool
