/*
 * Turns a stage drawn as text into a grid of chip numbers, and such a grid into a Tiled document.
 * A Reader first goes through the source line by line, and through the files it includes,
 * gathering height, legend, segments and the order of the run; only then does it lay the segments
 * side by side and look up each character. Legend lines therefore hold for all rows, even those
 * drawn above them or in another file. The first failure ends the work with one message.
 */
#include "MapSource.h"

#include <fstream>
#include <set>
#include <sstream>

#include "stage/Map.h"

namespace maptool {
namespace {

namespace fs = std::filesystem;

// A chip by its enumeration name ("Galaga3") or its number; -1 when there is none.
int ChipByName(const std::string& name) {
  if (!name.empty() && name.find_first_not_of("0123456789") == std::string::npos) {
    // At most six digits are converted, so std::stol cannot overflow, and the bound of 256 is
    // tested before the value is cast to a chip.
    const long v = std::stol(name.substr(0, 6));
    return v < 256 && Map::HasChipName(Map::Chip(v)) ? int(v) : -1;
  }
  for (int v = 0; v < 256; ++v)
    if (Map::HasChipName(Map::Chip(v)) && Map::ChipName(Map::Chip(v)) == name) return v;
  return -1;
}

struct Segment {
  std::vector<std::string> rows;  // top row first, as drawn
  std::vector<int> lines;         // the file line of each row
  std::string file;
};

struct Reader {
  std::map<char, int> legend = DefaultLegend();
  std::map<std::string, Segment> segments;
  // Points into segments: a std::map does not move its entries on insertion, so the pointers stay
  // good while later segments are added. A repeated segment appears once per repeat.
  std::vector<const Segment*> run;
  int height = 0;
  std::set<fs::path> open;  // include chain, against cycles
  std::string error;

  bool Fail(const std::string& file, int line, const std::string& what, int column = 0) {
    error = file + ":" + std::to_string(line) + (column ? ":" + std::to_string(column) : "") + ": " + what;
    return false;
  }

  bool Read(const fs::path& path) {
    const std::string file = path.string();
    const fs::path canonical = fs::weakly_canonical(path);
    if (open.count(canonical)) return Fail(file, 0, "includes itself");
    std::ifstream in(path);
    if (!in) {
      error = file + ": cannot read the source";
      return false;
    }
    open.insert(canonical);
    std::string text;
    int n = 0;
    Segment* seg = nullptr;
    while (std::getline(in, text)) {
      ++n;
      if (!text.empty() && text.back() == '\r') text.pop_back();
      const size_t first = text.find_first_not_of(" \t");
      if (seg) {
        if (first == std::string::npos) {  // a blank line ends the segment
          seg = nullptr;
          continue;
        }
        if (text[first] == ';') continue;
        // Indentation is dropped, but trailing spaces stay and count towards the row's width.
        // Until a blank line comes, even a line starting with "run" or "legend" is taken as a row.
        seg->rows.push_back(text.substr(first));
        seg->lines.push_back(n);
        continue;
      }
      if (first == std::string::npos || text[first] == ';') continue;
      std::istringstream words(text.substr(first));
      std::string word;
      words >> word;
      if (word == "height") {
        if (!(words >> height) || height <= 0 || height > 64) return Fail(file, n, "height needs a number 1 to 64");
      } else if (word == "legend") {
        std::string ch, name;
        if (!(words >> ch >> name) || ch.size() != 1) return Fail(file, n, "legend needs one character and a chip");
        const int v = ChipByName(name);
        if (v < 0) return Fail(file, n, "no chip named " + name);
        legend[ch[0]] = v;
      } else if (word == "include") {
        std::string other;
        if (!(words >> other)) return Fail(file, n, "include needs a file");
        // The nested call adds to the same legend, segments and run. A relative name starts at the
        // including file's folder, not at the working directory.
        if (!Read(path.parent_path() / other)) return false;
      } else if (word == "segment") {
        std::string name;
        if (!(words >> name)) return Fail(file, n, "segment needs a name");
        if (segments.count(name)) return Fail(file, n, "segment " + name + " is drawn twice");
        seg = &segments[name];
        seg->file = file;
      } else if (word == "run") {
        std::string item;
        while (words >> item) {
          int times = 1;
          const size_t star = item.find('*');
          if (star != std::string::npos) {
            // For "hill*3", atoi reads 3 from behind the star and the name is cut to "hill". Text
            // that is no number gives 0 and is refused.
            times = std::atoi(item.c_str() + star + 1);
            item.resize(star);
            if (times <= 0 || times > 100) return Fail(file, n, "a repeat needs a count 1 to 100");
          }
          auto it = segments.find(item);
          // The lookup happens at once, so a segment must be drawn or included before the run line
          // that uses it.
          if (it == segments.end()) return Fail(file, n, "no segment named " + item);
          for (int i = 0; i < times; ++i) run.push_back(&it->second);
        }
      } else {
        return Fail(file, n, "unknown line: " + word);
      }
    }
    // Taking the file off the chain lets it be included again later; only a file still being read
    // counts as a cycle. A segment it draws would then be refused as drawn twice.
    open.erase(canonical);
    return true;
  }

  bool Build(SourceMap& out) {
    if (height == 0) {
      error = "no height line";
      return false;
    }
    if (run.empty()) {
      error = "no run line: the map has no columns";
      return false;
    }
    int width = 0;
    for (const Segment* s : run) {
      if (s->rows.empty()) return Fail(s->file, 0, "a segment without rows");
      if (int(s->rows.size()) > height)
        return Fail(s->file, s->lines[0], "the segment has more rows than the map's height");
      for (size_t r = 0; r < s->rows.size(); ++r)
        if (s->rows[r].size() != s->rows[0].size())
          return Fail(s->file, s->lines[r], "the row is " + std::to_string(s->rows[r].size()) +
                                                 " wide, the segment's first row " + std::to_string(s->rows[0].size()));
      width += int(s->rows[0].size());
    }
    out.width = width;
    out.height = height;
    // Segments are aligned at the bottom, so the cells above one with fewer rows than the map's
    // height keep this 0.
    out.chips.assign(size_t(width) * size_t(height), 0);
    int x0 = 0;
    for (const Segment* s : run) {
      const int rows = int(s->rows.size());
      for (int r = 0; r < rows; ++r) {
        const int y = rows - 1 - r;  // drawn top down, the bottom row is y 0
        const std::string& row = s->rows[size_t(r)];
        for (size_t c = 0; c < row.size(); ++c) {
          auto it = legend.find(row[c]);
          if (it == legend.end())
            return Fail(s->file, s->lines[size_t(r)], std::string("no chip for '") + row[c] + "'", int(c) + 1);
          // In a map 10 wide, the third character (c = 2) of a segment starting at column 4 lands,
          // for y 1, at 4 + 2 + 1 * 10 = 16.
          out.chips[size_t(x0) + c + size_t(y) * size_t(width)] = it->second;
        }
      }
      x0 += int(s->rows[0].size());
    }
    return true;
  }
};

}  // namespace

const std::map<char, int>& DefaultLegend() {
  using C = Map::Chip;
  // Built once on first use and then shared. Reader starts from a copy, so the legend lines of one
  // source do not carry over to the next.
  static const std::map<char, int> legend = [] {
    const std::pair<char, C> entries[] = {
        {'.', C::None},        {'#', C::Floor},          {'B', C::Block},        {'C', C::Cube},
        {'M', C::CubeMetal},   {'?', C::ExBox},          {'W', C::WpBox},        {'P', C::Pipe},
        {'e', C::ExBoxEmpty},  {'h', C::ExBoxHop},       {'R', C::ReverseBox},   {'F', C::FlipPipe},
        {'H', C::HiddenCube},  {'b', C::BreakFloor},     {'s', C::BreakFloorSneak}, {'f', C::FallCube},
        {'g', C::FallCubeSneak}, {'1', C::PoleRunaway},  {'2', C::PoleRolling},  {'3', C::PoleCrash},
        {'$', C::ExBox0Coin},  {'a', C::ExBox1Apple},    {'y', C::ExBox2Berry},  {'c', C::ExBox3Candy},
        {'r', C::ExBox4RedPull}, {'k', C::WpBox1Knife},  {'m', C::WpBox2Bomb},   {'o', C::Coin},
        {'p', C::Pac},         {'l', C::Slyme},          {'t', C::Helmet},       {'x', C::Mask},
        {'n', C::Ninja},       {'i', C::Invador},        {'G', C::Ghost},        {'^', C::Spike},
        {'~', C::SpikeCycle},  {'!', C::SpikeHide},      {'J', C::JumpBox},      {'j', C::JumpBoxRev},
        {'A', C::WarpA},       {'Z', C::WarpB},
    };
    std::map<char, int> m;
    for (auto [ch, chip] : entries) m[ch] = int(chip);
    return m;
  }();
  return legend;
}

bool ReadSource(const fs::path& file, SourceMap& out, std::string* error) {
  Reader reader;
  // Build runs only after the whole source was read. When it fails on an unknown character, out is
  // already partly filled, so use it only on true.
  if (!reader.Read(file) || !reader.Build(out)) {
    if (error) *error = reader.error.empty() ? file.string() + ": cannot build" : reader.error;
    return false;
  }
  return true;
}

std::string ToTmx(const SourceMap& map) {
  const std::string w = std::to_string(map.width), h = std::to_string(map.height);
  std::string out =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<map version=\"1.10\" tiledversion=\"1.10.2\" orientation=\"orthogonal\" renderorder=\"right-down\" width=\"" +
      w + "\" height=\"" + h +
      "\" tilewidth=\"16\" tileheight=\"16\" infinite=\"0\" nextlayerid=\"2\" nextobjectid=\"1\">\n"
      " <tileset firstgid=\"1\" source=\"tiles.tsx\"/>\n"
      " <layer id=\"1\" name=\"chips\" width=\"" +
      w + "\" height=\"" + h + "\">\n  <data encoding=\"csv\">\n";
  // Tiled lists rows from the top, while row 0 of the grid is the bottom one, so y runs downward.
  for (int y = map.height - 1; y >= 0; --y) {
    for (int x = 0; x < map.width; ++x) {
      const int chip = map.At(x, y);
      out += std::to_string(chip > 0 ? chip + 1 : 0);  // tile k is chip k, and Tiled counts from 1
      // Every value but the very last gets a comma, also at the end of a row: a 2 by 2 grid has
      // three.
      if (x + 1 < map.width || y > 0) out += ',';
    }
    out += '\n';
  }
  out += "</data>\n </layer>\n</map>\n";
  return out;
}

}  // namespace maptool
