#pragma once
// Turns a tile-map document (a "map" element holding "layer" elements with comma-separated cell rows)
// into a Layer2D. Resource "Maps/<name>" is the file <asset folder>/Maps/<name>.tmx.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "stage/Layer2D.h"

// Something the parser skipped or dropped: harmless to the game, usually an authoring slip.
struct TileMapNote {
  int line = 0;    // 1-based line in the file, 0 when unknown
  int column = 0;  // 1-based, 0 when unknown
  std::string text;
};

struct TileMapResult {
  std::optional<Layer2D> grid;  // empty when the document cannot give a grid
  std::string error;            // why not: "<source>:<line>: <what>"
  std::vector<TileMapNote> notes;
  std::vector<std::string> rawTexts;  // the cell text of every layer read, in order
  int layers = 0;                     // layers read (the last one is the grid)
  int firstLayerLine = 0;             // line of the last layer read
  std::vector<int> rowLines;          // file line of each row y of the grid (0 when never written)
};

class TileMapLoader {
 public:
  // Loads the text resource and parses it; logs the raw cell text and the grid. Empty on failure, with
  // the reason logged as an error naming the file and position (also kept in LastError()).
  static std::optional<Layer2D> Load(std::string_view filename);
  static const std::string& LastError();

  // The file behind a resource name.
  static std::filesystem::path ResourcePath(std::string_view filename);
  // Reads and parses a file (no logging). `source` names it in messages; empty means the path.
  static TileMapResult LoadFile(const std::filesystem::path& path, std::string_view source = {});
  // Parses a document held in memory (no logging).
  static TileMapResult Parse(std::string_view xml, std::string_view source);

  // Cell pieces: a signed 32-bit decimal integer with white space around it allowed.
  static std::optional<int32_t> ParseInt(std::string_view piece);

  // Sizes above these are refused: they would only exhaust memory.
  static constexpr int kMaxSide = 65536;
  static constexpr int64_t kMaxCells = 4 * 1024 * 1024;
};
