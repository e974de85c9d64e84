/*
 * Keeps entries in a vector and a hash index from key to vector position, which must change
 * together.
 */
#include "persistence/SaveDictionary.h"

void SaveDictionary::Set(std::string_view key, std::string_view value) {
  if (auto it = index_.find(std::string(key)); it != index_.end()) {
    entries_[it->second].second = std::string(value);
    return;
  }
  // The size before the append is the new entry's position, so this comes first.
  index_.emplace(std::string(key), entries_.size());
  entries_.emplace_back(std::string(key), std::string(value));
}

bool SaveDictionary::Add(std::string_view key, std::string_view value) {
  if (Contains(key)) return false;
  Set(key, value);
  return true;
}

// The pointer is into the vector; adding or removing keys may invalidate it.
const std::string* SaveDictionary::Find(std::string_view key) const {
  auto it = index_.find(std::string(key));
  return it == index_.end() ? nullptr : &entries_[it->second].second;
}

bool SaveDictionary::Remove(std::string_view key) {
  auto it = index_.find(std::string(key));
  if (it == index_.end()) return false;
  size_t at = it->second;
  index_.erase(it);
  entries_.erase(entries_.begin() + std::ptrdiff_t(at));
  // Later entries moved down one: removing position 1 of 3 turns 2 into 1.
  for (auto& [name, pos] : index_)
    if (pos > at) --pos;
  return true;
}

void SaveDictionary::Clear() {
  entries_.clear();
  index_.clear();
}
