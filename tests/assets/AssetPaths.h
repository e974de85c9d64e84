#pragma once
// Where the tests find the authored assets (the source tree) and the baked ones (the build tree).
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace asset_test {

std::filesystem::path SourceDir();  // the repository root
std::filesystem::path BinDir();     // the build root
std::filesystem::path Baked();      // the build's asset folder

// assets/required.txt as section -> words, in file order.
std::map<std::string, std::vector<std::string>> Required();

struct Pcm {
  float peak = 0;
  double rms = 0;
};
Pcm Measure(const std::vector<float>& s);

}  // namespace asset_test
