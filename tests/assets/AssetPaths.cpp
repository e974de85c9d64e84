/*
 * Finds the source and build trees for the asset tests, reads the list of required names, and
 * measures sample buffers. Both roots come from an environment variable, or from a compiled-in
 * path when it is unset or empty.
 */
#include "AssetPaths.h"

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace asset_test {

std::filesystem::path SourceDir() {
  const char* s = std::getenv("KESTROVA_SOURCE_DIR");
  return s && *s ? s : KESTROVA_TEST_SOURCE_DIR;
}
std::filesystem::path BinDir() {
  const char* s = std::getenv("KESTROVA_BIN_DIR");
  return s && *s ? s : KESTROVA_TEST_BIN_DIR;
}
std::filesystem::path Baked() { return BinDir() / "assets"; }

std::map<std::string, std::vector<std::string>> Required() {
  std::map<std::string, std::vector<std::string>> out;
  std::ifstream in(SourceDir() / "assets" / "required.txt");
  std::string line, section;
  while (std::getline(in, line)) {
    // Cuts the line at the first '#', so "A B # C" gives the words A and B.
    if (auto h = line.find('#'); h != std::string::npos) line.resize(h);
    std::istringstream w(line);
    for (std::string word; w >> word;) {
      if (word.front() == '[' && word.back() == ']') {
        section = word.substr(1, word.size() - 2);
      } else {
        // Words ahead of the first [section] go under the empty name.
        out[section].push_back(word);
      }
    }
  }
  return out;
}

Pcm Measure(const std::vector<float>& s) {
  Pcm m;
  double sum = 0;
  for (float v : s) {
    m.peak = std::max(m.peak, std::fabs(v));
    sum += double(v) * v;
  }
  // An empty buffer gives 0 instead of dividing by zero.
  m.rms = s.empty() ? 0 : std::sqrt(sum / double(s.size()));
  return m;
}

}  // namespace asset_test
