// kestrova-sprite-baker: turns the palette and the character-grid art files into PNG atlases with JSON frame
// data, the Tiled tileset, the sprite-name header and an enlarged contact sheet. Output is byte-identical
// for the same input: files are read in sorted order, sprites keep declaration order, nothing reads the clock.
#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>
#define STB_RECT_PACK_IMPLEMENTATION
#include <stb/stb_rect_pack.h>

namespace fs = std::filesystem;

namespace {

[[noreturn]] void Fail(const std::string& where, const std::string& what) {
  std::cerr << where << ": error: " << what << "\n";
  std::exit(1);
}

struct Rgba {
  uint8_t r = 0, g = 0, b = 0, a = 0;
};

// A picture kept as palette characters until it is written, so recolouring and outlining work on roles.
struct Grid {
  int w = 0, h = 0;
  std::vector<char> px;  // '.' is transparent
  char At(int x, int y) const { return (x < 0 || y < 0 || x >= w || y >= h) ? '.' : px[y * w + x]; }
  void Set(int x, int y, char c) {
    if (x >= 0 && y >= 0 && x < w && y < h) px[y * w + x] = c;
  }
  static Grid Blank(int w, int h) { return Grid{w, h, std::vector<char>(size_t(w) * h, '.')}; }
};

struct Sprite {
  std::string name, sheet, where;
  Grid grid;
  float pivotX = 0.5f, pivotY = 0.5f;
};

struct Anim {
  std::string name, sheet, where;
  int fps = 8;
  std::vector<std::string> frames;
};

struct Tile {
  int chip = 0;
  std::string chipName, sprite, badge, where;
};

struct Art {
  std::map<char, Rgba> palette;
  std::map<std::string, Grid> parts;     // reusable grids, also every sprite by name
  std::vector<Sprite> sprites;           // declaration order
  std::map<std::string, size_t> spriteIndex;
  std::vector<Anim> anims;
  std::vector<std::string> sheetOrder;
  std::map<std::string, bool> sheetOutline;
  std::map<std::string, std::pair<int, int>> sheetSize;  // sheets whose sprites must all have one size
  std::vector<Tile> tiles;
  int tileCount = 0, tileColumns = 16;
  std::string tileDefault;
  char outlineChar = 'k';
};

std::vector<std::string> Words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> out;
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

int ToInt(const std::string& s, const std::string& where) {
  char* end = nullptr;
  long v = std::strtol(s.c_str(), &end, 10);
  if (s.empty() || *end != '\0') Fail(where, "not a number: " + s);
  return int(v);
}

float ToFloat(const std::string& s, const std::string& where) {
  char* end = nullptr;
  float v = std::strtof(s.c_str(), &end);
  if (s.empty() || *end != '\0') Fail(where, "not a number: " + s);
  return v;
}

std::vector<std::string> ReadLines(const fs::path& p) {
  std::ifstream in(p);
  if (!in) Fail(p.string(), "cannot read");
  std::vector<std::string> lines;
  for (std::string l; std::getline(in, l);) {
    if (!l.empty() && l.back() == '\r') l.pop_back();
    lines.push_back(l);
  }
  return lines;
}

void ReadPalette(Art& art, const fs::path& p) {
  auto lines = ReadLines(p);
  for (size_t i = 0; i < lines.size(); ++i) {
    std::string where = p.string() + ":" + std::to_string(i + 1);
    auto w = Words(lines[i]);
    if (w.empty() || w[0][0] == '#') continue;
    if (w[0] == "outline" && w.size() == 2 && w[1].size() == 1) {
      art.outlineChar = w[1][0];
      continue;
    }
    if (w.size() < 2 || w[0].size() != 1 || w[1][0] != '#' || (w[1].size() != 7 && w[1].size() != 9))
      Fail(where, "expected: <char> #rrggbb[aa] [name]");
    char c = w[0][0];
    if (c == '.') Fail(where, "'.' is reserved for transparent");
    if (art.palette.count(c)) Fail(where, std::string("colour defined twice: ") + c);
    unsigned v = unsigned(std::strtoul(w[1].c_str() + 1, nullptr, 16));
    Rgba rgba;
    if (w[1].size() == 7) {
      rgba = {uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v), 255};
    } else {
      rgba = {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
    }
    art.palette[c] = rgba;
  }
}

Grid GridFromRows(const Art& art, const std::vector<std::string>& rows, const std::string& where) {
  Grid g;
  g.h = int(rows.size());
  for (auto& r : rows) g.w = std::max(g.w, int(r.size()));
  g.px.assign(size_t(g.w) * g.h, '.');
  for (int y = 0; y < g.h; ++y)
    for (int x = 0; x < int(rows[y].size()); ++x) {
      char c = rows[y][x];
      if (c == ' ') c = '.';
      if (c != '.' && c != '_' && !art.palette.count(c)) Fail(where, std::string("colour not in the palette: ") + c);
      g.px[y * g.w + x] = c;
    }
  if (g.w == 0 || g.h == 0) Fail(where, "empty grid");
  return g;
}

const Grid& Part(const Art& art, const std::string& name, const std::string& where) {
  auto it = art.parts.find(name);
  if (it == art.parts.end()) Fail(where, "no part or sprite named " + name);
  return it->second;
}

// Composition, read left to right: PART [+PART@x,y] [map ab cd] [flipx] [flipy] [shift dx dy] [canvas WxH]
// [scale n] [fill c]. Lets one body serve many runners and one frame become the next.
Grid Compose(const Art& art, const std::vector<std::string>& ops, const std::string& where) {
  if (ops.empty()) Fail(where, "nothing to compose");
  Grid g = Part(art, ops[0], where);
  for (size_t i = 1; i < ops.size(); ++i) {
    const std::string& op = ops[i];
    auto need = [&](size_t n) {
      if (i + n >= ops.size()) Fail(where, op + " needs " + std::to_string(n) + " argument(s)");
    };
    if (op[0] == '+') {
      auto at = op.find('@');
      std::string name = op.substr(1, at == std::string::npos ? std::string::npos : at - 1);
      int ox = 0, oy = 0;
      if (at != std::string::npos) {
        auto comma = op.find(',', at);
        if (comma == std::string::npos) Fail(where, "overlay offset is @x,y: " + op);
        ox = ToInt(op.substr(at + 1, comma - at - 1), where);
        oy = ToInt(op.substr(comma + 1), where);
      }
      const Grid& o = Part(art, name, where);
      for (int y = 0; y < o.h; ++y)
        for (int x = 0; x < o.w; ++x)
          if (char c = o.At(x, y); c != '.') g.Set(x + ox, y + oy, c == '_' ? '.' : c);
    } else if (op == "map") {
      need(1);
      const std::string& pairs = ops[++i];
      if (pairs.size() % 2) Fail(where, "map takes pairs of characters: " + pairs);
      std::map<char, char> m;
      for (size_t k = 0; k < pairs.size(); k += 2) {
        if (pairs[k + 1] != '.' && !art.palette.count(pairs[k + 1]))
          Fail(where, std::string("colour not in the palette: ") + pairs[k + 1]);
        m[pairs[k]] = pairs[k + 1];
      }
      for (char& c : g.px)
        if (auto it = m.find(c); it != m.end()) c = it->second;
    } else if (op == "flipx") {
      Grid f = g;
      for (int y = 0; y < g.h; ++y)
        for (int x = 0; x < g.w; ++x) f.Set(g.w - 1 - x, y, g.At(x, y));
      g = f;
    } else if (op == "flipy") {
      Grid f = g;
      for (int y = 0; y < g.h; ++y)
        for (int x = 0; x < g.w; ++x) f.Set(x, g.h - 1 - y, g.At(x, y));
      g = f;
    } else if (op == "shift") {
      need(2);
      int dx = ToInt(ops[i + 1], where), dy = ToInt(ops[i + 2], where);
      i += 2;
      Grid f = Grid::Blank(g.w, g.h);
      for (int y = 0; y < g.h; ++y)
        for (int x = 0; x < g.w; ++x) f.Set(x + dx, y + dy, g.At(x, y));
      g = f;
    } else if (op == "canvas") {
      need(1);
      const std::string& s = ops[++i];
      auto xpos = s.find('x');
      if (xpos == std::string::npos) Fail(where, "canvas is WxH: " + s);
      int w = ToInt(s.substr(0, xpos), where), h = ToInt(s.substr(xpos + 1), where);
      if (w <= 0 || h <= 0 || w > 1024 || h > 1024) Fail(where, "bad canvas size " + s);
      Grid f = Grid::Blank(w, h);
      int ox = (w - g.w) / 2, oy = h - g.h;  // centred, standing on the bottom edge
      for (int y = 0; y < g.h; ++y)
        for (int x = 0; x < g.w; ++x) f.Set(x + ox, y + oy, g.At(x, y));
      g = f;
    } else if (op == "scale") {
      need(1);
      int n = ToInt(ops[++i], where);
      if (n < 1 || n > 8) Fail(where, "scale is 1..8");
      Grid f = Grid::Blank(g.w * n, g.h * n);
      for (int y = 0; y < f.h; ++y)
        for (int x = 0; x < f.w; ++x) f.Set(x, y, g.At(x / n, y / n));
      g = f;
    } else if (op == "fill") {
      need(1);
      char c = ops[++i][0];
      if (!art.palette.count(c)) Fail(where, std::string("colour not in the palette: ") + c);
      for (char& p : g.px)
        if (p != '.') p = c;
    } else {
      Fail(where, "unknown operation " + op);
    }
  }
  return g;
}

// One transparent pixel next to the shape (4-neighbours) becomes the outline colour: the one outline rule.
Grid Outline(const Grid& g, char k) {
  Grid o = g;
  for (int y = 0; y < g.h; ++y)
    for (int x = 0; x < g.w; ++x) {
      if (g.At(x, y) != '.') continue;
      auto solid = [&](int a, int b) {
        char c = g.At(a, b);
        return c != '.' && c != k;
      };
      if (solid(x - 1, y) || solid(x + 1, y) || solid(x, y - 1) || solid(x, y + 1)) o.Set(x, y, k);
    }
  return o;
}

void AddSprite(Art& art, Sprite s) {
  if (art.spriteIndex.count(s.name) || art.parts.count(s.name))
    Fail(s.where, "name used twice: " + s.name);
  if (auto size = art.sheetSize.find(s.sheet); size != art.sheetSize.end())
    if (s.grid.w != size->second.first || s.grid.h != size->second.second)
      Fail(s.where, s.name + " is " + std::to_string(s.grid.w) + "x" + std::to_string(s.grid.h) + ", its sheet wants " +
                        std::to_string(size->second.first) + "x" + std::to_string(size->second.second));
  for (char& c : s.grid.px)
    if (c == '_') c = '.';  // '_' only means "clear" inside overlays
  if (art.sheetOutline[s.sheet]) s.grid = Outline(s.grid, art.outlineChar);
  art.parts[s.name] = s.grid;
  art.spriteIndex[s.name] = art.sprites.size();
  art.sprites.push_back(std::move(s));
}

void ReadArtFile(Art& art, const fs::path& p) {
  auto lines = ReadLines(p);
  std::string sheet;
  for (size_t i = 0; i < lines.size(); ++i) {
    std::string where = p.string() + ":" + std::to_string(i + 1);
    auto w = Words(lines[i]);
    if (w.empty() || w[0][0] == '#') continue;
    const std::string& cmd = w[0];
    auto readRows = [&]() {
      std::vector<std::string> rows;
      for (++i; i < lines.size(); ++i) {
        std::string l = lines[i];
        while (!l.empty() && l.back() == ' ') l.pop_back();
        if (l == "end") return rows;
        rows.push_back(l);
      }
      Fail(where, "grid without \"end\"");
    };
    auto pivot = [&](Sprite& s, size_t from) {
      for (size_t k = from; k < w.size(); ++k) {
        if (w[k] == "pivot" && k + 2 < w.size()) {
          s.pivotX = ToFloat(w[k + 1], where);
          s.pivotY = ToFloat(w[k + 2], where);
          k += 2;
        } else if (w[k] == "=") {
          break;
        } else {
          Fail(where, "unexpected " + w[k]);
        }
      }
    };
    if (cmd == "sheet") {
      if (w.size() < 2) Fail(where, "sheet needs a name");
      sheet = w[1];
      if (std::find(art.sheetOrder.begin(), art.sheetOrder.end(), sheet) == art.sheetOrder.end())
        art.sheetOrder.push_back(sheet);
      art.sheetOutline[sheet] = false;
      for (size_t k = 2; k < w.size(); ++k) {
        if (w[k] == "outline") {
          art.sheetOutline[sheet] = true;
        } else if (w[k] == "size" && k + 1 < w.size()) {
          auto x = w[k + 1].find('x');
          if (x == std::string::npos) Fail(where, "size is WxH");
          art.sheetSize[sheet] = {ToInt(w[k + 1].substr(0, x), where), ToInt(w[k + 1].substr(x + 1), where)};
          ++k;
        } else {
          Fail(where, "unexpected " + w[k]);
        }
      }
    } else if (cmd == "part") {
      if (w.size() < 2) Fail(where, "part needs a name");
      if (art.parts.count(w[1])) Fail(where, "name used twice: " + w[1]);
      if (w.size() > 2 && w[2] == "=") {
        art.parts[w[1]] = Compose(art, std::vector<std::string>(w.begin() + 3, w.end()), where);
      } else {
        art.parts[w[1]] = GridFromRows(art, readRows(), where);
      }
    } else if (cmd == "sprite" || cmd == "make") {
      if (sheet.empty()) Fail(where, "sprite before any sheet");
      if (w.size() < 2) Fail(where, cmd + " needs a name");
      Sprite s{w[1], sheet, where, {}, 0.5f, 0.5f};
      pivot(s, 2);
      if (cmd == "make") {
        auto eq = std::find(w.begin(), w.end(), "=");
        if (eq == w.end()) Fail(where, "make NAME [pivot x y] = PART ops...");
        s.grid = Compose(art, std::vector<std::string>(eq + 1, w.end()), where);
      } else {
        s.grid = GridFromRows(art, readRows(), where);
      }
      AddSprite(art, std::move(s));
    } else if (cmd == "anim") {
      // anim NAME fps N SPRITE...
      if (w.size() < 5 || w[2] != "fps") Fail(where, "anim NAME fps N SPRITE...");
      Anim a{w[1], sheet, where, ToInt(w[3], where), std::vector<std::string>(w.begin() + 4, w.end())};
      art.anims.push_back(a);
    } else if (cmd == "tiles") {
      // tiles COUNT COLUMNS DEFAULT_SPRITE
      if (w.size() != 4) Fail(where, "tiles COUNT COLUMNS DEFAULT_SPRITE");
      art.tileCount = ToInt(w[1], where);
      art.tileColumns = ToInt(w[2], where);
      art.tileDefault = w[3];
    } else if (cmd == "tile") {
      // tile CHIP NAME SPRITE [badge TEXT]
      if (w.size() != 4 && !(w.size() == 6 && w[4] == "badge")) Fail(where, "tile CHIP NAME SPRITE [badge TEXT]");
      Tile t{ToInt(w[1], where), w[2], w[3], w.size() == 6 ? w[5] : "", where};
      art.tiles.push_back(t);
    } else {
      Fail(where, "unknown line: " + cmd);
    }
  }
}

// A 3 x 5 font for badges, chip numbers and sheet titles on the contact sheet.
const std::map<char, std::array<const char*, 5>>& Font() {
  static const std::map<char, std::array<const char*, 5>> f = {
      {'0', {"###", "#.#", "#.#", "#.#", "###"}}, {'1', {".#.", "##.", ".#.", ".#.", "###"}},
      {'2', {"###", "..#", "###", "#..", "###"}}, {'3', {"###", "..#", ".##", "..#", "###"}},
      {'4', {"#.#", "#.#", "###", "..#", "..#"}}, {'5', {"###", "#..", "###", "..#", "###"}},
      {'6', {"###", "#..", "###", "#.#", "###"}}, {'7', {"###", "..#", ".#.", ".#.", ".#."}},
      {'8', {"###", "#.#", "###", "#.#", "###"}}, {'9', {"###", "#.#", "###", "..#", "###"}},
      {'x', {"...", "#.#", ".#.", "#.#", "..."}}, {'A', {".#.", "#.#", "###", "#.#", "#.#"}},
      {'B', {"##.", "#.#", "##.", "#.#", "##."}}, {'C', {".##", "#..", "#..", "#..", ".##"}},
      {'D', {"##.", "#.#", "#.#", "#.#", "##."}}, {'E', {"###", "#..", "##.", "#..", "###"}},
      {'F', {"###", "#..", "##.", "#..", "#.."}}, {'G', {".##", "#..", "#.#", "#.#", ".##"}},
      {'H', {"#.#", "#.#", "###", "#.#", "#.#"}}, {'I', {"###", ".#.", ".#.", ".#.", "###"}},
      {'J', {"..#", "..#", "..#", "#.#", ".#."}}, {'K', {"#.#", "#.#", "##.", "#.#", "#.#"}},
      {'L', {"#..", "#..", "#..", "#..", "###"}}, {'M', {"#.#", "###", "###", "#.#", "#.#"}},
      {'N', {"##.", "#.#", "#.#", "#.#", "#.#"}}, {'O', {".#.", "#.#", "#.#", "#.#", ".#."}},
      {'P', {"##.", "#.#", "##.", "#..", "#.."}}, {'Q', {".#.", "#.#", "#.#", "##.", ".##"}},
      {'R', {"##.", "#.#", "##.", "#.#", "#.#"}}, {'S', {".##", "#..", ".#.", "..#", "##."}},
      {'T', {"###", ".#.", ".#.", ".#.", ".#."}}, {'U', {"#.#", "#.#", "#.#", "#.#", "###"}},
      {'V', {"#.#", "#.#", "#.#", "#.#", ".#."}}, {'W', {"#.#", "#.#", "###", "###", "#.#"}},
      {'X', {"#.#", "#.#", ".#.", "#.#", "#.#"}}, {'Y', {"#.#", "#.#", ".#.", ".#.", ".#."}},
      {'Z', {"###", "..#", ".#.", "#..", "###"}}, {'_', {"...", "...", "...", "...", "###"}},
      {'-', {"...", "...", "###", "...", "..."}}, {'?', {"##.", "..#", ".#.", "...", ".#."}},
  };
  return f;
}

struct Image {
  int w = 0, h = 0;
  std::vector<Rgba> px;
  static Image Make(int w, int h, Rgba fill = {}) { return Image{w, h, std::vector<Rgba>(size_t(w) * h, fill)}; }
  void Set(int x, int y, Rgba c) {
    if (x >= 0 && y >= 0 && x < w && y < h) px[y * w + x] = c;
  }
  Rgba At(int x, int y) const { return px[y * w + x]; }
};

// Text with a one-pixel dark border so it reads on any tile.
void DrawText(Image& img, int x, int y, const std::string& text, Rgba ink, int scale = 1, bool border = true) {
  const auto& font = Font();
  auto plot = [&](int px, int py, Rgba c) {
    for (int a = 0; a < scale; ++a)
      for (int b = 0; b < scale; ++b) img.Set(px * scale + a + x, py * scale + b + y, c);
  };
  auto glyphs = [&](Rgba c, int dx, int dy) {
    int cx = 0;
    for (char ch : text) {
      char u = ch;
      if (ch >= 'a' && ch <= 'z' && ch != 'x') u = char(ch - 'a' + 'A');
      auto it = font.find(u);
      if (it != font.end())
        for (int r = 0; r < 5; ++r)
          for (int c2 = 0; c2 < 3; ++c2)
            if (it->second[r][c2] == '#') plot(cx + c2 + dx, r + dy, c);
      cx += 4;
    }
  };
  if (border) {
    Rgba dark{26, 24, 40, 255};
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx)
        if (dx || dy) glyphs(dark, dx, dy);
  }
  glyphs(ink, 0, 0);
}

int TextWidth(const std::string& t) { return t.empty() ? 0 : int(t.size()) * 4 - 1; }

Image Render(const Art& art, const Grid& g) {
  Image img = Image::Make(g.w, g.h);
  for (int y = 0; y < g.h; ++y)
    for (int x = 0; x < g.w; ++x)
      if (char c = g.At(x, y); c != '.') img.Set(x, y, art.palette.at(c));
  return img;
}

void Blit(Image& dst, const Image& src, int ox, int oy, int scale = 1) {
  for (int y = 0; y < src.h * scale; ++y)
    for (int x = 0; x < src.w * scale; ++x) {
      Rgba s = src.At(x / scale, y / scale);
      if (s.a == 0) continue;
      int dx = ox + x, dy = oy + y;
      if (dx < 0 || dy < 0 || dx >= dst.w || dy >= dst.h) continue;
      Rgba& d = dst.px[dy * dst.w + dx];
      // Straight alpha "over": glows keep their softness on the contact sheet and in the tileset.
      float a = s.a / 255.0f, da = d.a / 255.0f, oa = a + da * (1 - a);
      auto mix = [&](uint8_t sc, uint8_t dc) {
        return oa <= 0 ? uint8_t(0) : uint8_t((sc * a + dc * da * (1 - a)) / oa + 0.5f);
      };
      d = {mix(s.r, d.r), mix(s.g, d.g), mix(s.b, d.b), uint8_t(oa * 255 + 0.5f)};
    }
}

void WritePng(const fs::path& p, const Image& img) {
  fs::create_directories(p.parent_path());
  std::vector<uint8_t> bytes;
  bytes.reserve(img.px.size() * 4);
  for (auto& c : img.px) bytes.insert(bytes.end(), {c.r, c.g, c.b, c.a});
  if (!stbi_write_png(p.string().c_str(), img.w, img.h, 4, bytes.data(), img.w * 4)) Fail(p.string(), "cannot write");
}

// Writes only when the content changed, so targets that depend on the file do not rebuild for nothing.
void WriteText(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  {
    std::ifstream in(p, std::ios::binary);
    if (in) {
      std::ostringstream old;
      old << in.rdbuf();
      if (old.str() == text) return;
    }
  }
  std::ofstream out(p, std::ios::binary);
  out << text;
  if (!out) Fail(p.string(), "cannot write");
}

struct Packed {
  std::string sheet;
  Image atlas;
  std::vector<size_t> sprites;               // indices into art.sprites
  std::map<size_t, std::pair<int, int>> at;  // sprite index -> x, y
};

Packed Pack(const Art& art, const std::string& sheet) {
  Packed out;
  out.sheet = sheet;
  for (size_t i = 0; i < art.sprites.size(); ++i)
    if (art.sprites[i].sheet == sheet) out.sprites.push_back(i);
  std::vector<stbrp_rect> rects;
  for (size_t k = 0; k < out.sprites.size(); ++k) {
    const Grid& g = art.sprites[out.sprites[k]].grid;
    stbrp_rect r{};
    r.id = int(k);
    r.w = g.w + 2;  // a pixel of clear space on each side stops neighbours bleeding when scaled
    r.h = g.h + 2;
    rects.push_back(r);
  }
  for (int size = 64; size <= 4096; size *= 2) {
    for (int hgt : {size / 2, size}) {
      if (hgt < 32) continue;
      std::vector<stbrp_node> nodes(size_t(size) * 2);
      stbrp_context ctx;
      stbrp_init_target(&ctx, size, hgt, nodes.data(), int(nodes.size()));
      auto tryRects = rects;
      if (!stbrp_pack_rects(&ctx, tryRects.data(), int(tryRects.size()))) continue;
      out.atlas = Image::Make(size, hgt);
      for (auto& r : tryRects) {
        size_t si = out.sprites[size_t(r.id)];
        out.at[si] = {r.x + 1, r.y + 1};
        Blit(out.atlas, Render(art, art.sprites[si].grid), r.x + 1, r.y + 1);
      }
      return out;
    }
  }
  Fail(sheet, "sprites do not fit in a 4096 x 4096 atlas");
}

std::string SheetJson(const Art& art, const Packed& p) {
  nlohmann::ordered_json frames = nlohmann::ordered_json::object();
  std::map<std::string, int> order;
  int n = 0;
  for (size_t si : p.sprites) {
    const Sprite& s = art.sprites[si];
    auto [x, y] = p.at.at(si);
    order[s.name] = n++;
    frames[s.name] = {{"frame", {{"x", x}, {"y", y}, {"w", s.grid.w}, {"h", s.grid.h}}},
                      {"rotated", false},
                      {"trimmed", false},
                      {"spriteSourceSize", {{"x", 0}, {"y", 0}, {"w", s.grid.w}, {"h", s.grid.h}}},
                      {"sourceSize", {{"w", s.grid.w}, {"h", s.grid.h}}},
                      {"pivot", {{"x", s.pivotX}, {"y", s.pivotY}}}};
  }
  nlohmann::ordered_json tags = nlohmann::ordered_json::array();
  for (const Anim& a : art.anims) {
    if (a.sheet != p.sheet) continue;
    int lo = 1 << 30, hi = -1;
    for (auto& f : a.frames) {
      auto it = order.find(f);
      if (it == order.end()) Fail(a.where, "animation frame " + f + " is not a sprite of sheet " + p.sheet);
      lo = std::min(lo, it->second);
      hi = std::max(hi, it->second);
    }
    tags.push_back({{"name", a.name}, {"from", lo}, {"to", hi}, {"direction", "forward"}, {"frames", a.frames},
                    {"fps", a.fps}});
  }
  nlohmann::ordered_json doc = {
      {"frames", frames},
      {"meta",
       {{"app", "kestrova-sprite-baker"},
        {"image", p.sheet + ".png"},
        {"format", "RGBA8888"},
        {"size", {{"w", p.atlas.w}, {"h", p.atlas.h}}},
        {"scale", "1"},
        {"frameTags", tags}}}};
  return doc.dump(1) + "\n";
}

// Fits a sprite into one tile: centred, bottom-aligned when shorter, shrunk by an integer step when larger.
Image TileImage(const Art& art, const Tile& t, int tileSize) {
  auto it = art.spriteIndex.find(t.sprite);
  if (it == art.spriteIndex.end()) Fail(t.where, "tile sprite " + t.sprite + " does not exist");
  Image src = Render(art, art.sprites[it->second].grid);
  int step = 1;
  while ((src.w + step - 1) / step > tileSize || (src.h + step - 1) / step > tileSize) ++step;
  Image small = Image::Make((src.w + step - 1) / step, (src.h + step - 1) / step);
  for (int y = 0; y < small.h; ++y)
    for (int x = 0; x < small.w; ++x) small.Set(x, y, src.At(std::min(x * step + step / 2, src.w - 1),
                                                       std::min(y * step + step / 2, src.h - 1)));
  Image tile = Image::Make(tileSize, tileSize);
  Blit(tile, small, (tileSize - small.w) / 2, (tileSize - small.h) / 2);
  if (!t.badge.empty()) DrawText(tile, tileSize - TextWidth(t.badge) - 1, tileSize - 6, t.badge, {255, 236, 120, 255});
  return tile;
}

std::string XmlEscape(const std::string& s) {
  std::string o;
  for (char c : s) {
    if (c == '&') o += "&amp;";
    else if (c == '<') o += "&lt;";
    else if (c == '>') o += "&gt;";
    else if (c == '"') o += "&quot;";
    else o += c;
  }
  return o;
}

Image BakeTileset(const Art& art, const fs::path& pngOut, const fs::path& tsxOut) {
  const int ts = 16;
  if (art.tileCount <= 0) Fail("tileset", "no \"tiles\" line");
  std::vector<const Tile*> byChip(size_t(art.tileCount), nullptr);
  for (const Tile& t : art.tiles) {
    if (t.chip < 0 || t.chip >= art.tileCount) Fail(t.where, "chip outside the tileset");
    if (byChip[size_t(t.chip)]) Fail(t.where, "chip given twice: " + std::to_string(t.chip));
    byChip[size_t(t.chip)] = &t;
  }
  int cols = art.tileColumns, rows = (art.tileCount + cols - 1) / cols;
  Image sheet = Image::Make(cols * ts, rows * ts);
  std::ostringstream tsx;
  tsx << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      << "<tileset version=\"1.10\" tiledversion=\"1.10.2\" name=\"tiles\" tilewidth=\"16\" tileheight=\"16\" "
      << "tilecount=\"" << art.tileCount << "\" columns=\"" << cols << "\">\n"
      << " <image source=\"tiles.png\" width=\"" << cols * ts << "\" height=\"" << rows * ts << "\"/>\n";
  for (int k = 0; k < art.tileCount; ++k) {
    Image img;
    if (byChip[size_t(k)]) {
      img = TileImage(art, *byChip[size_t(k)], ts);
      tsx << " <tile id=\"" << k << "\">\n  <properties>\n   <property name=\"chip\" value=\""
          << XmlEscape(byChip[size_t(k)]->chipName) << "\"/>\n  </properties>\n </tile>\n";
    } else if (k == 0) {
      img = Image::Make(ts, ts);  // chip 0 is empty
    } else {
      // A value with no meaning: a dim square carrying its number, so a stray one is easy to spot in Tiled.
      Tile t{k, "", art.tileDefault, "", "tileset"};
      img = TileImage(art, t, ts);
      std::string num = std::to_string(k);
      DrawText(img, (ts - TextWidth(num)) / 2, 5, num, {200, 200, 210, 255});
    }
    Blit(sheet, img, (k % cols) * ts, (k / cols) * ts);
  }
  tsx << "</tileset>\n";
  WritePng(pngOut, sheet);
  WriteText(tsxOut, tsx.str());
  return sheet;
}

std::string Header(const Art& art) {
  std::ostringstream h;
  h << "#pragma once\n// Generated by kestrova-sprite-baker from assets/sprites: do not edit.\n"
    << "// Every sprite, animation and sheet as a constant, so asking for a missing one is a build error.\n"
    << "#include <string_view>\n\nnamespace asset_names {\n\nnamespace sprite {\n";
  for (auto& s : art.sprites) h << "inline constexpr std::string_view " << s.name << " = \"" << s.name << "\";\n";
  h << "}  // namespace sprite\n\nnamespace anim {\n";
  std::set<std::string> seen;
  for (auto& a : art.anims)
    if (seen.insert(a.name).second) h << "inline constexpr std::string_view " << a.name << " = \"" << a.name << "\";\n";
  h << "}  // namespace anim\n\nnamespace sheet {\n";
  for (auto& s : art.sheetOrder) h << "inline constexpr std::string_view " << s << " = \"" << s << "\";\n";
  h << "}  // namespace sheet\n\n"
    << "struct SpriteEntry {\n  std::string_view name, sheet;\n};\n"
    << "inline constexpr SpriteEntry kSprites[] = {\n";
  for (auto& s : art.sprites) h << "    {\"" << s.name << "\", \"" << s.sheet << "\"},\n";
  h << "};\n\ninline constexpr std::string_view kSheets[] = {\n";
  for (auto& s : art.sheetOrder) h << "    \"" << s << "\",\n";
  h << "};\n\n}  // namespace asset_names\n";
  return h.str();
}

bool IsIdentifier(const std::string& s) {
  if (s.empty() || std::isdigit(static_cast<unsigned char>(s[0]))) return false;
  for (char c : s)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
  return true;
}

Image ContactSheet(const Art& art, const std::vector<Packed>& sheets, const Image& tileset) {
  const int scale = 3, margin = 12, title = 26;
  int w = tileset.w * scale, h = margin;
  for (auto& p : sheets) {
    w = std::max(w, p.atlas.w * scale);
    h += title + p.atlas.h * scale + margin;
  }
  h += title + tileset.h * scale + margin;
  w += 2 * margin;
  Image img = Image::Make(w, h, {56, 60, 78, 255});
  auto checker = [&](int x0, int y0, int cw, int chh) {
    for (int y = 0; y < chh; ++y)
      for (int x = 0; x < cw; ++x)
        img.Set(x0 + x, y0 + y, ((x / 12 + y / 12) & 1) ? Rgba{150, 156, 170, 255} : Rgba{170, 176, 190, 255});
  };
  int y = margin;
  for (auto& p : sheets) {
    DrawText(img, margin, y + 4, p.sheet, {255, 255, 255, 255}, 4, false);
    y += title;
    checker(margin, y, p.atlas.w * scale, p.atlas.h * scale);
    Blit(img, p.atlas, margin, y, scale);
    y += p.atlas.h * scale + margin;
  }
  DrawText(img, margin, y + 4, "TILESET", {255, 255, 255, 255}, 4, false);
  y += title;
  checker(margin, y, tileset.w * scale, tileset.h * scale);
  Blit(img, tileset, margin, y, scale);
  return img;
}

}  // namespace

int main(int argc, char** argv) {
  std::map<std::string, std::string> opt;
  for (int i = 1; i + 1 < argc; i += 2) opt[argv[i]] = argv[i + 1];
  for (const char* need : {"--art", "--out", "--header", "--tileset", "--contact"})
    if (!opt.count(need)) {
      std::cerr << "usage: kestrova-sprite-baker --art DIR --out DIR --header FILE --tileset DIR --contact FILE\n";
      return 2;
    }
  fs::path artDir = opt["--art"];
  Art art;
  ReadPalette(art, artDir / "palette.txt");
  std::vector<fs::path> files;
  for (auto& e : fs::directory_iterator(artDir))
    if (e.path().extension() == ".txt" && e.path().filename() != "palette.txt") files.push_back(e.path());
  std::sort(files.begin(), files.end());  // numbered file names give the order parts are defined in
  for (auto& f : files) ReadArtFile(art, f);
  for (auto& s : art.sprites)
    if (!IsIdentifier(s.name)) Fail(s.where, "sprite names must be identifiers: " + s.name);
  for (auto& a : art.anims) {
    if (!IsIdentifier(a.name)) Fail(a.where, "animation names must be identifiers: " + a.name);
    for (auto& f : a.frames)
      if (!art.spriteIndex.count(f)) Fail(a.where, "animation frame " + f + " is not a sprite");
  }

  fs::path out = opt["--out"];
  std::vector<Packed> sheets;
  for (auto& sheet : art.sheetOrder) {
    sheets.push_back(Pack(art, sheet));
    WritePng(out / (sheet + ".png"), sheets.back().atlas);
    WriteText(out / (sheet + ".json"), SheetJson(art, sheets.back()));
  }
  fs::path tiles = opt["--tileset"];
  Image tileset = BakeTileset(art, tiles / "tiles.png", tiles / "tiles.tsx");
  WriteText(opt["--header"], Header(art));
  WritePng(opt["--contact"], ContactSheet(art, sheets, tileset));
  std::cout << "baked " << art.sprites.size() << " sprites in " << sheets.size() << " sheets, " << art.tileCount
            << " tiles\n";
  return 0;
}
