/*
 * Turns the XML text of a tile map into a Layer2D of chip numbers, with messages that point at
 * file lines. Load finds the file by name and passes it to LoadFile, which reads it and hands the
 * text to Parse; Parse walks the elements and lets ReadLayer decode each layer. An error stops the
 * parse and leaves the result without a grid, while smaller defects in the cell text become notes
 * and parsing goes on. Only Load touches the shared last error and the log.
 */
#include "stage/TileMapLoader.h"

#include <tinyxml2.h>

#include "platform/Files.h"
#include "platform/Log.h"

namespace {

std::string gLastError;

// The range from tab to carriage return also takes in line feed, vertical tab and form feed. The
// test does not depend on the locale.
bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

std::string At(std::string_view source, int line, std::string_view what) {
  std::string s(source);
  if (line > 0) s += ":" + std::to_string(line);
  return s + ": " + std::string(what);
}

// Where a piece of the cell text sits in the file. tinyxml2 reports a text node at its first non-blank
// character, so the text's own first line is found by counting back the line feeds before it.
struct TextPlace {
  int firstLine = 0;  // file line of the text's first character
  int Line(int newlinesBefore) const { return firstLine > 0 ? firstLine + newlinesBefore : 0; }
};

TextPlace PlaceOf(const tinyxml2::XMLText* text, std::string_view value) {
  int leadingFeeds = 0;
  for (char c : value) {
    if (!IsSpace(c)) break;
    if (c == '\n') ++leadingFeeds;
  }
  TextPlace place;
  if (text->GetLineNum() > 0) place.firstLine = text->GetLineNum() - leadingFeeds;
  return place;
}

// Reads one layer into `grid`; false with `error` when the layer cannot give a grid.
bool ReadLayer(const tinyxml2::XMLElement* layer, std::string_view source, TileMapResult& out, Layer2D& grid) {
  int line = layer->GetLineNum();
  const char* wText = layer->Attribute("width");
  const char* hText = layer->Attribute("height");
  if (!wText || !hText) {
    out.error = At(source, line, std::string("layer has no \"") + (!wText ? "width" : "height") + "\" attribute");
    return false;
  }
  auto w = TileMapLoader::ParseInt(wText), h = TileMapLoader::ParseInt(hText);
  if (!w || !h) {
    out.error = At(source, line, std::string("layer ") + (!w ? "width \"" + std::string(wText) : "height \"" + std::string(hText)) +
                                     "\" is not a decimal integer");
    return false;
  }
  if (*w < 0 || *h < 0 || *w > TileMapLoader::kMaxSide || *h > TileMapLoader::kMaxSide ||
      int64_t(*w) * int64_t(*h) > TileMapLoader::kMaxCells) {
    out.error = At(source, line, "layer size " + std::to_string(*w) + " x " + std::to_string(*h) + " is out of range");
    return false;
  }
  // The cell text must be in the layer's first child. That child's tag name is not checked, but a
  // comment or another element ahead of it makes the layer fail.
  const tinyxml2::XMLNode* data = layer->FirstChild();
  const tinyxml2::XMLText* text = data ? (data->FirstChild() ? data->FirstChild()->ToText() : nullptr) : nullptr;
  if (!data || !text) {
    out.error = At(source, data ? data->GetLineNum() : line,
                   data && data->ToElement() ? "the layer's first element <" + std::string(data->Value()) +
                                                   "> does not begin with the cell text"
                                             : "layer does not begin with a data element holding the cell text");
    return false;
  }

  std::string_view value = text->Value() ? text->Value() : "";
  // Stored before any cell is decoded, and as a copy, because value points into the XML document,
  // which is gone once Parse returns.
  out.rawTexts.emplace_back(value);
  TextPlace place = PlaceOf(text, value);
  grid.Create(*w, *h);
  out.rowLines.assign(size_t(*h), 0);

  // The text lists the top row first, while y counts up from the bottom. With height 3 the rows go
  // to y 2, 1 and 0, and a fourth finds y at -1 and is dropped with a note.
  int y = *h - 1;
  int feeds = 0;  // line feeds before the current row
  size_t rowStart = 0;
  int rowsSeen = 0;
  while (rowStart <= value.size()) {
    size_t rowEnd = value.find('\n', rowStart);
    if (rowEnd == std::string_view::npos) rowEnd = value.size();
    std::string_view row = value.substr(rowStart, rowEnd - rowStart);
    // An empty line, such as the one after the opening tag, uses up no grid row. A line holding
    // only blanks does count as a row.
    if (!row.empty()) {
      int rowLine = place.Line(feeds);
      ++rowsSeen;
      if (y < 0) {
        out.notes.push_back({rowLine, 1, "row beyond the layer's height " + std::to_string(*h) + " is dropped"});
      } else {
        out.rowLines[size_t(y)] = rowLine;
        int x = 0;
        size_t pieceStart = 0;
        while (pieceStart <= row.size()) {
          size_t pieceEnd = row.find(',', pieceStart);
          bool last = pieceEnd == std::string_view::npos;
          if (last) pieceEnd = row.size();
          std::string_view piece = row.substr(pieceStart, pieceEnd - pieceStart);
          int column = int(pieceStart) + 1;
          // Only a readable value advances x, so a bad piece shifts the rest of its row left. With
          // width 3, "5,?,7," puts 5 at x 0 and 7 at x 1, notes the "?", ignores the empty end and
          // reports 2 of 3 values.
          if (auto v = TileMapLoader::ParseInt(piece)) {
            if (x < *w) {
              grid.Set(x, y, *v);
            } else if (x == *w) {
              out.notes.push_back({rowLine, column, "values beyond the layer's width " + std::to_string(*w) + " are dropped"});
            }
            ++x;
          } else if (!(last && piece.empty())) {  // the empty piece after a trailing comma is the usual layout
            out.notes.push_back({rowLine, column, "\"" + std::string(piece) + "\" is not a 32-bit integer and is skipped"});
          }
          if (last) break;
          pieceStart = pieceEnd + 1;
        }
        if (x < *w)
          out.notes.push_back({rowLine, 1, "row " + std::to_string(y) + " holds " + std::to_string(x) + " of " +
                                               std::to_string(*w) + " values; the rest stay empty"});
      }
      --y;
    }
    // Leaves before rowStart moves on; this is the loop's exit for text with or without a final
    // line feed.
    if (rowEnd == value.size()) break;
    ++feeds;
    rowStart = rowEnd + 1;
  }
  if (rowsSeen < *h)
    out.notes.push_back({place.Line(0), 0, "the layer has " + std::to_string(rowsSeen) + " of " + std::to_string(*h) +
                                               " rows; the bottom rows stay empty"});
  return true;
}

}  // namespace

std::optional<int32_t> TileMapLoader::ParseInt(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && IsSpace(s[b])) ++b;
  while (e > b && IsSpace(s[e - 1])) --e;
  bool negative = false;
  // Steps past the sign while recording it. A lone sign then fails the next test, just as blank
  // text does.
  if (b < e && (s[b] == '+' || s[b] == '-')) negative = s[b++] == '-';
  if (b == e) return std::nullopt;
  int64_t v = 0;
  for (size_t i = b; i < e; ++i) {
    if (s[i] < '0' || s[i] > '9') return std::nullopt;
    v = v * 10 + (s[i] - '0');
    // Tested after each digit, so v cannot overflow on a long number. The limit is one above
    // INT32_MAX to let -2147483648 through; the same digits without a minus are refused below.
    if (v > int64_t(INT32_MAX) + 1) return std::nullopt;
  }
  if (negative) v = -v;
  if (v > INT32_MAX || v < INT32_MIN) return std::nullopt;
  return int32_t(v);
}

TileMapResult TileMapLoader::Parse(std::string_view xml, std::string_view source) {
  TileMapResult out;
  // Whitespace must be preserved: ReadLayer splits rows at line feeds, and PlaceOf counts the
  // leading ones.
  tinyxml2::XMLDocument doc(true, tinyxml2::PRESERVE_WHITESPACE);
  if (doc.Parse(xml.data(), xml.size()) != tinyxml2::XML_SUCCESS) {
    out.error = At(source, doc.ErrorLineNum(), std::string("not a readable XML document: ") + doc.ErrorName());
    return out;
  }
  Layer2D grid;  // no layer at all: an empty 0 x 0 grid
  // Every "map" element, wherever it is, in document order; only its direct "layer" children count.
  // Pre-order walk: children are pushed in reverse so they come off the stack in document order.
  std::vector<const tinyxml2::XMLElement*> stack, kids;
  for (const auto* e = doc.FirstChildElement(); e; e = e->NextSiblingElement()) kids.push_back(e);
  stack.assign(kids.rbegin(), kids.rend());
  while (!stack.empty()) {
    const auto* e = stack.back();
    stack.pop_back();
    if (std::string_view(e->Name()) == "map") {
      for (const auto* child = e->FirstChildElement(); child; child = child->NextSiblingElement()) {
        if (std::string_view(child->Name()) != "layer") continue;
        // Each layer is read into its own grid, which replaces the kept one only on success. The
        // row lines are replaced too, so they describe the last layer read. One unreadable layer
        // fails the whole map, even after a good one.
        Layer2D layer;
        out.rowLines.clear();
        if (!ReadLayer(child, source, out, layer)) return out;
        if (out.layers > 0)
          out.notes.push_back({child->GetLineNum(), 0, "a later layer replaces the grid of the layer before it"});
        ++out.layers;
        out.firstLayerLine = child->GetLineNum();
        grid = std::move(layer);
      }
    }
    kids.clear();
    for (const auto* c = e->FirstChildElement(); c; c = c->NextSiblingElement()) kids.push_back(c);
    for (auto it = kids.rbegin(); it != kids.rend(); ++it) stack.push_back(*it);
  }
  // Set on this path alone, so a grid being present is the test for success, even when it is 0 x
  // 0.
  out.grid = std::move(grid);
  return out;
}

std::filesystem::path TileMapLoader::ResourcePath(std::string_view filename) {
  return Files::AssetPath() / (std::string(filename) + ".tmx");
}

TileMapResult TileMapLoader::LoadFile(const std::filesystem::path& path, std::string_view source) {
  // The name that heads every message; without a source it is the path.
  std::string name = source.empty() ? path.string() : std::string(source);
  auto text = Files::ReadAll(path);
  if (!text) {
    TileMapResult out;
    out.error = name + ": cannot read the tile map";
    return out;
  }
  return Parse(*text, name);
}

std::optional<Layer2D> TileMapLoader::Load(std::string_view filename) {
  std::filesystem::path path = ResourcePath(filename);
  TileMapResult result = LoadFile(path);
  // Comes before the grid check, so the cell text reaches the debug log even when a later step
  // failed. The notes are not reported here; a caller who wants them uses LoadFile or Parse.
  for (const auto& raw : result.rawTexts) Log::Debug("node val \n" + raw);
  if (!result.grid) {
    gLastError = result.error;
    Log::Error(result.error);
    return std::nullopt;
  }
  gLastError.clear();
  result.grid->Dump();
  return std::move(result.grid);
}

// Empty after a successful Load. The reference is to the shared string, so the next Load changes
// what it reads.
const std::string& TileMapLoader::LastError() { return gLastError; }
