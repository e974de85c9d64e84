#pragma once
// The game's one persistent store: text keys to text values, kept in memory and written whole, encrypted with
// the device key, to "<maker>.<product>.data.json" in the data folder. Nothing is saved until Save is called.
//
// File bytes: UTF-8 BOM, one line of Base64 of AES-128-CBC (zero padding) over the compact JSON
// {"keys":[...],"values":[...]}, a line feed. docs/save-format.md has the details.
//
// Class and list values (SetClass, GetClass, SetList, GetList) are templates defined in persistence/SaveJson.h,
// which brings the JSON library along: include it where they are used.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "persistence/SaveDictionary.h"
#include "persistence/SaveError.h"

class EJSaveData {
 public:
  class SaveDataBase;

  // The JSON shapes: Serialization<K, V> is {"keys":[...],"values":[...]}; Serialization<T> is {"target":[...]}.
  template <class... T>
  struct Serialization;

  // Something the player must be told about the save, for a screen to show and then clear.
  struct Notice {
    // FolderNotWritable: a save failed because the data folder takes no files (read-only, not ours), which
    // more storage space would not mend. PrefsKeptAside: the preference store (the device key) did not
    // load; it was kept with the save it opens, and a fresh record started. PrefsOnlyKeptAside: the same
    // with no save to keep.
    enum class Kind { UnreadableFileKeptAside, SaveFailed, FolderNotWritable, PrefsKeptAside, PrefsOnlyKeptAside };
    Kind kind;
    std::string message;  // for the player
    std::string detail;   // the technical reason, for the log and support
    // The damaged file's new path (UnreadableFileKeptAside); for PrefsKeptAside the save's new path, its
    // preference store beside it as "<that>.prefs.json"; for PrefsOnlyKeptAside the preference store's new
    // path. Empty when it could not be moved.
    std::string keptAs;
    std::string folder;  // the data folder (FolderNotWritable)
  };

  // The one store, made (device key, path, load) on first use.
  static SaveDataBase& Savedatabase();

  static void SetString(std::string_view key, std::string_view value);
  static std::string GetString(std::string_view key, std::string_view _default);
  static void SetInt(std::string_view key, int32_t value);
  static int32_t GetInt(std::string_view key, int32_t _default);
  // Amount first, as everywhere in the game.
  static void AddInt(int32_t value, std::string_view key);
  static void SetFloat(std::string_view key, float value);
  static float GetFloat(std::string_view key, float _default);
  template <class T>
  static void SetClass(std::string_view key, const T& obj);
  template <class T>
  static T GetClass(std::string_view key, const T& _default);
  template <class T>
  static void SetList(std::string_view key, const std::vector<T>& list);
  template <class T>
  static std::vector<T> GetList(std::string_view key, const std::vector<T>& _default);
  static void Remove(std::string_view key);
  static bool ContainsKey(std::string_view _key);
  static std::vector<std::string> Keys();
  static void Clear();
  // Writes the whole store. The old file stays whole until the new one is on disk; false on failure (logged
  // and posted as a notice).
  static bool Save();
  static std::string GetJson();

  // The oldest notice not yet cleared, if any.
  static std::optional<Notice> PendingNotice();
  static void ClearNotice();

  // Saves (when the store exists) and drops the store; the next use makes it again. Every program that
  // writes the store calls it at its end, before returning from main: never from atexit or a static
  // destructor, which may run after OpenSSL has cleaned up.
  static void Shutdown();
  // Drops the store and notices without saving (tests).
  static void Reset();

  // The device identifier: "id" of the preference store, made once (32 lowercase hex digits) and flushed.
  // Sets the cipher key from it.
  static std::string InitGuidKey();
  static std::string SaveFileName();

 private:
  static void PostNotice(Notice notice);
};

class EJSaveData::SaveDataBase {
 public:
  // Sets the path ("<folder>/") and file name and loads the file; throws SaveLoadError when it cannot be read.
  SaveDataBase(std::string _path, std::string _fileName);
  // Neither loads nor touches any file: a store with no file behind it yet (a fresh record).
  struct Empty {};
  SaveDataBase(std::string _path, std::string _fileName, Empty);

  const std::string& Path() const { return path; }
  void SetPath(std::string value) { path = std::move(value); }
  const std::string& FileName() const { return fileName; }
  void SetFileName(std::string value) { fileName = std::move(value); }
  std::filesystem::path FullPath() const { return std::filesystem::path(path + fileName); }

  // Reads the file again. No file: the store becomes empty. A file that cannot be read throws SaveLoadError
  // and leaves the store as it was.
  void Load();
  // Writes the store to its file atomically. On failure the old file is untouched, *error says why.
  bool Save(std::string* error = nullptr) const;

  // What a file's bytes hold, or SaveLoadError. Uses the cipher's current key.
  static SaveDictionary ParseFile(std::string_view bytes);
  // The decrypted plain text of a file's bytes, up to its padding, or SaveLoadError. Not checked as JSON.
  static std::string PlainText(std::string_view bytes);
  // The store's entries from plain JSON text (which may end in padding zeros), or SaveLoadError.
  static SaveDictionary ParseJson(std::string_view json);
  // The file's bytes for a dictionary.
  static std::string FileBytes(const SaveDictionary& dictionary);
  static std::string JsonOf(const SaveDictionary& dictionary);

  void SetString(std::string_view key, std::string_view value);
  std::string GetString(std::string_view key, std::string_view _default) const;
  void SetInt(std::string_view key, int32_t value);
  int32_t GetInt(std::string_view key, int32_t _default) const;
  void AddInt(int32_t value, std::string_view key);
  void SetFloat(std::string_view key, float value);
  float GetFloat(std::string_view key, float _default) const;
  template <class T>
  void SetClass(std::string_view key, const T& obj);
  template <class T>
  T GetClass(std::string_view key, const T& _default) const;
  template <class T>
  void SetList(std::string_view key, const std::vector<T>& list);
  template <class T>
  std::vector<T> GetList(std::string_view key, const std::vector<T>& _default) const;
  void Remove(std::string_view key);
  bool ContainsKey(std::string_view _key) const;
  std::vector<std::string> Keys() const;
  void Clear();
  std::string GetJson() const;
  // The raw stored text, or nothing when absent.
  std::optional<std::string> GetJsonString(std::string_view key) const;

  const SaveDictionary& Dictionary() const { return saveDictionary; }

 private:
  // Empty keys are a caller's bug: std::invalid_argument("invalid key!!").
  static void keyCheck(std::string_view _key);

  std::string path;
  std::string fileName;
  SaveDictionary saveDictionary;
};

template <class K, class V>
struct EJSaveData::Serialization<K, V> {
  std::vector<K> keys;
  std::vector<V> values;
  SaveDictionary target;

  Serialization() = default;
  explicit Serialization(const SaveDictionary& map) : target(map) {}
  const SaveDictionary& ToDictionary() const { return target; }
  // keys and values from target, in its order.
  void OnBeforeSerialize() {
    keys.clear();
    values.clear();
    for (const auto& [k, v] : target.Entries()) {
      keys.push_back(k);
      values.push_back(v);
    }
  }
  // target from keys and values, pairwise; the longer list's extra entries are dropped. Throws SaveLoadError
  // on a repeated key.
  void OnAfterDeserialize() {
    target.Clear();
    size_t n = keys.size() < values.size() ? keys.size() : values.size();
    for (size_t i = 0; i < n; ++i)
      if (!target.Add(keys[i], values[i])) throw SaveLoadError("the key \"" + keys[i] + "\" occurs twice");
  }
};

template <class T>
struct EJSaveData::Serialization<T> {
  std::vector<T> target;

  Serialization() = default;
  explicit Serialization(std::vector<T> list) : target(std::move(list)) {}
  const std::vector<T>& ToList() const { return target; }
};
