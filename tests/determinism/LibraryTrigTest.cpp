// No rule, transform or hashed effect calls the C library's trigonometry: its last bits differ between
// platforms and releases. Every source under src/ is read; only the files that draw or make sound (whose
// results never feed the simulation) may call it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Files whose trigonometry only draws or sounds, relative to src/.
const std::set<std::string> kDrawingAndSound = {
    "frame/SoundManager.cpp",        // the music's tones
    "platform/engine/DrawList.cpp",  // a sprite's drawn rotation, read back from its world matrix
    "platform/headless/Painter.cpp", // screenshots without a window
    "platform/sdl",                  // the window and its renderer
    "platform/synth",                // the sound-effect and music synthesisers
};

bool Allowed(const std::string& rel) {
  for (const std::string& a : kDrawingAndSound)
    if (rel == a || rel.rfind(a + "/", 0) == 0) return true;
  return false;
}

// The text with comments and string and character literals blanked, so only code is searched.
std::string CodeOnly(const std::string& s) {
  std::string out(s.size(), ' ');
  enum { Code, Line, Block, Str, Chr } mode = Code;
  for (size_t i = 0; i < s.size(); ++i) {
    const char c = s[i], n = i + 1 < s.size() ? s[i + 1] : '\0';
    if (c == '\n') out[i] = '\n';
    switch (mode) {
      case Code:
        if (c == '/' && n == '/') mode = Line;
        else if (c == '/' && n == '*') mode = Block, ++i;
        else if (c == '"') mode = Str;
        else if (c == '\'') mode = Chr;
        else out[i] = c;
        break;
      case Line:
        if (c == '\n') mode = Code;
        break;
      case Block:
        if (c == '*' && n == '/') mode = Code, ++i;
        break;
      case Str:
      case Chr:
        if (c == '\\') ++i;
        else if (c == (mode == Str ? '"' : '\'')) mode = Code;
        break;
    }
  }
  return out;
}

// Lines (1-based) that call a C library trigonometric function, in any of its spellings.
std::vector<int> TrigCalls(const std::string& text) {
  static const std::regex call(
      R"((^|[^A-Za-z0-9_:.>]|std::|::)(__builtin_)?(sin|cos|tan|asin|acos|atan|atan2|sinh|cosh|tanh|asinh|acosh|atanh|sincos|hypot)[fl]?\s*\()");
  std::vector<int> lines;
  std::istringstream in(CodeOnly(text));
  std::string line;
  for (int n = 1; std::getline(in, line); ++n)
    if (std::regex_search(line, call)) lines.push_back(n);
  return lines;
}

TEST(LibraryTrig, TheScannerFindsCallsAndSkipsCommentsStringsAndOurOwn) {
  struct Case {
    const char* code;
    bool found;
  } cases[] = {
      {"float a = std::sin(x);", true},
      {"float a = sinf(x);", true},
      {"v = {cosf (a), 0};", true},
      {"r = std::atan2(y, x);", true},
      {"r = ::atan2l(y, x);", true},
      {"r = __builtin_sin(x);", true},
      {"h = std::hypot(a, b);", true},
      {"a = ExMath::Sin(x) + ExMath::Cos16(b);", false},
      {"a = engine::trig::Atan2(y, x);", false},
      {"a = obj.sin(x) + p->cos(y);", false},
      {"// std::sin(x) was wrong here", false},
      {"/* cosf(a) */ int b;", false},
      {"Log(\"sin(x) is off\");", false},
      {"float basin(float); float m = basin(2);", false},
  };
  for (const Case& c : cases) EXPECT_EQ(!TrigCalls(c.code).empty(), c.found) << c.code;
  EXPECT_EQ(TrigCalls("int a;\n/* one\n two */ b = sin(c);\n"), std::vector<int>{3});
}

TEST(LibraryTrig, NoRuleCallsTheCLibrarysTrigonometry) {
  const char* root = std::getenv("KESTROVA_SOURCE_DIR");
  ASSERT_NE(root, nullptr);
  const fs::path src = fs::path(root) / "src";
  ASSERT_TRUE(fs::is_directory(src)) << src;
  std::string found;
  int files = 0;
  for (const auto& e : fs::recursive_directory_iterator(src)) {
    const std::string ext = e.path().extension().string();
    if (!e.is_regular_file() || (ext != ".cpp" && ext != ".h")) continue;
    const std::string rel = fs::relative(e.path(), src).generic_string();
    ++files;
    if (Allowed(rel)) continue;
    std::ifstream in(e.path());
    std::stringstream text;
    text << in.rdbuf();
    for (int line : TrigCalls(text.str())) found += "  src/" + rel + ":" + std::to_string(line) + "\n";
  }
  EXPECT_GT(files, 0);
  EXPECT_TRUE(found.empty()) << "these call the C library's trigonometry; use ExMath::Sin, Cos, Atan2, Sin16, "
                                "Cos16 or Atan2To16 instead (the same bits on every platform):\n"
                             << found;
}

}  // namespace
