/*
 * Keeps the transform tree consistent and derives world values from it. World matrices are not
 * cached: each request walks the parent chain, so a changed local value needs no notice to the
 * children. The parent pointer and the parent's child list describe the same link and must change
 * together.
 */
#include "platform/engine/Object.h"

#include <algorithm>

namespace engine {

Transform* Component::transform() const { return object_ ? &object_->transform : nullptr; }

Matrix4 Transform::localToWorld() const {
  Matrix4 local = Matrix4::TRS(localPosition_, localEuler_, localScale_);
  return parent_ ? parent_->localToWorld() * local : local;
}

Vector3 Transform::position() const {
  return parent_ ? parent_->localToWorld().MultiplyPoint(localPosition_) : localPosition_;
}

void Transform::SetPosition(Vector3 p) {
  // With a parent at (10, 0, 0) and scale 2, the world point (14, 0, 0) becomes local (2, 0, 0).
  localPosition_ = parent_ ? parent_->localToWorld().InverseAffine().MultiplyPoint(p) : p;
}

void Transform::SetParent(Transform* parent, bool worldPositionStays) {
  if (parent == parent_) return;
  for (Transform* p = parent; p; p = p->parent_)
    if (p == this) return;  // would make a loop
  // Read before the link changes, because position() goes through parent_.
  Vector3 world = position();
  if (parent_) {
    auto& siblings = parent_->children_;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
  }
  parent_ = parent;
  if (parent_) parent_->children_.push_back(this);
  if (worldPositionStays) SetPosition(world);
}

Transform* Transform::Find(std::string_view childName) const {
  // Searches direct children only; the first match in list order wins.
  for (Transform* c : children_)
    if (c->object_->name == childName) return c;
  return nullptr;
}

bool Object::activeInHierarchy() const {
  for (const Transform* t = &transform; t; t = t->parent())
    if (!t->gameObject()->active_) return false;
  return true;
}

bool Object::persistent() const {
  const Transform* t = &transform;
  while (t->parent()) t = t->parent();
  // Only the root's flag counts, so a child follows whatever tree it hangs in.
  return t->gameObject()->persistent_;
}

void Object::Attach(std::unique_ptr<Component> c) {
  // Set before Awake runs, so that gameObject() and transform() already work there; the component
  // is in the list by then too.
  c->object_ = this;
  Component* raw = c.get();
  components_.push_back(std::move(c));
  raw->Awake();
}

Object::~Object() {
  transform.SetParent(nullptr, false);
  // The children become roots and keep their local values; otherwise they would point at a dead
  // parent.
  for (Transform* child : transform.children_) child->parent_ = nullptr;
}

}  // namespace engine
