// The software painter: the reference picture of a draw list, used for headless screenshots. It draws the
// world into the logical target (1 unit = 1 pixel) and scales that into the window's viewport with bars,
// the same way the SDL renderer does.
#include <algorithm>
#include <cmath>

#include "platform/engine/SpriteAtlas.h"
#include "platform/headless/Headless.h"

namespace headless {
namespace {

using engine::Color;
using engine::Image;
using engine::Vector2;

// Clamping first keeps tints above 1 or below 0 from wrapping round in the byte.
uint8_t Byte(float v) { return uint8_t(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); }

struct Target {
  Image img;
  engine::Vector3 cam;
  float viewW, viewH;

  // World point at the centre of target pixel (i, j), j down.
  Vector2 World(int i, int j) const {
    // The half puts the sample at the pixel's centre: with a view and image 320 wide and the
    // camera at x 0, pixel 0 samples x = -159.5.
    return {cam.x - viewW / 2 + (float(i) + 0.5f) * viewW / float(img.width),
            cam.y + viewH / 2 - (float(j) + 0.5f) * viewH / float(img.height)};
  }
  // Mixes the colour over what is there and keeps the picture opaque. White at alpha 0.5 over
  // black gives 127.5, rounded to 128.
  void Blend(int i, int j, float r, float g, float b, float a) {
    if (a <= 0) return;
    a = std::min(a, 1.0f);
    Image::Pixel p = img.At(i, j);
    img.Set(i, j,
            {Byte(r * a + p.r / 255.0f * (1 - a)), Byte(g * a + p.g / 255.0f * (1 - a)),
             Byte(b * a + p.b / 255.0f * (1 - a)), 255});
  }
};

// Works backwards from each target pixel to the sprite pixel under it, so rotation and enlargement
// leave no holes.
void PaintSprite(Target& t, const engine::SpriteDraw& s) {
  const engine::SpriteFrame* f = engine::Atlas::Find(s.sprite);
  if (!f) return;
  const Image* sheet = engine::Atlas::SheetImage(f->sheet);
  if (!sheet) return;
  float rad = s.rotation * 3.14159265f / 180.0f;
  float cs = std::cos(rad), sn = std::sin(rad);
  float sx = s.scale.x, sy = s.scale.y;
  // Both scales are divisors below.
  if (sx == 0 || sy == 0) return;
  // The pivot in sprite pixels, from the left and from the top edge: with height 16 and pivot.y
  // 0.25, ph is 4, and a point 1 unit above the pivot lands on v = 3.
  float pw = f->pivot.x * float(f->w), ph = f->pivot.y * float(f->h);
  // Outside the frame counts as transparent, which keeps neighbouring sprites on the sheet out and
  // lets the outline run past the frame's edge.
  auto alphaAt = [&](int u, int v) {
    if (u < 0 || v < 0 || u >= f->w || v >= f->h) return 0;
    return int(sheet->At(f->x + u, f->y + v).a);
  };
  // Bounding box of the quad in target pixels (grown by a pixel for the outline).
  float reach = (std::fabs(sx) + std::fabs(sy)) * float(std::max(f->w, f->h)) + 2;
  float ci = (s.position.x - (t.cam.x - t.viewW / 2)) * float(t.img.width) / t.viewW;
  float cj = ((t.cam.y + t.viewH / 2) - s.position.y) * float(t.img.height) / t.viewH;
  // The reach is deliberately generous so that it holds at any rotation: a 16 by 8 sprite at scale
  // 1 gets 34 pixels each way. Clamping keeps the loops inside the image.
  int i0 = std::max(0, int(ci - reach)), i1 = std::min(t.img.width - 1, int(ci + reach));
  int j0 = std::max(0, int(cj - reach)), j1 = std::min(t.img.height - 1, int(cj + reach));
  for (int j = j0; j <= j1; ++j) {
    for (int i = i0; i <= i1; ++i) {
      Vector2 q = t.World(i, j);
      float dx = q.x - s.position.x, dy = q.y - s.position.y;
      // Undoes the rotation, then the scale. At 90 degrees and scale 1, an offset of (0, 3)
      // becomes lx = 3, ly = 0.
      float lx = (dx * cs + dy * sn) / sx, ly = (-dx * sn + dy * cs) / sy;
      if (s.flipX) lx = -lx;
      if (s.flipY) ly = -ly;
      float uf = lx + pw, vf = ph - ly;
      // A plain cast would turn -0.3 into column 0 and smear the edge; floor gives -1, which is
      // outside.
      int u = int(std::floor(uf)), v = int(std::floor(vf));
      int a = alphaAt(u, v);
      if (a > 0) {
        Image::Pixel p = sheet->At(f->x + u, f->y + v);
        t.Blend(i, j, p.r / 255.0f * s.color.r, p.g / 255.0f * s.color.g, p.b / 255.0f * s.color.b,
                a / 255.0f * s.color.a);
      } else if (s.outline &&
                 (alphaAt(u - 1, v) || alphaAt(u + 1, v) || alphaAt(u, v - 1) || alphaAt(u, v + 1))) {
        // Neighbours are tested in sprite pixels, so the outline grows with the scale: at scale 2
        // it is two target pixels thick. Multiplying by the sprite's alpha fades both together.
        t.Blend(i, j, s.edgeColor.r, s.edgeColor.g, s.edgeColor.b, s.edgeColor.a * s.color.a);
      }
    }
  }
}

void PaintMesh(Target& t, const engine::MeshDraw& m) {
  const engine::SpriteFrame* f = m.sprite.empty() ? nullptr : engine::Atlas::Find(m.sprite);
  // Without a sprite, or when its frame or sheet isn't found, the mesh is still drawn in its
  // vertex colours alone.
  const Image* sheet = f ? engine::Atlas::SheetImage(f->sheet) : nullptr;
  for (size_t k = 0; k + 2 < m.triangles.size(); k += 3) {
    const auto& a = m.vertices[size_t(m.triangles[k])];
    const auto& b = m.vertices[size_t(m.triangles[k + 1])];
    const auto& c = m.vertices[size_t(m.triangles[k + 2])];
    // Twice the signed area. Dividing the weights by it makes them positive inside for either
    // winding, and a triangle with no area is skipped before that division.
    float area = (b.position.x - a.position.x) * (c.position.y - a.position.y) -
                 (c.position.x - a.position.x) * (b.position.y - a.position.y);
    if (area == 0) continue;
    for (int j = 0; j < t.img.height; ++j) {
      for (int i = 0; i < t.img.width; ++i) {
        Vector2 q = t.World(i, j);
        // Each weight is 1 at its own corner and 0 on the opposite side, so the three blend
        // colours and uv linearly; a negative one means the point is outside.
        float w0 = ((b.position.x - q.x) * (c.position.y - q.y) - (c.position.x - q.x) * (b.position.y - q.y)) / area;
        float w1 = ((c.position.x - q.x) * (a.position.y - q.y) - (a.position.x - q.x) * (c.position.y - q.y)) / area;
        float w2 = 1 - w0 - w1;
        if (w0 < 0 || w1 < 0 || w2 < 0) continue;
        Color col{a.color.r * w0 + b.color.r * w1 + c.color.r * w2, a.color.g * w0 + b.color.g * w1 + c.color.g * w2,
                  a.color.b * w0 + b.color.b * w1 + c.color.b * w2, a.color.a * w0 + b.color.a * w1 + c.color.a * w2};
        if (sheet) {
          float u = a.uv.x * w0 + b.uv.x * w1 + c.uv.x * w2, v = a.uv.y * w0 + b.uv.y * w1 + c.uv.y * w2;
          // A uv of exactly 1 would index one past the frame: with width 16 it gives 16, clamped
          // to 15.
          int px = std::clamp(int(u * float(f->w)), 0, f->w - 1), py = std::clamp(int(v * float(f->h)), 0, f->h - 1);
          Image::Pixel p = sheet->At(f->x + px, f->y + py);
          col = {col.r * p.r / 255.0f, col.g * p.g / 255.0f, col.b * p.b / 255.0f, col.a * p.a / 255.0f};
        }
        t.Blend(i, j, col.r, col.g, col.b, col.a);
      }
    }
  }
}

}  // namespace

engine::Image Paint(const engine::DrawList& frame, int windowWidth, int windowHeight) {
  Image window = Image::Filled(std::max(1, windowWidth), std::max(1, windowHeight), {0, 0, 0, 255});
  // With no camera the window stays plain black.
  if (!frame.hasCamera) return window;
  Target t;
  t.viewW = frame.orthographicSize * 2 * frame.aspect;
  t.viewH = frame.orthographicSize * 2;
  t.cam = frame.cameraPosition;
  const Color& bg = frame.background;
  // One pixel per world unit: an orthographic size of 100 with aspect 1.6 gives 320 by 200.
  t.img = Image::Filled(std::max(1, int(std::lround(t.viewW))), std::max(1, int(std::lround(t.viewH))),
                        {Byte(bg.r), Byte(bg.g), Byte(bg.b), 255});
  // Items are blended in list order, so later ones cover earlier ones.
  for (auto& item : frame.order) {
    if (item.mesh)
      PaintMesh(t, frame.meshes[item.index]);
    else
      PaintSprite(t, frame.sprites[item.index]);
  }
  // Into the viewport, nearest pixel.
  int x0 = int(std::lround(frame.viewport.x * float(window.width)));
  int w = int(std::lround(frame.viewport.width * float(window.width)));
  // The viewport's y counts from the bottom but rows count from the top: y 0 and height 0.5 in an
  // 800-pixel window give rows 400 to 799.
  int y0 = int(std::lround((1 - frame.viewport.y - frame.viewport.height) * float(window.height)));
  int h = int(std::lround(frame.viewport.height * float(window.height)));
  // The loops are clipped to the window while sampling still counts from the unclipped corner, so
  // an overhanging viewport is cropped, not shifted. With 320 pixels spread over 1280, offset 5
  // reads column 1. A zero width or height runs no iteration, so it never divides.
  for (int y = std::max(0, y0); y < std::min(window.height, y0 + h); ++y)
    for (int x = std::max(0, x0); x < std::min(window.width, x0 + w); ++x)
      window.Set(x, y, t.img.At((x - x0) * t.img.width / w, (y - y0) * t.img.height / h));
  return window;
}

}  // namespace headless
