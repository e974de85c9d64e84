#pragma once
// Draws one atlas sprite at its object's transform: colour with alpha, flips, sorting order, and a material
// (plain, or "Sprites-Outline" with the edge colour "_EColor").
#include <string>
#include <string_view>

#include "platform/engine/Math.h"
#include "platform/engine/Object.h"

namespace engine {

class SpriteRenderer : public Component {
 public:
  enum class Material { Plain, Outline };
  static constexpr std::string_view kOutlineShader = "Sprites-Outline";
  static constexpr std::string_view kPlainShader = "Sprites-Default";
  static constexpr std::string_view kEdgeColorProperty = "_EColor";

  std::string sprite;  // atlas name; empty draws nothing
  Color color = Color::White();
  bool flipX = false, flipY = false;
  int sortingOrder = 0;
  Material material = Material::Plain;
  Color edgeColor = Color::White();

  // By shader name: "Sprites-Outline" gives the outline, anything else the plain material.
  void SetShader(std::string_view shader);
  std::string_view shader() const { return material == Material::Outline ? kOutlineShader : kPlainShader; }
  // Material colour property by name; only "_EColor" exists.
  void SetColor(std::string_view property, Color c);

  // The sprite's size in units (pixels) before scaling; (0, 0) when it is not in the atlas.
  Vector2 size() const;
};

}  // namespace engine
