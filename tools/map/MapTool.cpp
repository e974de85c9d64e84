#include "MapTool.h"

#include <tinyxml2.h>

#include <cstdio>

#include "platform/Files.h"
#include "platform/Log.h"
#include "platform/engine/World.h"
#include "stage/Map.h"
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
      if (!why) continue;
      int line = size_t(y) < l.result.rowLines.size() ? l.result.rowLines[size_t(y)] : 0;
      problems.push_back(file.string() + (line ? ":" + std::to_string(line) : "") + ": cell (" + std::to_string(x) +
                         ", " + std::to_string(y) + "): value " + std::to_string(l.result.grid->Get(x, y)) + " " + why);
    }
  return problems;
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

bool Render(const fs::path& file, const fs::path& png, std::string* error) {
  if (error) *error = "render needs the tileset";
  return false;
}

int Main(int argc, char** argv) {
  Log::SetEcho(false);  // the tool prints its own findings
  std::string cmd = argc > 1 ? argv[1] : "";
  auto usage = [] {
    std::fprintf(stderr,
                 "usage: kestrova-map check FILE.tmx...\n"
                 "       kestrova-map dump FILE.tmx\n"
                 "       kestrova-map render FILE.tmx OUT.png\n");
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
  if (cmd == "render" && argc == 4) {
    std::string error;
    if (!Render(argv[2], argv[3], &error)) {
      std::fprintf(stderr, "%s\n", error.c_str());
      return 1;
    }
    return 0;
  }
  return usage();
}

}  // namespace maptool
