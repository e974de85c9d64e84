#pragma once
// The World owns every object of the running scene and drives the fixed 60 Hz frame:
//   poll platform -> deliver network and backend completions -> input (touch manager)
//   -> Start/Update of every live object in creation order -> LateUpdate -> OnGUI
//   -> end of frame (delayed and deferred destroys, scene change) -> render.
// Templates (object builders by resource path) and scenes (builders by name) are registered here.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/engine/Object.h"

namespace engine {

// A pointer that turns null once its object has been destroyed.
template <class T>
class Handle {
 public:
  Handle() = default;
  Handle(T* p);  // NOLINT: implicit on purpose, like a pointer
  T* get() const;
  T* operator->() const { return get(); }
  explicit operator bool() const { return get() != nullptr; }
  bool operator==(const Handle& o) const { return get() == o.get(); }

 private:
  T* ptr_ = nullptr;
  uint64_t id_ = 0;
};

enum class FramePhase { Poll, Deliver, Input, Render };

namespace World {

using TemplateBuilder = std::function<Object*()>;
using SceneBuilder = std::function<void()>;
using Hook = std::function<void()>;

// --- objects ---
Object* Create(std::string name, Transform* parent = nullptr);
// Schedules the object and its children for destruction at the end of the frame once delaySec of scaled
// time has passed. The object keeps running until then.
void Destroy(Object* object, float delaySec = 0);
// Keeps a root object (and its children) across scene changes.
void DontDestroyOnLoad(Object* object);
bool IsAlive(uint64_t id);
// Live objects in creation order (destroyed ones are gone after the frame that destroyed them).
std::vector<Object*> Objects();
Object* Find(std::string_view name);
// First active component of type T in creation order, or null.
template <class T>
T* FindObjectOfType();
template <class T>
std::vector<T*> FindObjectsOfType();

// --- templates by resource path ("Prefab/Runner/Runner") ---
void RegisterTemplate(std::string path, TemplateBuilder builder);
bool HasTemplate(std::string_view path);
// Builds the template's object tree at the given position and rotation (degrees). Null, with a log line,
// for an unknown path.
Object* Instantiate(std::string_view path, Vector3 position, Vector3 eulerDegrees = {});
// Builds it where its builder placed it (the layout of on-screen pads lives in their templates).
Object* Instantiate(std::string_view path);

// --- scenes by name ---
void RegisterScene(std::string name, SceneBuilder builder);
bool HasScene(std::string_view name);
// Takes effect at the end of the frame: every object not kept by DontDestroyOnLoad is destroyed, then the
// scene's builder runs. Unknown names are logged and ignored.
void LoadScene(std::string_view name);
// Loads at once (start-up and tests, outside a frame).
void LoadSceneNow(std::string_view name);
const std::string& ActiveScene();

// --- the frame ---
// Hooks run in their phase, in the order they were added, every frame until removed.
int AddHook(FramePhase phase, Hook hook);
void RemoveHook(int id);
void Step();  // one whole frame
void Quit();
bool QuitRequested();

// Forgets every object, hook, pending scene and the clock; keeps registered templates and scenes.
void Reset();
// Also forgets the registered templates and scenes.
void ResetAll();

// Internal: used by the templates above.
void ForEachComponent(const std::function<bool(Component*)>& visit);

}  // namespace World

template <class T>
T* World::FindObjectOfType() {
  T* found = nullptr;
  ForEachComponent([&](Component* c) {
    if (auto* t = dynamic_cast<T*>(c)) {
      found = t;
      return false;
    }
    return true;
  });
  return found;
}

template <class T>
std::vector<T*> World::FindObjectsOfType() {
  std::vector<T*> all;
  ForEachComponent([&](Component* c) {
    if (auto* t = dynamic_cast<T*>(c)) all.push_back(t);
    return true;
  });
  return all;
}

namespace detail {
uint64_t IdOf(const Component* c);
uint64_t IdOf(const Object* o);
}  // namespace detail

template <class T>
Handle<T>::Handle(T* p) : ptr_(p), id_(p ? detail::IdOf(p) : 0) {}

template <class T>
T* Handle<T>::get() const {
  return (ptr_ && World::IsAlive(id_)) ? ptr_ : nullptr;
}

}  // namespace engine
