/*
 * Replays an engine draw list through SDL. Draw hands each frame to DrawAll, which splits the
 * world into layers, draws each on a small target texture, scales it into the viewport and puts
 * the labels between layers straight onto the output. DrawAll sets the camera, view size and scale
 * that the sprite, mesh and label helpers read, so those helpers must run inside it. Sheets, fonts
 * and rendered lines of text are made on first use and kept in maps. ReadPixels sends the stored
 * copy of the last frame down the same path into an offscreen texture.
 */
#include "platform/sdl/SdlRenderer.h"

#include <algorithm>
#include <cmath>

#include "platform/Log.h"
#include "platform/engine/SpriteAtlas.h"

namespace sdl {
namespace {

Uint8 Byte(float v) { return Uint8(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); }
SDL_Color ToSdl(engine::Color c) { return {Byte(c.r), Byte(c.g), Byte(c.b), Byte(c.a)}; }

// Returns a texture the caller must destroy, or null. The image's bytes go up unconverted in rows
// of width * 4.
SDL_Texture* Upload(SDL_Renderer* r, const engine::Image& img) {
  SDL_Texture* t = SDL_CreateTexture(r, SDL_PIXELFORMAT_ABGR8888, SDL_TEXTUREACCESS_STATIC, img.width, img.height);
  if (!t) return nullptr;
  SDL_UpdateTexture(t, nullptr, img.rgba.data(), img.width * 4);
  SDL_SetTextureBlendMode(t, SDL_BLENDMODE_BLEND);
  return t;
}

}  // namespace

// A grid below 1 is raised to 1, because GlyphPixels divides by it.
SdlRenderer::SdlRenderer(SDL_Renderer* renderer, std::string fontPath, int fontGrid)
    : r_(renderer), fontPath_(std::move(fontPath)), fontGrid_(std::max(1, fontGrid)) {}

// With a grid of 12, a request for 20 pixels rounds to two cells and gives 24, while 5 would round
// to none and is held at one cell, 12. A grid of 1 only rounds to a whole pixel, with 4 as the
// least, the same floor Font uses.
int SdlRenderer::GlyphPixels(float pixels) const {
  if (fontGrid_ == 1) return std::max(4, int(std::lround(pixels)));
  return fontGrid_ * std::max(1, int(std::lround(pixels / float(fontGrid_))));
}

// The renderer itself is not destroyed here. Its owner has to keep it, and SDL_ttf, running until
// this has finished, since textures and fonts are released through them.
SdlRenderer::~SdlRenderer() {
  DropTextures();
  for (auto& [size, font] : fonts_) TTF_CloseFont(font);
  if (target_) SDL_DestroyTexture(target_);
  if (layer_) SDL_DestroyTexture(layer_);
}

void SdlRenderer::DropTextures() {
  for (auto& [name, s] : sheets_) {
    if (s.color) SDL_DestroyTexture(s.color);
    if (s.silhouette) SDL_DestroyTexture(s.silhouette);
  }
  sheets_.clear();
  for (auto& [key, t] : texts_) SDL_DestroyTexture(t.tex);
  texts_.clear();
}

// Gives the uploaded textures of a sheet, or null when it has no usable image. The pointer leads
// into the map, where adding other sheets does not move it, but it dies when a new atlas
// generation clears the map, so it must not be kept between draws.
const SdlRenderer::SheetTextures* SdlRenderer::Sheet(const std::string& sheet) {
  if (engine::Atlas::Generation() != atlasGeneration_) {
    // Sheets were added or replaced: upload again on demand.
    for (auto& [name, s] : sheets_) {
      if (s.color) SDL_DestroyTexture(s.color);
      if (s.silhouette) SDL_DestroyTexture(s.silhouette);
    }
    sheets_.clear();
    atlasGeneration_ = engine::Atlas::Generation();
  }
  auto it = sheets_.find(sheet);
  if (it != sheets_.end()) return it->second.color ? &it->second : nullptr;
  // The entry is made before the image is looked up. A missing or empty sheet therefore leaves a
  // null colour texture behind, and later calls return null at once without trying again until the
  // atlas generation changes.
  SheetTextures& s = sheets_[sheet];
  const engine::Image* img = engine::Atlas::SheetImage(sheet);
  if (!img || img->empty()) return nullptr;
  s.color = Upload(r_, *img);
  // SDL's colour mod multiplies, so dark art could not be tinted to a bright edge colour. With
  // every pixel white and the alpha kept, the mod colour comes out exactly, in the shape of the
  // sprite.
  engine::Image white = *img;
  for (size_t i = 0; i < white.rgba.size(); i += 4) white.rgba[i] = white.rgba[i + 1] = white.rgba[i + 2] = 255;
  s.silhouette = Upload(r_, white);
  s.w = img->width;
  s.h = img->height;
  if (!s.color) Log::Error(std::string("cannot upload sprite sheet ") + sheet + ": " + SDL_GetError());
  return s.color ? &s : nullptr;
}

// Keeps one texture for as long as the size stays the same. Nearest scaling keeps logical pixels
// hard-edged when the view is enlarged. After a failure the pointer is null, so the next frame
// tries again.
SDL_Texture* SdlRenderer::EnsureTarget(int w, int h) {
  if (target_ && w == targetW_ && h == targetH_) return target_;
  if (target_) SDL_DestroyTexture(target_);
  target_ = SDL_CreateTexture(r_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, w, h);
  targetW_ = w;
  targetH_ = h;
  if (target_) SDL_SetTextureScaleMode(target_, SDL_ScaleModeNearest);
  return target_;
}

// One open font is kept for each clamped size. The map is searched before the failure flag, so
// sizes already open go on working, while after a failed open no new size is tried and the error
// is logged just once.
TTF_Font* SdlRenderer::Font(int pixelSize) {
  pixelSize = std::clamp(pixelSize, 4, 256);
  if (auto it = fonts_.find(pixelSize); it != fonts_.end()) return it->second;
  if (fontFailed_) return nullptr;
  TTF_Font* f = TTF_OpenFont(fontPath_.c_str(), pixelSize);
  if (!f) {
    Log::Error("cannot open font " + fontPath_ + ": " + TTF_GetError());
    fontFailed_ = true;
    return nullptr;
  }
  if (fontGrid_ > 1) TTF_SetFontHinting(f, TTF_HINTING_MONO);
  fonts_[pixelSize] = f;
  return f;
}

void SdlRenderer::DrawSprite(const engine::SpriteDraw& s) {
  const engine::SpriteFrame* f = engine::Atlas::Find(s.sprite);
  if (!f) return;
  const SheetTextures* tex = Sheet(f->sheet);
  if (!tex) return;
  // A negative scale is a mirror too, so flipX together with a negative scale.x cancels out. The
  // size below then uses absolute values.
  bool fx = s.flipX != (s.scale.x < 0), fy = s.flipY != (s.scale.y < 0);
  float w = float(f->w) * std::fabs(s.scale.x) * k_, h = float(f->h) * std::fabs(s.scale.y) * k_;
  if (w <= 0 || h <= 0) return;
  // A flip mirrors the sprite about its pivot, so the pivot's place inside the picture mirrors too.
  float pivX = (fx ? 1 - f->pivot.x : f->pivot.x) * w, pivY = (fy ? 1 - f->pivot.y : f->pivot.y) * h;
  // World y runs up and target y runs down, with the view's top left corner as the origin. For a
  // camera at (0, 0), a 256 × 160 view and k_ = 1, the point (10, 20) lands at (138, 60).
  float cx = (s.position.x - (cam_.x - viewW_ / 2)) * k_, cy = ((cam_.y + viewH_ / 2) - s.position.y) * k_;
  SDL_Rect src{f->x, f->y, f->w, f->h};
  SDL_FRect dst{cx - pivX, cy - pivY, w, h};
  // SDL takes the rotation centre relative to the corner of dst, so passing the pivot's offset
  // makes the sprite turn about its pivot and not about its middle.
  SDL_FPoint center{pivX, pivY};
  int flip = (fx ? SDL_FLIP_HORIZONTAL : 0) | (fy ? SDL_FLIP_VERTICAL : 0);
  double angle = -double(s.rotation);  // SDL turns clockwise on a y-down screen
  // The outline is the silhouette drawn four times, one unit left, right, up and down. It has to
  // come before the sprite, which then covers all but the rim.
  if (s.outline) {
    SDL_Color e = ToSdl(s.edgeColor);
    SDL_SetTextureColorMod(tex->silhouette, e.r, e.g, e.b);
    // The two alphas are multiplied so that the outline fades with its sprite: an opaque edge on a
    // sprite at 0.5 is drawn at 128.
    SDL_SetTextureAlphaMod(tex->silhouette, Byte(s.edgeColor.a * s.color.a));
    const float d = k_;
    for (auto [ox, oy] : {std::pair{-d, 0.0f}, {d, 0.0f}, {0.0f, -d}, {0.0f, d}}) {
      SDL_FRect o{dst.x + ox, dst.y + oy, dst.w, dst.h};
      SDL_RenderCopyExF(r_, tex->silhouette, &src, &o, angle, &center, SDL_RendererFlip(flip));
    }
  }
  SDL_Color c = ToSdl(s.color);
  // Colour and alpha mods stay on the texture, which all sprites of a sheet share, so they are set
  // for each draw; otherwise the previous sprite's tint would carry over.
  SDL_SetTextureColorMod(tex->color, c.r, c.g, c.b);
  SDL_SetTextureAlphaMod(tex->color, c.a);
  SDL_RenderCopyExF(r_, tex->color, &src, &dst, angle, &center, SDL_RendererFlip(flip));
}

// When the mesh names no sprite, or its frame or sheet cannot be found, it is still drawn, in
// plain vertex colours without a texture.
void SdlRenderer::DrawMesh(const engine::MeshDraw& m) {
  const engine::SpriteFrame* f = m.sprite.empty() ? nullptr : engine::Atlas::Find(m.sprite);
  const SheetTextures* tex = f ? Sheet(f->sheet) : nullptr;
  std::vector<SDL_Vertex> v;
  v.reserve(m.vertices.size());
  for (auto& mv : m.vertices) {
    SDL_Vertex sv;
    sv.position = {(mv.position.x - (cam_.x - viewW_ / 2)) * k_, ((cam_.y + viewH_ / 2) - mv.position.y) * k_};
    sv.color = ToSdl(mv.color);
    sv.tex_coord = {0, 0};
    if (tex) {
      // The mesh's uv covers its sprite's frame, while SDL wants fractions of the whole sheet. For
      // a frame at x = 32, 16 wide, on a sheet 128 wide, u = 0.5 becomes 40 / 128 = 0.3125.
      sv.tex_coord = {(float(f->x) + mv.uv.x * float(f->w)) / float(tex->w),
                      (float(f->y) + mv.uv.y * float(f->h)) / float(tex->h)};
    }
    v.push_back(sv);
  }
  if (tex) {
    SDL_SetTextureColorMod(tex->color, 255, 255, 255);
    SDL_SetTextureAlphaMod(tex->color, 255);
  }
  SDL_RenderGeometry(r_, tex ? tex->color : nullptr, v.data(), int(v.size()), m.triangles.data(), int(m.triangles.size()));
}

// Draws one line from the cache, rendering it first if needed. y is the middle of the line; x is
// its left edge for align 0, its centre for 1 and its right edge for any other value.
void SdlRenderer::TextAt(const std::string& line, int pixelSize, SDL_Color color, float x, float y, int align) {
  if (line.empty()) return;
  // The colour belongs to the key because it is baked into the rendered glyphs: the same words in
  // two colours, as with an outline and its fill, need two textures.
  TextKey key{line, pixelSize, Uint32(color.r) << 24 | Uint32(color.g) << 16 | Uint32(color.b) << 8 | color.a};
  auto it = texts_.find(key);
  if (it == texts_.end()) {
    TTF_Font* font = Font(pixelSize);
    if (!font) return;
    // A pixel font is drawn without smoothing: its glyphs are whole squares of the font's grid.
    const SDL_Color opaque{color.r, color.g, color.b, 255};
    SDL_Surface* surf = fontGrid_ > 1 ? TTF_RenderUTF8_Solid(font, line.c_str(), opaque)
                                      : TTF_RenderUTF8_Blended(font, line.c_str(), opaque);
    if (!surf) return;
    TextTexture t;
    t.tex = SDL_CreateTextureFromSurface(r_, surf);
    t.w = surf->w;
    t.h = surf->h;
    SDL_FreeSurface(surf);
    if (!t.tex) return;
    SDL_SetTextureBlendMode(t.tex, SDL_BLENDMODE_BLEND);
    // The glyphs were rendered opaque, so transparency is applied here to the whole texture. Once
    // is enough, since alpha is part of the key.
    SDL_SetTextureAlphaMod(t.tex, color.a);
    it = texts_.emplace(key, t).first;
  }
  it->second.lastUsed = frameNo_;
  const TextTexture& t = it->second;
  float left = align == 0 ? x : align == 1 ? x - float(t.w) / 2 : x - float(t.w);
  SDL_FRect dst{std::round(left), std::round(y - float(t.h) / 2), float(t.w), float(t.h)};
  SDL_RenderCopyF(r_, t.tex, nullptr, &dst);
}

// Maps a label straight to output pixels, past the logical target. With a view 800 pixels high
// showing 160 units the scale is 5, so a font size of 8 asks for 40 pixels.
void SdlRenderer::DrawText(const engine::TextDraw& t, const SDL_FRect& view) {
  float scale = view.h / viewH_;  // window pixels per unit
  int px = GlyphPixels(t.fontSize * scale);
  float x = view.x + (t.position.x - (cam_.x - viewW_ / 2)) * scale;
  float y = view.y + ((cam_.y + viewH_ / 2) - t.position.y) * scale;
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t nl; (nl = t.text.find('\n', start)) != std::string::npos; start = nl + 1)
    lines.push_back(t.text.substr(start, nl - start));
  // The rest after the last newline is added even when empty. A trailing newline therefore still
  // takes up a line's height, although TextAt draws nothing for it.
  lines.push_back(t.text.substr(start));
  float lineH = float(px) * 1.15f;
  // Centres the block of lines on y: three lines at 20 pixels are 23 apart, so the first sits at y
  // - 23 and the second at y.
  float top = y - lineH * float(lines.size() - 1) / 2;
  for (size_t i = 0; i < lines.size(); ++i) {
    float ly = top + lineH * float(i);
    if (t.outlineColor.a > 0) {
      SDL_Color o = ToSdl(t.outlineColor);
      // One pixel of a pixel font's own grid, so the outline is drawn in the font's pixels.
      float d = fontGrid_ > 1 ? float(px / fontGrid_) : std::max(1.0f, std::round(scale * 0.5f));
      for (auto [ox, oy] : {std::pair{-d, 0.0f}, {d, 0.0f}, {0.0f, -d}, {0.0f, d}}) TextAt(lines[i], px, o, x + ox, ly + oy, t.align);
    }
    TextAt(lines[i], px, ToSdl(t.color), x, ly, t.align);
  }
}

// The rectangle is used as it stands, in output pixels with y down, without camera or viewport.
// The caption takes 60% of the height, so a box 50 high asks for 30 pixels, which GlyphPixels may
// still round to the font's grid.
void SdlRenderer::DrawBox(const engine::Gui::BoxCommand& box) {
  SDL_FRect rect{box.rect.x, box.rect.y, box.rect.width, box.rect.height};
  SDL_SetRenderDrawBlendMode(r_, SDL_BLENDMODE_BLEND);
  SDL_SetRenderDrawColor(r_, 0, 0, 0, 160);
  SDL_RenderFillRectF(r_, &rect);
  SDL_SetRenderDrawColor(r_, 255, 255, 255, 200);
  SDL_RenderDrawRectF(r_, &rect);
  int px = GlyphPixels(std::clamp(box.rect.height * 0.6f, 8.0f, 48.0f));
  TextAt(box.text, px, SDL_Color{255, 255, 255, 255}, rect.x + rect.w / 2, rect.y + rect.h / 2, 1);
}

// Expects DrawAll to have bound the target already. Later layers are cleared to zero alpha, so
// that only what they draw covers the labels and layers beneath.
void SdlRenderer::DrawWorld(const engine::DrawList& frame, size_t begin, size_t end, bool firstLayer) {
  const engine::Color& bg = frame.background;
  if (firstLayer)
    SDL_SetRenderDrawColor(r_, Byte(bg.r), Byte(bg.g), Byte(bg.b), 255);
  else
    SDL_SetRenderDrawColor(r_, 0, 0, 0, 0);
  SDL_RenderClear(r_);
  for (size_t i = begin; i < end; ++i) {
    const auto& item = frame.order[i];
    if (item.mesh)
      DrawMesh(frame.meshes[item.index]);
    else
      DrawSprite(frame.sprites[item.index]);
  }
}

namespace {

int SortingOrder(const engine::DrawList& frame, const engine::DrawList::Item& item) {
  return item.mesh ? frame.meshes[item.index].sortingOrder : frame.sprites[item.index].sortingOrder;
}

}  // namespace

// Draws onto whichever target is bound on entry, which is how ReadPixels redirects a frame. The
// black clear supplies the bars. Without a camera it is all that gets drawn, boxes included.
void SdlRenderer::DrawAll(const engine::DrawList& frame, int outW, int outH) {
  SDL_Texture* out = SDL_GetRenderTarget(r_);
  SDL_SetRenderDrawColor(r_, 0, 0, 0, 255);
  SDL_RenderClear(r_);
  if (!frame.hasCamera) return;
  // orthographicSize is half the view's height: 80 with an aspect of 1.6 gives 256 × 160.
  viewW_ = frame.orthographicSize * 2 * frame.aspect;
  viewH_ = frame.orthographicSize * 2;
  cam_ = frame.cameraPosition;
  k_ = 1;  // one target pixel per unit: the 256 × 160 logical screen
  int tw = std::max(1, int(std::lround(viewW_))), th = std::max(1, int(std::lround(viewH_)));
  SDL_Texture* target = EnsureTarget(tw, th);
  if (!target) {
    Log::Error(std::string("cannot make the logical screen texture: ") + SDL_GetError());
    return;
  }
  // Viewport fractions have y up from the bottom; SDL's y runs down.
  SDL_FRect view{std::round(frame.viewport.x * float(outW)),
                 std::round((1 - frame.viewport.y - frame.viewport.height) * float(outH)),
                 std::round(frame.viewport.width * float(outW)), std::round(frame.viewport.height * float(outH))};
  // Labels are drawn at window resolution, so the world is drawn in layers split at each label's sorting
  // order: the world up to the label, shown; the label; the world above it on a clear layer laid over.
  // A label shares a sorting order's top with the sprites of that order. One layer when no label splits.
  const size_t items = frame.order.size();
  // Two cursors merge frame.order and frame.texts, so both must come sorted by rising
  // sortingOrder. With items of orders 0, 0, 5 and a label of order 0, the first pass draws two
  // items and then the label, and the second lays the last item over it.
  size_t next = 0, text = 0;
  bool first = true;
  for (;;) {
    size_t end = items;
    if (text < frame.texts.size()) {
      end = next;
      while (end < items && SortingOrder(frame, frame.order[end]) <= frame.texts[text].sortingOrder) ++end;
    }
    // The first pass runs even without items, because it is the one that shows the background.
    // Later empty ranges are skipped.
    if (first || end > next) {
      SDL_SetRenderTarget(r_, target);
      DrawWorld(frame, next, end, first);
      SDL_Texture* layer = target;
      // The first layer is opaque and can be copied plainly. The mode must be set each frame, as
      // OverLayer may have left its own on this same texture.
      if (first)
        SDL_SetTextureBlendMode(target, SDL_BLENDMODE_NONE);
      else
        layer = OverLayer(target, tw, th);
      // The output is bound again only now, since OverLayer may have to read the layer back from
      // the bound target.
      SDL_SetRenderTarget(r_, out);
      if (layer) SDL_RenderCopyF(r_, layer, nullptr, &view);
      SDL_RenderSetClipRect(r_, nullptr);
      first = false;
    }
    next = end;
    if (text >= frame.texts.size()) break;
    // Takes every label that belongs below the next item. The label that ended the range always
    // qualifies, so each pass moves on and the loop ends.
    while (text < frame.texts.size() &&
           (next >= items || frame.texts[text].sortingOrder < SortingOrder(frame, frame.order[next])))
      DrawText(frame.texts[text++], view);
  }
  for (auto& b : frame.boxes) DrawBox(b);
}

// Must be called while target is still bound. Returns target itself or layer_, both still owned by
// the renderer, or null on failure, in which case DrawAll leaves that layer out.
SDL_Texture* SdlRenderer::OverLayer(SDL_Texture* target, int w, int h) {
  // A layer drawn on a clear target holds premultiplied colour. Where the renderer has custom blend modes
  // it is laid over with (1, 1 - alpha) as it is; the software renderer has none, so there the layer is
  // read back, its colour divided by its alpha, and laid over with plain blending.
  if (!layerBlendChecked_) {
    layerBlendChecked_ = true;
    // Red at half alpha on a clear target is stored as about (128, 0, 0, 128). Plain blending
    // would multiply by alpha a second time and darken it to 64; a source factor of one adds the
    // stored colour as it is.
    const SDL_BlendMode premultiplied = SDL_ComposeCustomBlendMode(
        SDL_BLENDFACTOR_ONE, SDL_BLENDFACTOR_ONE_MINUS_SRC_ALPHA, SDL_BLENDOPERATION_ADD, SDL_BLENDFACTOR_ONE,
        SDL_BLENDFACTOR_ONE_MINUS_SRC_ALPHA, SDL_BLENDOPERATION_ADD);
    layerPremultiplied_ = SDL_SetTextureBlendMode(target, premultiplied) == 0;
    layerBlend_ = premultiplied;
  }
  if (layerPremultiplied_) {
    // Support is tested just once, but the mode is set on every call, because DrawAll resets it
    // and EnsureTarget may have made a new texture.
    SDL_SetTextureBlendMode(target, layerBlend_);
    return target;
  }
  if (!layer_ || layerW_ != w || layerH_ != h) {
    if (layer_) SDL_DestroyTexture(layer_);
    layer_ = SDL_CreateTexture(r_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, w, h);
    layerW_ = w;
    layerH_ = h;
    if (!layer_) return nullptr;
    SDL_SetTextureScaleMode(layer_, SDL_ScaleModeNearest);
    SDL_SetTextureBlendMode(layer_, SDL_BLENDMODE_BLEND);
  }
  layerPixels_.resize(size_t(w) * size_t(h));
  if (SDL_RenderReadPixels(r_, nullptr, SDL_PIXELFORMAT_ARGB8888, layerPixels_.data(), w * 4) != 0) return nullptr;
  for (Uint32& p : layerPixels_) {
    const Uint32 a = p >> 24;
    // Zero alpha would divide by zero, and full alpha would leave the colour unchanged.
    if (a == 0 || a == 255) continue;
    // Adding a / 2 rounds to the nearest value: c = 64 with a = 128 gives 128. The cap catches a
    // colour that rounding left just above its alpha.
    auto un = [a](Uint32 c) { return std::min<Uint32>(255, (c * 255 + a / 2) / a); };
    p = a << 24 | un((p >> 16) & 255) << 16 | un((p >> 8) & 255) << 8 | un(p & 255);
  }
  SDL_UpdateTexture(layer_, nullptr, layerPixels_.data(), w * 4);
  return layer_;
}

void SdlRenderer::Draw(const engine::DrawList& frame) {
  ++frameNo_;
  int w = 0, h = 0;
  SDL_GetRendererOutputSize(r_, &w, &h);
  DrawAll(frame, w, h);
  SDL_RenderPresent(r_);
  // ReadPixels draws this copy again, so it does not depend on the caller's list living on.
  last_ = frame;
  drawn_ = true;
  // Text not drawn for a while is dropped so changing labels do not pile up textures.
  if (texts_.size() > 512) {
    for (auto it = texts_.begin(); it != texts_.end();) {
      // Only lines unused for more than 60 frames go, so the cache can stay above 512 while they
      // are all in use.
      if (frameNo_ - it->second.lastUsed > 60) {
        SDL_DestroyTexture(it->second.tex);
        it = texts_.erase(it);
      } else {
        ++it;
      }
    }
  }
}

// Lists each missing code point once, in order of first appearance. Size 16 is arbitrary here,
// since having a glyph does not depend on size. Without a font, everything but spaces and newlines
// is reported.
std::u32string SdlRenderer::MissingGlyphs(std::string_view utf8) {
  std::u32string missing;
  TTF_Font* font = Font(16);
  // Decode UTF-8; a broken sequence counts as a missing U+FFFD.
  for (size_t i = 0; i < utf8.size();) {
    unsigned char c = static_cast<unsigned char>(utf8[i]);
    // The lead byte's high bits give the length, and 0 marks a byte that cannot start a character.
    // For C3 A9 the length is 2, the lead leaves 3, and adding the six bits 29 gives E9.
    int len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    char32_t cp = len == 1 ? c : len == 2 ? c & 0x1f : len == 3 ? c & 0x0f : c & 0x07;
    bool ok = len > 0 && i + size_t(len) <= utf8.size();
    for (int k = 1; ok && k < len; ++k) {
      unsigned char cc = static_cast<unsigned char>(utf8[i + size_t(k)]);
      ok = (cc >> 6) == 2;
      cp = (cp << 6) | (cc & 0x3f);
    }
    if (!ok) {
      if (missing.find(U'\uFFFD') == std::u32string::npos) missing.push_back(U'\uFFFD');
      // Moves on by a single byte, so that a valid character right after the broken one is still
      // found.
      ++i;
      continue;
    }
    i += size_t(len);
    if (cp == '\n' || cp == ' ') continue;
    if (!font || !TTF_GlyphIsProvided32(font, Uint32(cp))) {
      if (missing.find(cp) == std::u32string::npos) missing.push_back(cp);
    }
  }
  return missing;
}

// Returns an empty image before the first Draw, when the output has no size, or when the texture
// or the read fails.
engine::Image SdlRenderer::ReadPixels() {
  if (!drawn_) return {};
  int w = 0, h = 0;
  SDL_GetRendererOutputSize(r_, &w, &h);
  if (w <= 0 || h <= 0) return {};
  // Draw the last frame again into an offscreen texture: reading a target texture is reliable on every
  // renderer, reading the window after a present is not.
  SDL_Texture* shot = SDL_CreateTexture(r_, SDL_PIXELFORMAT_ABGR8888, SDL_TEXTUREACCESS_TARGET, w, h);
  if (!shot) return {};
  SDL_Texture* before = SDL_GetRenderTarget(r_);
  SDL_SetRenderTarget(r_, shot);
  DrawAll(last_, w, h);
  SDL_SetRenderTarget(r_, shot);
  engine::Image img = engine::Image::Filled(w, h, {0, 0, 0, 255});
  // ok holds SDL's status, where zero means success.
  int ok = SDL_RenderReadPixels(r_, nullptr, SDL_PIXELFORMAT_ABGR8888, img.rgba.data(), w * 4);
  SDL_SetRenderTarget(r_, before);
  SDL_DestroyTexture(shot);
  if (ok != 0) {
    Log::Error(std::string("cannot read the frame: ") + SDL_GetError());
    return {};
  }
  for (size_t i = 3; i < img.rgba.size(); i += 4) img.rgba[i] = 255;  // a screenshot is opaque
  return img;
}

}  // namespace sdl
