#pragma once
// What kestrova-map does, as functions the tests call too.
#include <filesystem>
#include <string>
#include <vector>

namespace maptool {

// Every problem of a map file, each with its position ("file:line: text" or "file: cell (x, y): text").
// Empty when the game would load the map cleanly and, for a map of the stage lists, it keeps the rules of
// its mode (MapRules.h).
std::vector<std::string> Check(const std::filesystem::path& file);

// The chip grid as the game loads it: "width height", then one line per row from the top row down, chip
// values separated by commas. False with the reason in *error when the map cannot load.
bool Dump(const std::filesystem::path& file, std::string& out, std::string* error);

// A PNG of the whole map drawn with the tileset's tiles (one pixel per world unit); with `wrap` > 0 a long
// map is laid out in bands of that many columns, one under the other.
bool Render(const std::filesystem::path& file, const std::filesystem::path& png, std::string* error, int wrap = 0);

// The Tiled map of a map source (MapSource.h), written to `tmx`.
bool Build(const std::filesystem::path& source, const std::filesystem::path& tmx, std::string* error);

// The command line: "check FILE...", "dump FILE", "render FILE OUT.png", "build SOURCE OUT.tmx". Returns
// the exit code.
int Main(int argc, char** argv);

}  // namespace maptool
