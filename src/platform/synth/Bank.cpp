/*
 * Reads sound assets from disk into maps keyed by number, leaving their syntax to ParseSfxBank and
 * ParseMml. Files are read whole in binary mode. Scores are collected one at a time, and the first
 * bad one discards those already loaded.
 */
#include "platform/synth/Bank.h"

#include <fstream>
#include <sstream>
#include <vector>

namespace synth {
namespace {

bool ReadFile(const std::filesystem::path& p, std::string* out) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return false;
  std::ostringstream s;
  s << in.rdbuf();
  *out = s.str();
  return true;
}

}  // namespace

std::map<int, SfxEntry> LoadSfxBankFile(const std::filesystem::path& path, std::string* error) {
  std::string text;
  if (!ReadFile(path, &text)) {
    if (error) *error = "cannot read " + path.string();
    return {};
  }
  auto bank = ParseSfxBank(text, error);
  if (bank.empty() && error) *error = path.string() + ": " + (error->empty() ? "no effects" : *error);
  return bank;
}

std::map<int, MmlScore> LoadScores(const std::filesystem::path& dir, std::string* error) {
  std::map<int, MmlScore> scores;
  std::error_code ec;
  std::vector<std::filesystem::path> files;
  for (auto& e : std::filesystem::directory_iterator(dir, ec))
    if (e.path().extension() == ".mml") files.push_back(e.path());
  if (ec) {
    if (error) *error = "cannot list " + dir.string();
    return {};
  }
  for (auto& f : files) {
    std::string name = f.stem().string(), text, err;
    size_t us = name.find('_');
    int number = -1;
    // The first character that is not a digit must be the underscore itself: 12_Cave gives 12,
    // while 1a_Cave and _Cave keep -1 and are refused.
    if (us != std::string::npos && us > 0 && name.find_first_not_of("0123456789") == us) number = std::stoi(name.substr(0, us));
    MmlScore score;
    // The tests run in order, so err is filled only if parsing itself failed; the message below
    // relies on that.
    if (number < 0 || !ReadFile(f, &text) || !ParseMml(text, &score, &err) || scores.count(number)) {
      if (error)
        *error = f.string() + ": " + (number < 0 ? "not named <number>_<Name>.mml"
                                      : !err.empty() ? err : scores.count(number) ? "number used twice" : "cannot read");
      return {};
    }
    scores[number] = std::move(score);
  }
  if (error) error->clear();
  return scores;
}

}  // namespace synth
