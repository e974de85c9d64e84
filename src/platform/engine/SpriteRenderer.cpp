/*
 * Chooses material and edge colour by name, and looks up the sprite's size in the atlas on each
 * call, so a sheet loaded later counts at once.
 */
#include "platform/engine/SpriteRenderer.h"

#include "platform/engine/SpriteAtlas.h"

namespace engine {

void SpriteRenderer::SetShader(std::string_view shader) {
  material = shader == kOutlineShader ? Material::Outline : Material::Plain;
}

void SpriteRenderer::SetColor(std::string_view property, Color c) {
  if (property == kEdgeColorProperty) edgeColor = c;
}

Vector2 SpriteRenderer::size() const {
  const SpriteFrame* f = Atlas::Find(sprite);
  return f ? Vector2{float(f->w), float(f->h)} : Vector2{};
}

}  // namespace engine
