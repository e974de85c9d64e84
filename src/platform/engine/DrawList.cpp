/*
 * Takes a snapshot of the live scene for the renderers. CollectDrawList copies the main camera's
 * view, then walks the components and turns each enabled sprite, mesh or label that has something
 * to show into a record with world values. Sprites and meshes share one sorted order of indices,
 * while labels are sorted apart and the Gui boxes are copied last.
 */
#include "platform/engine/DrawList.h"

#include <algorithm>
#include <cmath>

#include "platform/Localization.h"
#include "platform/engine/Camera.h"
#include "platform/engine/DynamicMesh.h"
#include "platform/engine/SpriteRenderer.h"
#include "platform/engine/TextLabel.h"
#include "platform/engine/World.h"

namespace engine {
namespace {

constexpr float kRadToDeg = 57.29577951308232f;

// Rotation about z and signed 2-D scale of a world matrix (a rotation of 180 about y shows as a flip).
void Decompose(const Matrix4& m, float& rotation, Vector2& scale) {
  // The transformed x and y axes hold the answer: their lengths are the scale, and the direction
  // of the x axis is the rotation.
  Vector3 ax = m.MultiplyVector({1, 0, 0});
  Vector3 ay = m.MultiplyVector({0, 1, 0});
  float sx = std::sqrt(ax.x * ax.x + ax.y * ax.y);
  float sy = std::sqrt(ay.x * ay.x + ay.y * ay.y);
  float det = ax.x * ay.y - ax.y * ay.x;
  rotation = sx > 0 ? std::atan2(ax.y, ax.x) * kRadToDeg : 0;
  // A negative determinant means the matrix mirrors, and the sign is always put on y. A half turn
  // about y sends x to (-1, 0) and leaves y at (0, 1), which becomes rotation 180 with scale (1,
  // -1): the same picture as a flip in x.
  scale = {sx, det < 0 ? -sy : sy};
}

}  // namespace

const SpriteDraw* DrawList::FindSprite(std::string_view sprite) const {
  for (auto& s : sprites)
    if (s.sprite == sprite) return &s;
  // The result points into this list's own vector, so it lasts only as long as the list is
  // unchanged.
  return nullptr;
}

const SpriteDraw* DrawList::FindObject(std::string_view objectName) const {
  for (auto& s : sprites)
    if (s.objectName == objectName) return &s;
  return nullptr;
}

const TextDraw* DrawList::FindText(std::string_view textPart) const {
  // Matches part of a label's text, after localization, and returns the first hit in drawing
  // order.
  for (auto& t : texts)
    if (t.text.find(textPart) != std::string::npos) return &t;
  return nullptr;
}

DrawList CollectDrawList() {
  DrawList list;
  // Without an enabled camera the defaults stay and hasCamera is false, but the scene is still
  // collected.
  if (Camera* cam = Camera::main()) {
    list.hasCamera = true;
    list.cameraPosition = cam->transform()->position();
    list.orthographicSize = cam->orthographicSize;
    list.aspect = cam->aspect;
    list.viewport = cam->viewport;
    list.background = cam->background;
  }
  struct Key {
    int order;
    float z;
    size_t seq;
    DrawList::Item item;
  };
  std::vector<Key> keys;
  size_t seq = 0;
  World::ForEachComponent([&](Component* c) {
    if (!c->enabled) return true;
    if (auto* sr = dynamic_cast<SpriteRenderer*>(c)) {
      if (sr->sprite.empty()) return true;
      SpriteDraw d;
      Object* o = sr->gameObject();
      d.objectId = o->id();
      d.objectName = o->name;
      d.sprite = sr->sprite;
      Matrix4 m = o->transform.localToWorld();
      d.position = m.Translation();
      Decompose(m, d.rotation, d.scale);
      d.flipX = sr->flipX;
      d.flipY = sr->flipY;
      d.color = sr->color;
      d.outline = sr->material == SpriteRenderer::Material::Outline;
      d.edgeColor = sr->edgeColor;
      d.sortingOrder = sr->sortingOrder;
      // The index is the list's size before the push below, which is the slot the record is about
      // to fill, so the two lines must keep this order.
      keys.push_back({d.sortingOrder, d.position.z, seq++, {false, list.sprites.size()}});
      list.sprites.push_back(std::move(d));
    } else if (auto* mesh = dynamic_cast<DynamicMesh*>(c)) {
      if (mesh->triangles.empty()) return true;
      MeshDraw d;
      Object* o = mesh->gameObject();
      d.objectId = o->id();
      d.objectName = o->name;
      d.sprite = mesh->sprite;
      d.sortingOrder = mesh->sortingOrder;
      Matrix4 m = o->transform.localToWorld();
      // Vertices are moved to world space here, so a renderer needs no object matrix for meshes.
      for (auto& v : mesh->vertices) d.vertices.push_back({m.MultiplyPoint(v.position), v.uv, v.color});
      for (int i : mesh->triangles)
        if (i >= 0 && size_t(i) < mesh->vertices.size()) d.triangles.push_back(i);
      d.triangles.resize(d.triangles.size() / 3 * 3);
      keys.push_back({d.sortingOrder, m.Translation().z, seq++, {true, list.meshes.size()}});
      list.meshes.push_back(std::move(d));
    } else if (auto* label = dynamic_cast<TextLabel*>(c)) {
      // A localization key wins over the label's own text, which is used only when the key is
      // empty.
      std::string text = label->key.empty() ? label->text : Localization::Get(label->key);
      if (text.empty()) return true;
      TextDraw d;
      Object* o = label->gameObject();
      d.objectId = o->id();
      d.objectName = o->name;
      d.text = std::move(text);
      d.position = o->transform.position();
      Vector2 scale;
      float rot;
      Decompose(o->transform.localToWorld(), rot, scale);
      // Decompose may have put a mirror into the sign of y, and a font size must not turn
      // negative. The label's rotation is not passed on.
      d.fontSize = label->fontSize * std::fabs(scale.y);
      d.align = int(label->align);
      d.color = label->color;
      d.outlineColor = label->outlineColor;
      d.sortingOrder = label->sortingOrder;
      list.texts.push_back(std::move(d));
    }
    return true;
  });
  std::stable_sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) {
    if (a.order != b.order) return a.order < b.order;
    if (a.z != b.z) return a.z > b.z;
    // Sequence numbers settle ties, so sprites and meshes with equal order and depth keep the
    // order in which they were visited and do not flicker between frames.
    return a.seq < b.seq;
  });
  for (auto& k : keys) list.order.push_back(k.item);
  // Depth plays no part for texts; equal orders keep the order of the walk.
  std::stable_sort(list.texts.begin(), list.texts.end(),
                   [](const TextDraw& a, const TextDraw& b) { return a.sortingOrder < b.sortingOrder; });
  list.boxes = Gui::Commands();
  return list;
}

}  // namespace engine
