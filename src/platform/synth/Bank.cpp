/*
 * Loads sound effects and music scores from files, and packs synthesised effects into one block of
 * bytes that can be read back without synthesis. BakeSfxBank writes a magic, a digest of the bank
 * text, an index and then the samples; ReadBakedSfx walks the same layout and refuses bytes that
 * do not fit it or the given text. Both sides share the digest and the byte helpers, so a change
 * of layout must be made in both.
 */
#include "platform/synth/Bank.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

namespace synth {
namespace {

// Binary mode keeps the bytes as they are on disk. An empty file is read successfully as an empty
// text; false means that it could not be opened.
bool ReadFile(const std::filesystem::path& p, std::string* out) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return false;
  std::ostringstream s;
  s << in.rdbuf();
  *out = s.str();
  return true;
}

// The bake is written and read as the machine's own floats and integers; every target of the game is
// little-endian, and a big-endian one would refuse to build here rather than read noise.
static_assert(std::endian::native == std::endian::little);

constexpr char kBakeMagic[8] = {'K', 'S', 'F', 'X', 'P', 'C', 'M', '1'};

uint64_t Fnv1a(std::string_view text) {
  uint64_t h = 1469598103934665603ull;
  // The loop goes by unsigned char so that bytes from 0x80 up, as in UTF-8 text, are not
  // sign-extended into the hash. The product wraps at 64 bits, which unsigned arithmetic defines.
  for (unsigned char c : text) h = (h ^ c) * 1099511628211ull;
  return h;
}

template <class T>
void Put(std::string* out, T v) {
  out->append(reinterpret_cast<const char*>(&v), sizeof v);
}

// Checks the length first, so a short input leaves both *in and *v as they were. The copy is by
// memcpy because the bytes need not be aligned for T.
template <class T>
bool Take(std::string_view* in, T* v) {
  if (in->size() < sizeof *v) return false;
  std::memcpy(v, in->data(), sizeof *v);
  in->remove_prefix(sizeof *v);
  return true;
}

}  // namespace

std::string BakeSfxBank(std::string_view bankText, std::string* error) {
  auto bank = ParseSfxBank(bankText, error);
  if (bank.empty()) return {};
  std::string out(kBakeMagic, sizeof kBakeMagic);
  Put(&out, Fnv1a(bankText));
  Put(&out, uint32_t(bank.size()));
  // The samples wait here until the index is complete, since all numbers and lengths stand ahead
  // of the first sample. Two effects make 8 + 8 + 4 + 2 * 8 = 36 bytes before the samples.
  std::vector<std::vector<float>> samples;
  for (auto& [number, entry] : bank) {
    samples.push_back(SynthesizeSfx(entry.params));
    Put(&out, int32_t(number));
    Put(&out, uint32_t(samples.back().size()));
  }
  for (auto& s : samples) out.append(reinterpret_cast<const char*>(s.data()), s.size() * sizeof(float));
  return out;
}

bool ReadBakedSfx(std::string_view baked, std::string_view bankText, std::map<int, std::vector<float>>* out,
                  std::string* why) {
  // Empties *out, so a bake that breaks off halfway leaves no partial set of effects.
  auto fail = [&](const char* what) {
    if (why) *why = what;
    out->clear();
    return false;
  };
  if (baked.substr(0, sizeof kBakeMagic) != std::string_view(kBakeMagic, sizeof kBakeMagic))
    return fail("not a baked effect bank");
  baked.remove_prefix(sizeof kBakeMagic);
  uint64_t digest = 0;
  uint32_t count = 0;
  if (!Take(&baked, &digest) || !Take(&baked, &count)) return fail("cut short");
  if (digest != Fnv1a(bankText)) return fail("baked from another effect bank");
  std::vector<std::pair<int32_t, uint32_t>> index;
  // The index grows as entries are really read and is not sized by count, so a damaged count ends
  // in "cut short" and not in a huge allocation.
  for (uint32_t i = 0; i < count; ++i) {
    int32_t number = 0;
    uint32_t length = 0;
    if (!Take(&baked, &number) || !Take(&baked, &length)) return fail("cut short");
    index.emplace_back(number, length);
  }
  out->clear();
  for (auto [number, length] : index) {
    // Dividing what is left, not multiplying length, cannot overflow. With 10 bytes left, a length
    // of 3 fails, as 10 / 4 is 2.
    if (baked.size() / sizeof(float) < length) return fail("cut short");
    std::vector<float> s(length);
    std::memcpy(s.data(), baked.data(), length * sizeof(float));
    baked.remove_prefix(length * sizeof(float));
    (*out)[number] = std::move(s);
  }
  if (!baked.empty()) return fail("longer than its index");
  return true;
}

std::map<int, SfxEntry> LoadSfxBankFile(const std::filesystem::path& path, std::string* error) {
  std::string text;
  if (!ReadFile(path, &text)) {
    if (error) *error = "cannot read " + path.string();
    return {};
  }
  auto bank = ParseSfxBank(text, error);
  // A bank without effects counts as a failure too. The path is put before the parser's message,
  // or before "no effects" when it left none.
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
    // The first character that is not a digit must be the underscore: "12_Name" gives 12, while
    // "_Name" and "12a_Name" stay at -1 and are refused below.
    if (us != std::string::npos && us > 0 && name.find_first_not_of("0123456789") == us) number = std::stoi(name.substr(0, us));
    MmlScore score;
    if (number < 0 || !ReadFile(f, &text) || !ParseMml(text, &score, &err) || scores.count(number)) {
      if (error)
        *error = f.string() + ": " + (number < 0 ? "not named <number>_<Name>.mml"
                                      : !err.empty() ? err : scores.count(number) ? "number used twice" : "cannot read");
      return {};
    }
    scores[number] = std::move(score);
  }
  // Clears any old message, so an empty map from a folder without scores can be told from a
  // failure.
  if (error) error->clear();
  return scores;
}

}  // namespace synth
