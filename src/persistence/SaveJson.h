#pragma once
// Class and list values of the save store, as JSON text. A class value is the JSON of the object (give the type
// nlohmann's to_json/from_json, e.g. with NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE); a list value is
// {"target":[...]}. Text that does not parse as the requested type reads as the default.
#include <nlohmann/json.hpp>

#include "persistence/EJSaveData.h"

template <class T>
void to_json(nlohmann::json& j, const EJSaveData::Serialization<T>& s) {
  j = nlohmann::json{{"target", s.target}};
}

template <class T>
void from_json(const nlohmann::json& j, EJSaveData::Serialization<T>& s) {
  j.at("target").get_to(s.target);
}

template <class T>
void EJSaveData::SaveDataBase::SetClass(std::string_view key, const T& obj) {
  SetString(key, nlohmann::json(obj).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

template <class T>
T EJSaveData::SaveDataBase::GetClass(std::string_view key, const T& _default) const {
  auto text = GetJsonString(key);
  if (!text) return _default;
  auto doc = nlohmann::json::parse(*text, nullptr, false);
  if (doc.is_discarded()) return _default;
  try {
    return doc.get<T>();
  } catch (const nlohmann::json::exception&) {
    return _default;
  }
}

template <class T>
void EJSaveData::SaveDataBase::SetList(std::string_view key, const std::vector<T>& list) {
  SetClass(key, Serialization<T>(list));
}

template <class T>
std::vector<T> EJSaveData::SaveDataBase::GetList(std::string_view key, const std::vector<T>& _default) const {
  return GetClass(key, Serialization<T>(_default)).ToList();
}

template <class T>
void EJSaveData::SetClass(std::string_view key, const T& obj) {
  Savedatabase().SetClass(key, obj);
}
template <class T>
T EJSaveData::GetClass(std::string_view key, const T& _default) {
  return Savedatabase().GetClass(key, _default);
}
template <class T>
void EJSaveData::SetList(std::string_view key, const std::vector<T>& list) {
  Savedatabase().SetList(key, list);
}
template <class T>
std::vector<T> EJSaveData::GetList(std::string_view key, const std::vector<T>& _default) {
  return Savedatabase().GetList(key, _default);
}
