/*
 * Reads include rules out of the marked blocks of a Markdown page and holds the #include lines of
 * a source tree against them. ParseRules takes the blocks in a fixed order and stops at the first
 * fault. Check runs a Checker once: it looks for the listed folders, then walks the tree and gives
 * each source file to CheckFile, which finds the file's folder and sends quoted names to the
 * folder table and angle names to the library and system lists. Problems gather in one list and do
 * not stop the walk.
 */
#include "IncludeRules.h"

#include <fstream>
#include <regex>
#include <sstream>

namespace fs = std::filesystem;

namespace layers {
namespace {

// The text between "<!-- NAME: begin -->" and "<!-- NAME: end -->".
bool Block(const std::string& page, const std::string& name, std::string* out) {
  const std::string begin = "<!-- " + name + ": begin -->", end = "<!-- " + name + ": end -->";
  const size_t b = page.find(begin);
  if (b == std::string::npos) return false;
  // The search starts at the begin marker, so an end marker that stands before it does not count.
  const size_t e = page.find(end, b);
  if (e == std::string::npos) return false;
  *out = page.substr(b + begin.size(), e - b - begin.size());
  return true;
}

std::vector<std::string> Backticked(const std::string& text) {
  std::vector<std::string> names;
  static const std::regex tick("`([^`]+)`");
  for (std::sregex_iterator it(text.begin(), text.end(), tick), end; it != end; ++it) names.push_back((*it)[1]);
  return names;
}

// The cells of the table rows of a block, header and separator rows left out.
std::vector<std::vector<std::string>> Rows(const std::string& block) {
  std::vector<std::vector<std::string>> rows;
  std::istringstream in(block);
  std::string line;
  // Stays true until a row with "---" has passed, so a table without that row yields no rows at
  // all.
  bool header = true;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] != '|') continue;
    if (header) {  // the first row names the columns, the second is the rule under them
      if (line.find("---") != std::string::npos) header = false;
      continue;
    }
    std::vector<std::string> cells;
    // Starts after the leading bar. A cell counts only once a bar closes it: "| `a` | `b` |" gives
    // two cells, with their spaces, and text after the last bar is dropped.
    size_t at = 1;
    for (size_t bar; (bar = line.find('|', at)) != std::string::npos; at = bar + 1)
      cells.push_back(line.substr(at, bar - at));
    rows.push_back(cells);
  }
  return rows;
}

// For "SDL*" only the first three characters are compared, so "SDL_ttf.h" matches and "SD" does
// not. Without a trailing star the names must be equal.
bool Matches(const std::string& pattern, const std::string& name) {
  if (!pattern.empty() && pattern.back() == '*')
    return name.compare(0, pattern.size() - 1, pattern, 0, pattern.size() - 1) == 0;
  return pattern == name;
}

bool IsSourceFile(const fs::path& p) {
  const std::string ext = p.extension().string();
  return ext == ".h" || ext == ".hpp" || ext == ".cpp" || ext == ".cc" || ext == ".inc";
}

class Checker {
 public:
  Checker(const fs::path& root, const Rules& rules) : root_(root), rules_(rules) {}

  std::vector<std::string> Run() {
    for (const auto& [folder, allowed] : rules_.mayInclude)
      if (!fs::is_directory(root_ / folder)) problems_.push_back(folder + ": listed, but there is no such folder");
    for (const char* top : {"src", "server", "tools"}) {
      // The iterator would throw on a missing folder, and a tree need not have all three.
      if (!fs::is_directory(root_ / top)) continue;
      for (const auto& entry : fs::recursive_directory_iterator(root_ / top))
        if (entry.is_regular_file() && IsSourceFile(entry.path())) CheckFile(entry.path());
    }
    return problems_;
  }

 private:
  // The deepest listed folder holding the file at rel (relative to the root), or "" for none.
  std::string FolderOf(const std::string& rel) const {
    // The slash added in the comparison keeps `src/platform` from claiming src/platformer/A.h. For
    // src/platform/sdl/Window.cpp both `src/platform` and `src/platform/sdl` fit, and the longer
    // one, 16 characters against 12, wins.
    std::string best;
    for (const auto& [folder, allowed] : rules_.mayInclude)
      if (rel.compare(0, folder.size() + 1, folder + "/") == 0 && folder.size() > best.size()) best = folder;
    return best;
  }

  void CheckFile(const fs::path& file) {
    const std::string rel = file.lexically_relative(root_).generic_string();
    const std::string folder = FolderOf(rel);
    if (folder.empty()) {
      const std::string dir = fs::path(rel).parent_path().generic_string();
      // insert tells whether the folder is new, so it is reported once however many files it
      // holds; the includes of those files are not checked.
      if (unlisted_.insert(dir).second) problems_.push_back(dir + ": a folder of code that docs/architecture.md does not list");
      return;
    }
    std::ifstream in(file);
    std::string line;
    // The anchor at the line start leaves out an include behind "//". Group 1 holds the opening
    // quote or bracket, group 2 the name.
    static const std::regex include(R"(^\s*#\s*include\s*([<"])([^>"]+)[>"])");
    for (int n = 1; std::getline(in, line); ++n) {
      std::smatch m;
      if (!std::regex_search(line, m, include)) continue;
      const std::string where = rel + ":" + std::to_string(n) + ": ";
      if (m[1] == "\"")
        CheckProjectInclude(file, folder, m[2], where);
      else
        CheckAngleInclude(folder, m[2], where);
    }
  }

  void CheckProjectInclude(const fs::path& file, const std::string& folder, const std::string& name,
                           const std::string& where) {
    std::string target;
    // The first existing file wins: beside the including file, then under src/, then under
    // server/.
    for (const fs::path& candidate : {file.parent_path() / name, root_ / "src" / name, root_ / "server" / name}) {
      if (fs::is_regular_file(candidate)) {
        // FolderOf compares text, so ".." must be resolved first: src/frame/../stage/Map.h would
        // otherwise count as `src/frame`.
        const std::string rel = candidate.lexically_normal().lexically_relative(root_).generic_string();
        target = FolderOf(rel);
        if (target.empty()) return problems_.push_back(where + "\"" + name + "\" is in no listed folder (" + rel + ")");
        break;
      }
    }
    // Empty here means no candidate exists, as a file found outside the listed folders has already
    // returned.
    if (target.empty()) {
      if (name != "AssetNames.h") {
        problems_.push_back(where + "\"" + name + "\" is no file of the tree");
        return;
      }
      target = "assets";  // generated from assets/ into the build
    }
    // at() cannot throw, because folder came from FolderOf and so is a key of this map.
    if (target == folder || rules_.mayInclude.at(folder).count(target)) return;
    problems_.push_back(where + folder + " may not include \"" + name + "\" (" + target + ")");
  }

  void CheckAngleInclude(const std::string& folder, const std::string& name, const std::string& where) {
    // The first library with a matching pattern decides, and its headers never reach the checks
    // below.
    for (const Library& lib : rules_.libraries)
      for (const std::string& pattern : lib.headers)
        if (Matches(pattern, name)) {
          if (!lib.owners.count(folder))
            problems_.push_back(where + "<" + name + "> (" + lib.name + ") belongs to its owners, not " + folder);
          return;
        }
    // This must follow the libraries, so that a library header without a dot is still held to its
    // owners.
    if (name.find('.') == std::string::npos) return;  // the C++ standard library
    for (const std::string& pattern : rules_.systemHeaders)
      if (Matches(pattern, name)) return;
    problems_.push_back(where + "<" + name + "> is neither a listed library nor a listed system header");
  }

  fs::path root_;
  // Held by reference: the rules must outlive the Checker, as they do within the single expression
  // in Check.
  const Rules& rules_;
  std::set<std::string> unlisted_;
  std::vector<std::string> problems_;
};

}  // namespace

// Clears the rules first and fills them as it reads, so after a failure they may hold part of the
// page; the error is written only on failure.
bool ParseRules(const std::string& page, Rules* rules, std::string* error) {
  *rules = Rules();
  std::string block;
  if (!Block(page, "include-rules", &block)) return *error = "no include-rules block", false;
  for (const auto& cells : Rows(block)) {
    const auto folder = cells.size() >= 2 ? Backticked(cells[0]) : std::vector<std::string>();
    if (folder.size() != 1) return *error = "an include-rules row without one folder", false;
    // The lookup creates the entry even when the second cell is empty, which keeps a folder that
    // may include nothing listed.
    auto& allowed = rules->mayInclude[folder[0]];
    for (const std::string& name : Backticked(cells[1])) allowed.insert(name);
  }
  if (!Block(page, "third-party", &block)) return *error = "no third-party block", false;
  for (const auto& cells : Rows(block)) {
    if (cells.size() < 3) return *error = "a third-party row without three columns", false;
    Library lib;
    lib.name = cells[0];
    lib.name.erase(0, lib.name.find_first_not_of(' '));
    // For a blank cell the line before has emptied the name; here npos + 1 wraps to 0, and erasing
    // from 0 is valid on an empty string.
    lib.name.erase(lib.name.find_last_not_of(' ') + 1);
    lib.headers = Backticked(cells[1]);
    // A row without owners is accepted, and then no folder may include that library.
    for (const std::string& owner : Backticked(cells[2])) lib.owners.insert(owner);
    if (lib.headers.empty()) return *error = "the third-party row of " + lib.name + " names no headers", false;
    rules->libraries.push_back(lib);
  }
  if (!Block(page, "system-headers", &block)) return *error = "no system-headers block", false;
  rules->systemHeaders = Backticked(block);
  return true;
}

std::vector<std::string> Check(const fs::path& root, const Rules& rules) { return Checker(root, rules).Run(); }

}  // namespace layers
