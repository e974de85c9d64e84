#pragma once
// Objects of the scene: a name, an active flag, a transform and a list of components.
// Objects are made and owned by the World (World.h); game code keeps plain pointers or Handles.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/engine/Math.h"

namespace engine {

class Object;
class Component;

class Transform {
 public:
  explicit Transform(Object* owner) : object_(owner) {}
  Transform(const Transform&) = delete;
  Transform& operator=(const Transform&) = delete;

  Object* gameObject() const { return object_; }

  // Local values, relative to the parent. Rotation is in degrees about x, y and z.
  Vector3 localPosition() const { return localPosition_; }
  Vector3 localEulerAngles() const { return localEuler_; }
  Vector3 localScale() const { return localScale_; }
  void SetLocalPosition(Vector3 p) { localPosition_ = p; }
  void SetLocalEulerAngles(Vector3 e) { localEuler_ = e; }
  void SetLocalScale(Vector3 s) { localScale_ = s; }

  // World values.
  Vector3 position() const;
  void SetPosition(Vector3 p);
  Matrix4 localToWorld() const;

  Transform* parent() const { return parent_; }
  // Keeps the world position when worldPositionStays, else keeps the local values.
  void SetParent(Transform* parent, bool worldPositionStays = true);
  const std::vector<Transform*>& children() const { return children_; }
  int childCount() const { return int(children_.size()); }
  Transform* GetChild(int i) const { return children_.at(size_t(i)); }
  Transform* Find(std::string_view childName) const;

 private:
  friend class Object;
  Object* object_;
  Transform* parent_ = nullptr;
  std::vector<Transform*> children_;
  Vector3 localPosition_{};
  Vector3 localEuler_{};
  Vector3 localScale_{1, 1, 1};
};

class Component {
 public:
  virtual ~Component() = default;
  Object* gameObject() const { return object_; }
  Transform* transform() const;
  bool enabled = true;

  // Called by the World, in this order over a component's life.
  virtual void Awake() {}       // when added
  virtual void Start() {}       // before its first Update
  virtual void Update() {}      // once per frame
  virtual void LateUpdate() {}  // after every Update of the frame
  virtual void OnGUI() {}       // immediate-mode drawing, after LateUpdate
  virtual void OnDestroy() {}   // when its object is destroyed

 private:
  friend class Object;
  friend struct WorldAccess;
  Object* object_ = nullptr;
  bool started_ = false;
};

class Object {
 public:
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;
  ~Object();

  std::string name;
  Transform transform{this};

  uint64_t id() const { return id_; }
  bool activeSelf() const { return active_; }
  bool activeInHierarchy() const;
  void SetActive(bool active) { active_ = active; }
  // True from the moment Destroy takes effect is scheduled with no delay left.
  bool destroyed() const { return destroyed_; }
  bool persistent() const;

  template <class T, class... Args>
  T* AddComponent(Args&&... args) {
    auto owned = std::make_unique<T>(std::forward<Args>(args)...);
    T* raw = owned.get();
    Attach(std::move(owned));
    return raw;
  }
  template <class T>
  T* GetComponent() const {
    for (auto& c : components_)
      if (auto* t = dynamic_cast<T*>(c.get())) return t;
    return nullptr;
  }
  template <class T>
  T* GetComponentInChildren() const {
    if (auto* t = GetComponent<T>()) return t;
    for (Transform* child : transform.children())
      if (auto* t = child->gameObject()->GetComponentInChildren<T>()) return t;
    return nullptr;
  }
  const std::vector<std::unique_ptr<Component>>& components() const { return components_; }

 private:
  friend struct WorldAccess;
  Object() = default;
  void Attach(std::unique_ptr<Component> c);

  uint64_t id_ = 0;
  bool active_ = true;
  bool destroyed_ = false;
  bool persistent_ = false;
  double destroyAt_ = -1;  // scaled seconds; < 0: not scheduled
  std::vector<std::unique_ptr<Component>> components_;
};

}  // namespace engine
