#pragma once
// Text keys to text values, kept in the order keys were first stored: the save file lists them in that order
// and a load followed by a save must give the same bytes.
#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

class SaveDictionary {
 public:
  using Entry = std::pair<std::string, std::string>;

  // Stores value; a new key goes to the end, an existing one keeps its place.
  void Set(std::string_view key, std::string_view value);
  // Adds a key that must not be present yet; false (and nothing changed) when it is.
  bool Add(std::string_view key, std::string_view value);
  const std::string* Find(std::string_view key) const;
  bool Contains(std::string_view key) const { return Find(key) != nullptr; }
  bool Remove(std::string_view key);
  void Clear();

  const std::vector<Entry>& Entries() const { return entries_; }
  size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }

 private:
  std::vector<Entry> entries_;
  std::unordered_map<std::string, size_t> index_;
};
