/*
 * Keeps the player's progress as text pairs in memory and stores them in one encrypted file. The
 * static functions forward to a single store that Savedatabase opens on first use, after it has
 * set the cipher key from the device identifier. Loading strips the byte order mark, decrypts,
 * cuts the padding and parses two JSON lists; saving runs the same path backwards. Changes stay in
 * memory until Save is called. A file that does not load is moved aside, or else saving is
 * blocked, and the player is told through a queue of notices.
 */
#include "persistence/EJSaveData.h"


#include <cstdlib>
#include <deque>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <system_error>

#include "persistence/Crypt.h"
#include "persistence/SaveText.h"
#include "platform/Files.h"
#include "platform/Guid.h"
#include "platform/Log.h"
#include "platform/Prefs.h"
#include "platform/Settings.h"

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;

namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";

// Null until Savedatabase has finished opening the store; Shutdown and Reset empty it again.
std::unique_ptr<EJSaveData::SaveDataBase> gStore;
// Set when the unreadable file could not be moved aside: then nothing may be written over it.
std::string gSaveBlocked;
// Messages waiting to be shown, oldest first.
std::deque<EJSaveData::Notice> gNotices;


// Temporary files of writes that a crash cut short: they hold nothing the real file lacks.
void RemoveStaleTemporaries(const fs::path& folder, const std::string& fileName) {
  // A folder that cannot be opened sets ec, so the loop does not run. A failed removal does not
  // end the scan, because the increment that follows sets ec afresh.
  std::error_code ec;
  std::string prefix = "." + fileName + ".tmp";
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (name.rfind(prefix, 0) == 0) fs::remove(it->path(), ec);
  }
}

// "<file>.unreadable", or "<file>.unreadable-2" and up when earlier ones (or their preference stores) are
// kept already.
fs::path KeepAsideName(const fs::path& file) {
  fs::path candidate = file.string() + ".unreadable";
  auto taken = [](const fs::path& p) { return fs::exists(p) || fs::exists(p.string() + ".prefs.json"); };
  for (int n = 2; taken(candidate); ++n) candidate = file.string() + ".unreadable-" + std::to_string(n);
  return candidate;
}

// The preference store did not load, so the device identifier that opens the save is lost to the game.
// Neither file may be written over: the save and the preference store are moved aside as a pair
// ("<save>.unreadable" and "<save>.unreadable.prefs.json"), which kestrova-save can read once the
// preference file is mended or the identifier is known. A fresh record starts under a new identifier.
EJSaveData::Notice KeepPrefsAside(const fs::path& save, const std::string& why) {
  // The player's message stays empty here; it is chosen at the end, when it is known which of the
  // two files could be moved.
  EJSaveData::Notice notice{EJSaveData::Notice::Kind::PrefsKeptAside, "", "the preference store " +
                            Prefs::FilePath().string() + " does not load: " + why, "", ""};
  std::error_code ec;
  bool saveExists = fs::exists(save, ec);
  // This name, built from the preference file's own path, is used when there is no save or the
  // save could not be moved.
  fs::path prefsAside = KeepAsideName(Prefs::FilePath());
  if (saveExists) {
    fs::path saveAside = KeepAsideName(save);
    // The save goes first, because the preference store takes its new name from where the save
    // ended up.
    fs::rename(save, saveAside, ec);
    if (ec) {
      gSaveBlocked = "the save " + save.string() + " cannot be opened (its preference store does not load) and "
                     "could not be moved aside (" + ec.message() + "); not writing over it";
    } else {
      prefsAside = saveAside.string() + ".prefs.json";
      notice.keptAs = saveAside.string();
    }
  }
  std::string error;
  // Tried even when the save could not be moved.
  if (!Prefs::SetAside(prefsAside, &error)) {
    // Without a stored identifier a save written now could never be opened again.
    gSaveBlocked = "the preference store " + Prefs::FilePath().string() + " does not load and could not be "
                   "moved aside (" + error + "); not saving";
    // Cleared even if the save itself was moved, so the notice does not offer a kept pair that is
    // incomplete.
    notice.keptAs.clear();
  } else if (!saveExists) {
    notice.kind = EJSaveData::Notice::Kind::PrefsOnlyKeptAside;
    notice.keptAs = prefsAside.string();
  }
  // The blocked case must be tested first: saveExists can be true here as well, and the next
  // branch promises that both files were kept.
  if (!gSaveBlocked.empty()) {
    Log::Error(notice.detail + "; " + gSaveBlocked);
    notice.message = "Your device settings could not be read and could not be set aside. Progress made now "
                     "will not be saved.";
  } else if (saveExists) {
    Log::Error(notice.detail + "; the save it opens was kept as " + notice.keptAs + " with it as " +
               prefsAside.string() + "; starting a fresh record");
    notice.message = "Your device settings could not be read, so your saved progress could not be opened. A new "
                     "record was started. Both files were kept as " +
                     fs::path(notice.keptAs).filename().string() + " (and .prefs.json).";
  } else {
    Log::Error(notice.detail + "; kept as " + prefsAside.string());
    notice.message = "Your device settings could not be read. They were kept as " +
                     prefsAside.filename().string() + ".";
  }
  return notice;
}

}  // namespace

// ---- SaveDataBase ----

EJSaveData::SaveDataBase::SaveDataBase(std::string _path, std::string _fileName)
    : path(std::move(_path)), fileName(std::move(_fileName)) {
  // A SaveLoadError leaves through the constructor, so no store object exists after a failed load.
  Load();
}

// Starts with no entries and does not read the file, for the cases where it cannot be opened or
// has just failed to load.
EJSaveData::SaveDataBase::SaveDataBase(std::string _path, std::string _fileName, Empty)
    : path(std::move(_path)), fileName(std::move(_fileName)) {}

void EJSaveData::SaveDataBase::keyCheck(std::string_view _key) {
  if (_key.empty()) throw std::invalid_argument("invalid key!!");
}

void EJSaveData::SaveDataBase::Load() {
  fs::path file = FullPath();
  std::error_code ec;
  // A missing file is a normal first start and gives an empty record. A failed look-up is
  // different: it throws, since treating it as missing could lead to a fresh record being written
  // over a real save.
  bool exists = fs::exists(file, ec);
  if (ec) throw SaveLoadError("cannot look for " + file.string() + ": " + ec.message());
  if (!exists) {
    saveDictionary.Clear();
    return;
  }
  auto bytes = Files::ReadAll(file);
  if (!bytes) throw SaveLoadError("cannot read " + file.string());
  // Assigned only after the whole file has parsed, so a throw leaves the dictionary as it was.
  saveDictionary = ParseFile(*bytes);
}

std::string EJSaveData::SaveDataBase::PlainText(std::string_view bytes) {
  // The mark has to go before decryption, because its bytes are not Base64 and the decoder would
  // throw. A file without one is read just the same.
  if (bytes.substr(0, kBom.size()) == kBom) bytes.remove_prefix(kBom.size());
  std::string text = Crypt::Decrypt(bytes);
  // The plain text ends at the first zero byte: the rest is the cipher's padding.
  if (auto zero = text.find('\0'); zero != std::string::npos) text.resize(zero);
  return text;
}

SaveDictionary EJSaveData::SaveDataBase::ParseFile(std::string_view bytes) { return ParseJson(PlainText(bytes)); }

SaveDictionary EJSaveData::SaveDataBase::ParseJson(std::string_view text) {
  // The plain text ends at the first zero byte: the rest is the cipher's padding.
  if (auto zero = text.find('\0'); zero != std::string_view::npos) text = text.substr(0, zero);
  // The format is an object of two flat lists; deeper nesting is refused before the parser sees it.
  if (!Files::JsonNestingWithin(text, 2)) throw SaveLoadError("the save text nests deeper than two flat lists");
  // Parsing without exceptions marks a bad document as discarded. This is where a wrong key
  // usually shows: the cipher runs without a padding check, so it turns whole blocks into garbage
  // without an error.
  json doc = json::parse(text.begin(), text.end(), nullptr, false);
  if (doc.is_discarded()) throw SaveLoadError("the save text is not JSON (wrong device key or damaged file)");
  if (!doc.is_object()) throw SaveLoadError("the save text is not a JSON object");
  Serialization<std::string, std::string> shape;
  for (const char* member : {"keys", "values"}) {
    auto it = doc.find(member);
    if (it == doc.end() || !it->is_array())
      throw SaveLoadError(std::string("the save text has no \"") + member + "\" list");
    // The view makes this compare characters; comparing the bare pointers would not.
    auto& list = std::string_view(member) == "keys" ? shape.keys : shape.values;
    for (const auto& item : *it) {
      // Numbers and other JSON types are refused, since each value is held as text and converted
      // only by the typed getters.
      if (!item.is_string()) throw SaveLoadError(std::string("a \"") + member + "\" entry is not text");
      list.push_back(item.get<std::string>());
    }
  }
  shape.OnAfterDeserialize();
  return shape.ToDictionary();
}

std::string EJSaveData::SaveDataBase::JsonOf(const SaveDictionary& dictionary) {
  // Keys and values go into two parallel lists, so one pair "coin" and "5" becomes
  // {"keys":["coin"],"values":["5"]}.
  Serialization<std::string, std::string> shape(dictionary);
  shape.OnBeforeSerialize();
  json doc = json::object();
  doc["keys"] = shape.keys;
  doc["values"] = shape.values;
  // Bytes that are not UTF-8 become U+FFFD rather than making every later save fail.
  return doc.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::string EJSaveData::SaveDataBase::FileBytes(const SaveDictionary& dictionary) {
  // The closing newline does no harm on reading, because the Base64 decoder skips white space.
  return std::string(kBom) + Crypt::Encrypt(JsonOf(dictionary)) + "\n";
}

bool EJSaveData::SaveDataBase::Save(std::string* error) const {
  std::string bytes;
  try {
    // The bytes are built completely before the file is touched. A failure in JSON or encryption
    // becomes a false result with its text in error, which may be null.
    bytes = FileBytes(saveDictionary);
  } catch (const std::exception& e) {
    if (error) *error = e.what();
    return false;
  }
  return Files::WriteAtomic(FullPath(), bytes, error);
}

// The typed setters all end here, so the key check covers them too. Only memory changes; nothing
// reaches the disk before Save.
void EJSaveData::SaveDataBase::SetString(std::string_view key, std::string_view value) {
  keyCheck(key);
  saveDictionary.Set(key, value);
}

std::string EJSaveData::SaveDataBase::GetString(std::string_view key, std::string_view _default) const {
  keyCheck(key);
  const std::string* value = saveDictionary.Find(key);
  return value ? *value : std::string(_default);
}

void EJSaveData::SaveDataBase::SetInt(std::string_view key, int32_t value) { SetString(key, SaveText::FromInt(value)); }

// The default is used only when the key is absent. A value that is present goes through
// SaveText::ToInt, whatever its text.
int32_t EJSaveData::SaveDataBase::GetInt(std::string_view key, int32_t _default) const {
  keyCheck(key);
  const std::string* value = saveDictionary.Find(key);
  return value ? SaveText::ToInt(*value) : _default;
}

// The amount comes first and the key second, the reverse of SetInt. A missing key counts as 0, and
// 2147483647 plus 1 gives -2147483648.
void EJSaveData::SaveDataBase::AddInt(int32_t value, std::string_view key) {
  // Wraps like the 32-bit sum it is, without undefined behaviour.
  SetInt(key, int32_t(uint32_t(GetInt(key, 0)) + uint32_t(value)));
}

void EJSaveData::SaveDataBase::SetFloat(std::string_view key, float value) {
  SetString(key, SaveText::FromFloat(value));
}

float EJSaveData::SaveDataBase::GetFloat(std::string_view key, float _default) const {
  keyCheck(key);
  const std::string* value = saveDictionary.Find(key);
  return value ? SaveText::ToFloat(*value) : _default;
}

void EJSaveData::SaveDataBase::Remove(std::string_view key) {
  keyCheck(key);
  saveDictionary.Remove(key);
}

bool EJSaveData::SaveDataBase::ContainsKey(std::string_view _key) const { return saveDictionary.Contains(_key); }

// Returns copies, so a caller may remove entries while going through the list.
std::vector<std::string> EJSaveData::SaveDataBase::Keys() const {
  std::vector<std::string> keys;
  for (const auto& entry : saveDictionary.Entries()) keys.push_back(entry.first);
  return keys;
}

void EJSaveData::SaveDataBase::Clear() { saveDictionary.Clear(); }

// Gives the plain JSON, before encryption.
std::string EJSaveData::SaveDataBase::GetJson() const { return JsonOf(saveDictionary); }

std::optional<std::string> EJSaveData::SaveDataBase::GetJsonString(std::string_view key) const {
  keyCheck(key);
  const std::string* value = saveDictionary.Find(key);
  // An empty optional means the key is absent, which keeps that apart from a stored empty text.
  if (!value) return std::nullopt;
  return *value;
}

// ---- the static store ----

std::string EJSaveData::InitGuidKey() {
  std::string id = Prefs::GetString("id", "");
  // An identifier too short to give a key can never have encrypted a file: make a proper one.
  if (id.size() < 12) {
    if (!id.empty()) Log::Warning("device identifier in the preference store is malformed; making a new one");
    id = Guid::NewHex();
    // The new identifier is stored before the key is made from it, because the next start must
    // find the same one to open the save.
    Prefs::SetString("id", id);
    if (!Prefs::Save())
      Log::Error("cannot store the device identifier: the save written now will not load after a restart");
  }
  // Only the first 12 characters of the identifier enter the key. This must run before the store
  // is loaded or saved.
  Crypt::SetKey16(Crypt::DeviceKey(id));
  return id;
}

// The name is built from two settings, so changing either makes the game look for a different file
// and start an empty record.
std::string EJSaveData::SaveFileName() {
  return Settings::GetString("app.maker", "Kestrova") + "." + Settings::GetString("app.product", "Kestrova") +
         ".data.json";
}

EJSaveData::SaveDataBase& EJSaveData::Savedatabase() {
  if (gStore) return *gStore;
  fs::path folder = Files::PersistentDataPath();
  std::string path = folder.string() + "/";
  std::string fileName = SaveFileName();
  // This must come before InitGuidKey, which may write a new identifier into the preference store
  // and so has to find the unreadable one already moved away.
  if (auto why = Prefs::Unreadable()) PostNotice(KeepPrefsAside(folder / fileName, *why));
  InitGuidKey();
  RemoveStaleTemporaries(folder, fileName);
  std::unique_ptr<SaveDataBase> store;
  try {
    // A save that can no longer be opened and could not be moved aside is left alone.
    if (gSaveBlocked.empty())
      store = std::make_unique<SaveDataBase>(path, fileName);
    else
      store = std::make_unique<SaveDataBase>(path, fileName, SaveDataBase::Empty{});
  } catch (const SaveLoadError& e) {
    // Never write a fresh record over a file that did not load: move it aside first.
    fs::path file = fs::path(path + fileName);
    // The name is picked so that files kept from earlier failures are not replaced.
    fs::path aside = KeepAsideName(file);
    std::error_code ec;
    fs::rename(file, aside, ec);
    Notice notice{Notice::Kind::UnreadableFileKeptAside, "", e.what(), "", ""};
    if (ec) {
      // With the old file still in place, this text makes each later Save fail before it writes.
      // The game goes on with a record that lives only in memory.
      gSaveBlocked = "the unreadable save file " + file.string() + " could not be moved aside (" + ec.message() +
                     "); not writing over it";
      Log::Error("save file " + file.string() + " cannot be loaded: " + e.what() + "; " + gSaveBlocked);
      notice.message = "Your saved progress could not be read and could not be set aside. Progress made now "
                       "will not be saved.";
    } else {
      notice.keptAs = aside.string();
      Log::Error("save file " + file.string() + " cannot be loaded: " + e.what() + "; kept as " + aside.string() +
                 "; starting a fresh record");
      notice.message = "Your saved progress could not be read, so a new record was started. The old file was "
                       "kept as " + aside.filename().string() + ".";
    }
    PostNotice(std::move(notice));
    // The path is the same as before, so the next successful Save creates the new file where the
    // old one was.
    store = std::make_unique<SaveDataBase>(path, fileName, SaveDataBase::Empty{});
  }
  // Published only at the end: if another kind of exception escapes above, gStore stays null and
  // the next call starts over.
  gStore = std::move(store);
  return *gStore;
}

// Each of these forwarders may be the first to open the store, so even a plain read can load the
// file, move it aside or post a notice.
void EJSaveData::SetString(std::string_view key, std::string_view value) { Savedatabase().SetString(key, value); }
std::string EJSaveData::GetString(std::string_view key, std::string_view _default) {
  return Savedatabase().GetString(key, _default);
}
void EJSaveData::SetInt(std::string_view key, int32_t value) { Savedatabase().SetInt(key, value); }
int32_t EJSaveData::GetInt(std::string_view key, int32_t _default) { return Savedatabase().GetInt(key, _default); }
void EJSaveData::AddInt(int32_t value, std::string_view key) { Savedatabase().AddInt(value, key); }
void EJSaveData::SetFloat(std::string_view key, float value) { Savedatabase().SetFloat(key, value); }
float EJSaveData::GetFloat(std::string_view key, float _default) { return Savedatabase().GetFloat(key, _default); }
void EJSaveData::Remove(std::string_view key) { Savedatabase().Remove(key); }
bool EJSaveData::ContainsKey(std::string_view _key) { return Savedatabase().ContainsKey(_key); }
std::vector<std::string> EJSaveData::Keys() { return Savedatabase().Keys(); }
void EJSaveData::Clear() { Savedatabase().Clear(); }
std::string EJSaveData::GetJson() { return Savedatabase().GetJson(); }

bool EJSaveData::Save() {
  SaveDataBase& store = Savedatabase();
  // A blocked store starts with its reason as the error, so the write is skipped and the reason is
  // logged.
  std::string error = gSaveBlocked;
  if (error.empty() && store.Save(&error)) return true;
  Log::Error("cannot save " + store.FullPath().string() + ": " + error + "; the previous file is unchanged");
  // One notice is enough until a screen has shown it.
  for (const auto& n : gNotices)
    if (n.kind == Notice::Kind::SaveFailed || n.kind == Notice::Kind::FolderNotWritable) return false;
  const std::filesystem::path folder = store.FullPath().parent_path();
  // The folder is tested only after a failure, to choose between advice about the folder and
  // advice about storage space.
  if (!Files::IsWritableFolder(folder))
    PostNotice({Notice::Kind::FolderNotWritable,
                "Your progress cannot be saved: the game's data folder cannot be written: " + folder.string(), error,
                "", folder.string()});
  else
    PostNotice({Notice::Kind::SaveFailed, "Your progress could not be saved. Free some storage space and try again.",
                error, "", ""});
  return false;
}

// Returns a copy and leaves the notice queued. A screen shows it and then calls ClearNotice, which
// drops the front one; notices posted in between join at the back and are not lost.
std::optional<EJSaveData::Notice> EJSaveData::PendingNotice() {
  if (gNotices.empty()) return std::nullopt;
  return gNotices.front();
}

void EJSaveData::ClearNotice() {
  if (!gNotices.empty()) gNotices.pop_front();
}

void EJSaveData::PostNotice(Notice notice) { gNotices.push_back(std::move(notice)); }

void EJSaveData::Shutdown() {
  // The test keeps a shutdown from opening a store, and perhaps creating a file, when no save data
  // was used.
  if (gStore) Save();
  gStore.reset();
}

// Drops the store without saving, so unsaved changes are lost. The cipher key is cleared as well,
// and the next access sets it again from the device identifier.
void EJSaveData::Reset() {
  gStore.reset();
  gSaveBlocked.clear();
  gNotices.clear();
  Crypt::Reset();
}
