// kestrova-save: decrypts and prints a save file, or says whether it loads and why not. It reads the device
// identifier from the preference store that belongs to the save; it never writes either file.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "persistence/Crypt.h"
#include "persistence/EJSaveData.h"
#include "platform/Files.h"
#include "platform/Log.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kUsage =
    "usage: kestrova-save dump|check [--save FILE] [--prefs FILE | --id DEVICE_ID] [--pretty]\n"
    "  dump   print the plain JSON held in the save file\n"
    "  check  say whether the save file loads, and why not\n"
    "  --save   the save file (default: the one in the data folder)\n"
    "  --prefs  the preference store of the device that wrote it (default: FILE.prefs.json when the game\n"
    "           kept one beside the save, else prefs.json in the data folder)\n"
    "  --id     the device identifier itself, instead of --prefs\n"
    "  --pretty indent the JSON (dump)\n"
    "exit status: 0 loaded, 1 not loadable, 2 usage error\n";

int Usage(const std::string& problem) {
  if (!problem.empty()) std::cerr << "kestrova-save: " << problem << "\n";
  std::cerr << kUsage;
  return 2;
}

// "id": "<12 to 64 hex digits>" anywhere in a text that does not parse.
std::optional<std::string> IdInDamagedText(const std::string& text) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  for (size_t at = text.find("\"id\""); at != std::string::npos; at = text.find("\"id\"", at + 1)) {
    size_t i = at + 4;
    while (i < text.size() && blank(text[i])) ++i;
    if (i >= text.size() || text[i++] != ':') continue;
    while (i < text.size() && blank(text[i])) ++i;
    if (i >= text.size() || text[i++] != '"') continue;
    size_t end = i;
    while (end < text.size() && std::isxdigit(static_cast<unsigned char>(text[end])) && end - i < 64) ++end;
    if (end < text.size() && text[end] == '"' && end - i >= 12) return text.substr(i, end - i);
  }
  return std::nullopt;
}

// The identifier under "id", or a reason it cannot be had. A preference store the game set aside because
// it did not load is read leniently: an "id" of hex digits found in it is used, with a note.
std::optional<std::string> ReadDeviceId(const fs::path& prefs, std::string* why) {
  auto text = Files::ReadAll(prefs);
  if (!text) {
    *why = "cannot read the preference store " + prefs.string();
    return std::nullopt;
  }
  auto doc = Files::JsonNestingWithin(*text, 1) ? nlohmann::json::parse(*text, nullptr, false)
                                                : nlohmann::json(nlohmann::json::value_t::discarded);
  if (!doc.is_object()) {
    if (auto found = IdInDamagedText(*text)) {
      std::cerr << "kestrova-save: note: " << prefs.string() << " is damaged; using the device identifier found in it\n";
      return found;
    }
    *why = "the preference store " + prefs.string() + " is not a flat JSON object and holds no readable \"id\"";
    return std::nullopt;
  }
  auto it = doc.find("id");
  if (it == doc.end() || !it->is_string() || it->get<std::string>().size() < 12) {
    *why = "the preference store " + prefs.string() + " holds no device identifier \"id\"";
    return std::nullopt;
  }
  return it->get<std::string>();
}

// The preference store that belongs to a save: the one the game kept beside a save it set aside
// ("<save>.prefs.json"), else the data folder's.
fs::path PrefsFor(const fs::path& save) {
  fs::path kept = save.string() + ".prefs.json";
  std::error_code ec;
  if (fs::exists(kept, ec)) return kept;
  return Files::PersistentDataPath() / "prefs.json";
}

}  // namespace

int main(int argc, char** argv) {
  Log::SetEcho(false);
  if (argc < 2) return Usage("");
  std::string command = argv[1];
  if (command == "-h" || command == "--help") {
    std::cout << kUsage;
    return 0;
  }
  if (command != "dump" && command != "check") return Usage("unknown command " + command);
  std::optional<fs::path> save, prefs;
  std::optional<std::string> id;
  bool pretty = false;
  for (int i = 2; i < argc; ++i) {
    std::string arg = argv[i];
    auto value = [&]() -> std::optional<std::string> {
      if (i + 1 >= argc) return std::nullopt;
      return std::string(argv[++i]);
    };
    std::optional<std::string> v;
    if (arg == "--pretty") {
      pretty = true;
    } else if (arg == "--save" || arg == "--prefs" || arg == "--id") {
      if (!(v = value())) return Usage(arg + " needs a value");
      if (arg == "--save") save = *v;
      if (arg == "--prefs") prefs = *v;
      if (arg == "--id") id = *v;
    } else {
      return Usage("unknown argument " + arg);
    }
  }
  if (prefs && id) return Usage("give --prefs or --id, not both");
  if (!save) save = Files::PersistentDataPath() / EJSaveData::SaveFileName();
  if (!id) {
    std::string why;
    id = ReadDeviceId(prefs ? *prefs : PrefsFor(*save), &why);
    if (!id) {
      std::cout << "cannot load " << save->string() << ": " << why << "\n";
      return 1;
    }
  }
  if (id->size() < 12) {
    std::cout << "cannot load " << save->string() << ": the device identifier is shorter than 12 characters\n";
    return 1;
  }
  Crypt::SetKey16(Crypt::DeviceKey(*id));

  auto bytes = Files::ReadAll(*save);
  if (!bytes) {
    std::cout << "cannot load " << save->string() << ": cannot read the file (missing or not readable)\n";
    return 1;
  }
  SaveDictionary dictionary;
  std::string text;
  try {
    text = EJSaveData::SaveDataBase::PlainText(*bytes);
    dictionary = EJSaveData::SaveDataBase::ParseJson(text);
  } catch (const SaveLoadError& e) {
    std::cout << "cannot load " << save->string() << ": " << e.what() << "\n";
    return 1;
  }
  if (command == "check") {
    std::cout << "ok: " << save->string() << " loads, " << dictionary.size() << " keys\n";
    return 0;
  }
  // The text exactly as stored, so support sees what the file holds.
  if (pretty) text = nlohmann::ordered_json::parse(text).dump(2);
  std::cout << text << "\n";
  return 0;
}
