#pragma once
// Draws a frame's draw list with an SDL renderer: the world into a logical-size target texture, that
// texture scaled into the camera's viewport (the rest stays black: the bars), text at window resolution
// between the world's layers by sorting order, then GUI boxes. Internal to the SDL platform.
#include <SDL.h>
#include <SDL_ttf.h>

#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "platform/Renderer.h"

namespace sdl {

class SdlRenderer : public render::Renderer {
 public:
  // fontGrid: the font's design size in pixels for a pixel font, whose glyphs stay crisp only at whole
  // multiples of it (text sizes are rounded to one); 1 for an outline font, drawn at any size.
  SdlRenderer(SDL_Renderer* renderer, std::string fontPath, int fontGrid = 1);
  ~SdlRenderer() override;

  void Draw(const engine::DrawList& frame) override;
  engine::Image ReadPixels() override;
  std::u32string MissingGlyphs(std::string_view utf8);

 private:
  struct SheetTextures {
    SDL_Texture* color = nullptr;
    SDL_Texture* silhouette = nullptr;  // white where the sheet is opaque: outlines
    int w = 0, h = 0;
  };
  // Draws the whole frame onto the current render target of the given size.
  void DrawAll(const engine::DrawList& frame, int outW, int outH);
  // Draws world items [begin, end) of frame.order into the logical screen: the first layer on the camera's
  // background, later ones (above a label) on a clear one.
  void DrawWorld(const engine::DrawList& frame, size_t begin, size_t end, bool firstLayer);
  void DrawSprite(const engine::SpriteDraw& s);
  void DrawMesh(const engine::MeshDraw& m);
  void DrawText(const engine::TextDraw& t, const SDL_FRect& view);
  void DrawBox(const engine::Gui::BoxCommand& box);
  void TextAt(const std::string& line, int pixelSize, SDL_Color color, float x, float y, int align);
  const SheetTextures* Sheet(const std::string& sheet);
  SDL_Texture* EnsureTarget(int w, int h);
  TTF_Font* Font(int pixelSize);
  // The size text of about `pixels` is drawn at: a whole multiple of the font's grid.
  int GlyphPixels(float pixels) const;
  void DropTextures();

  SDL_Renderer* r_;
  std::string fontPath_;
  int fontGrid_ = 1;
  bool fontFailed_ = false;
  SDL_Texture* target_ = nullptr;
  // The texture that lays a layer drawn above a label over the window (the target is the render target).
  SDL_Texture* OverLayer(SDL_Texture* target, int w, int h);
  bool layerBlendChecked_ = false, layerPremultiplied_ = false;
  SDL_BlendMode layerBlend_ = SDL_BLENDMODE_BLEND;
  SDL_Texture* layer_ = nullptr;  // the read-back layer, where custom blend modes are missing
  int layerW_ = 0, layerH_ = 0;
  std::vector<Uint32> layerPixels_;
  int targetW_ = 0, targetH_ = 0;
  float k_ = 1;  // target pixels per unit
  engine::Vector3 cam_;
  float viewW_ = 256, viewH_ = 160;
  uint64_t atlasGeneration_ = 0;
  std::map<std::string, SheetTextures, std::less<>> sheets_;
  std::map<int, TTF_Font*> fonts_;
  struct TextKey {
    std::string text;
    int size;
    uint32_t rgba;
    bool operator<(const TextKey& o) const { return std::tie(text, size, rgba) < std::tie(o.text, o.size, o.rgba); }
  };
  struct TextTexture {
    SDL_Texture* tex = nullptr;
    int w = 0, h = 0;
    int lastUsed = 0;
  };
  std::map<TextKey, TextTexture> texts_;
  int frameNo_ = 0;
  engine::DrawList last_;
  bool drawn_ = false;
};

}  // namespace sdl
