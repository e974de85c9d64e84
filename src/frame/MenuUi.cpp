/*
 * Builds menu screens out of sprites and text labels, and lets their buttons be pressed by touch,
 * pointer areas or keyboard. The helpers in MenuUi create the objects, estimate text widths for
 * wrapping, and convert positions to camera-relative points. MenuButtons keeps the buttons and
 * expects Update once per frame: it first matches touch areas to what is visible, then runs at
 * most one press, and turns to the keyboard only if no area was pressed. Focus is remembered by
 * button name, and a press callback may rebuild the whole menu, so nothing of a button is used
 * after its callback.
 */
#include "frame/MenuUi.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "platform/Input.h"
#include "platform/engine/Camera.h"
#include "platform/engine/SpriteAtlas.h"

namespace World = engine::World;
using engine::Object;
using engine::Vector2;

namespace MenuUi {

// Registers a 4 × 4 white image once; later calls find the frame and return. Being white, it takes
// whatever colour the renderer is given.
void EnsureArt() {
  if (engine::Atlas::Find(kBoxSprite)) return;
  engine::Atlas::AddSheetImage("menubox", engine::Image::Filled(4, 4, {255, 255, 255, 255}));
  engine::Atlas::AddFrame({kBoxSprite, "menubox", 0, 0, 4, 4});
}

// With no parent the node hangs on the main camera, at local z 1 rather than 0. With no camera
// either, it stays a root object at that position.
Object* Node(std::string name, Object* parent, Vector2 at) {
  Object* o = World::Create(std::move(name));
  if (parent) {
    o->transform.SetParent(&parent->transform, false);
  } else if (engine::Camera* cam = engine::Camera::main()) {
    o->transform.SetParent(cam->transform(), false);
  }
  o->transform.SetLocalPosition({at.x, at.y, parent ? 0.0f : 1.0f});
  return o;
}

// The parent must not be null, since its name is read for the child's name.
engine::SpriteRenderer* Box(Object* parent, Vector2 size, engine::Color color, int order) {
  EnsureArt();
  Object* o = Node(parent->name + "Back", parent, {0, 0});
  auto* sr = o->AddComponent<engine::SpriteRenderer>();
  sr->sprite = kBoxSprite;
  sr->color = color;
  sr->sortingOrder = order;
  // The scale is the wanted size over the sprite's own size: a sprite 4 units wide in a box 64
  // wide gets 16. A sprite without a size keeps its scale, which avoids dividing by zero.
  Vector2 s = sr->size();
  if (s.x > 0 && s.y > 0) o->transform.SetLocalScale({size.x / s.x, size.y / s.y, 1});
  return sr;
}

engine::TextLabel* Label(Object* parent, std::string name, Vector2 at, std::string text, float size, int order,
                         engine::TextLabel::Align align) {
  Object* o = Node(std::move(name), parent, at);
  auto* l = o->AddComponent<engine::TextLabel>();
  l->text = std::move(text);
  l->fontSize = size;
  l->sortingOrder = order;
  l->align = align;
  l->outlineColor = {0, 0, 0, 1};
  return l;
}

engine::TextLabel* KeyLabel(Object* parent, std::string name, Vector2 at, std::string key, float size, int order,
                            engine::TextLabel::Align align) {
  engine::TextLabel* l = Label(parent, std::move(name), at, "", size, order, align);
  l->key = std::move(key);
  return l;
}

engine::SpriteRenderer* Picture(Object* parent, std::string name, Vector2 at, std::string sprite, int order,
                                float scale) {
  Object* o = Node(std::move(name), parent, at);
  auto* sr = o->AddComponent<engine::SpriteRenderer>();
  sr->sprite = std::move(sprite);
  sr->sortingOrder = order;
  o->transform.SetLocalScale({scale, scale, 1});
  return sr;
}

// Only the first {0} is replaced; a text without one comes back unchanged.
std::string Format(std::string text, std::string_view value) {
  if (size_t at = text.find("{0}"); at != std::string::npos) text.replace(at, 3, value);
  return text;
}

// Tries more significant digits until the text reads back as the same float. 0.25 fails with one
// digit and stops at "0.25"; 0.1f widened to double stops at "0.1" instead of showing its rounding
// error.
std::string Shortest(double value) {
  char buf[32];
  for (int digits = 1; digits <= 17; ++digits) {
    std::snprintf(buf, sizeof buf, "%.*g", digits, value);
    if (float(std::strtod(buf, nullptr)) == float(value)) break;
  }
  return buf;
}

namespace {

// The code points of a text with their byte spans.
struct Glyph {
  size_t at, len;
  uint32_t cp;
};
std::vector<Glyph> Glyphs(std::string_view s) {
  std::vector<Glyph> out;
  for (size_t i = 0; i < s.size();) {
    auto c = static_cast<unsigned char>(s[i]);
    // The lead byte gives the sequence length. The bytes E3 81 82 start with 1110, so they make
    // one glyph of length 3 with code point 0x3042.
    size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : 4;
    // A sequence cut off by the end of the text is shortened, so the loop below never reads past
    // it.
    if (i + len > s.size()) len = s.size() - i;
    uint32_t cp = len == 1 ? c : len == 2 ? c & 0x1F : len == 3 ? c & 0x0F : c & 0x07;
    for (size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    out.push_back({i, len, cp});
    i += len;
  }
  return out;
}

bool Wide(uint32_t cp) { return cp >= 0x1100; }
// An estimate, not a font measurement: at size 10 a Latin letter counts 5.5 units and a wide
// character 10.
float Advance(uint32_t cp, float size) { return (Wide(cp) ? 1.0f : 0.55f) * size; }
// Characters a line must not begin with.
bool NoLineStart(uint32_t cp) { return cp == 0x3001 || cp == 0x3002 || cp == 0xFF01 || cp == 0xFF1F || cp == 0x30FC; }

}  // namespace

// Expects a single line; a newline would be counted as one more narrow character.
float TextWidth(std::string_view line, float fontSize) {
  float w = 0;
  for (const Glyph& g : Glyphs(line)) w += Advance(g.cp, fontSize);
  return w;
}

// Fills each line greedily and keeps the text's own newlines, blank lines included. At size 10 and
// width 35, "ab cd ef" overflows at the "e" (38.5), goes back to the space before it and gives "ab
// cd" and "ef".
std::string Wrap(std::string_view text, float width, float fontSize) {
  std::string out;
  size_t start = 0;
  while (start <= text.size()) {
    size_t nl = text.find('\n', start);
    std::string_view para = text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
    std::vector<Glyph> gs = Glyphs(para);
    size_t lineStart = 0;  // glyph index
    while (lineStart < gs.size()) {
      float w = 0;
      size_t end = lineStart, lastBreak = 0;
      bool haveBreak = false;
      for (; end < gs.size(); ++end) {
        float a = Advance(gs[end].cp, fontSize);
        // A line takes at least one glyph even if that is wider than the limit; otherwise
        // lineStart would never advance and the loop would not end.
        if (w + a > width && end > lineStart) break;
        w += a;
        if (gs[end].cp == ' ') {
          lastBreak = end;
          haveBreak = true;
        } else if (Wide(gs[end].cp) && end + 1 < gs.size() && !NoLineStart(gs[end + 1].cp)) {
          lastBreak = end + 1;  // between two wide characters
          haveBreak = true;
        }
      }
      // Without a usable break the line is cut right where it overflowed, in the middle of a word.
      // A break at a space drops that space, while one between wide characters drops nothing.
      size_t cut = end, next = end;
      if (end < gs.size() && haveBreak && lastBreak > lineStart) {
        cut = lastBreak;
        next = gs[lastBreak].cp == ' ' ? lastBreak + 1 : lastBreak;
      }
      size_t from = gs[lineStart].at;
      size_t to = cut < gs.size() ? gs[cut].at : para.size();
      std::string_view line = para.substr(from, to - from);
      while (!line.empty() && line.back() == ' ') line.remove_suffix(1);
      // Separates wrapped lines only; after a paragraph's own newline, out already ends in one.
      if (!out.empty() && out.back() != '\n') out += '\n';
      out.append(line);
      lineStart = next;
      while (lineStart < gs.size() && gs[lineStart].cp == ' ') ++lineStart;
    }
    if (nl == std::string_view::npos) break;
    out += '\n';
    start = nl + 1;
  }
  return out;
}

// Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx), which is one per character in
// valid text.
size_t CodePoints(std::string_view utf8) {
  size_t n = 0;
  for (unsigned char c : utf8)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

Vector2 CameraPoint(const Object* o) {
  engine::Vector3 p = o->transform.position();
  engine::Camera* cam = engine::Camera::main();
  if (!cam) return {p.x, p.y};
  engine::Vector3 c = cam->transform()->position();
  return {p.x - c.x, p.y - c.y};
}

// If several arrows go down in one frame, the first in this list wins.
std::optional<Vector2> ArrowPressed() {
  using Input::Key;
  const Key arrows[] = {Key::Up, Key::Down, Key::Left, Key::Right};
  const Vector2 ways[] = {{0, 1}, {0, -1}, {-1, 0}, {1, 0}};
  for (int i = 0; i < 4; ++i)
    if (Input::GetKeyDown(arrows[i])) return ways[i];
  return std::nullopt;
}

// Returns the index of the best point, or -1 if none lies that way. The way must be a unit vector,
// so that the dot product is the distance ahead and the cross product the distance aside.
int NearestThatWay(Vector2 from, const std::vector<Vector2>& points, Vector2 way) {
  int best = -1;
  float bestCost = 1e30f;
  for (size_t i = 0; i < points.size(); ++i) {
    const Vector2 d = points[i] - from;
    const float ahead = d.x * way.x + d.y * way.y;
    const float aside = std::abs(d.x * way.y - d.y * way.x);
    // Keeps points more than 1 unit ahead and within 45 degrees of the way.
    if (ahead <= 1 || aside > ahead) continue;
    // Sideways distance counts double: going right, a point at (40, 10) costs 60 and loses to one
    // at (50, 0), which costs 50. On a tie the earlier point stays.
    const float cost = ahead + 2 * aside;
    if (cost < bestCost) bestCost = cost, best = int(i);
  }
  return best;
}

Vector2 ScreenPoint(Vector2 cameraPoint) {
  engine::Camera* cam = engine::Camera::main();
  if (!cam) return cameraPoint;
  engine::Vector3 c = cam->transform()->position();
  return cam->WorldToScreenPoint({c.x + cameraPoint.x, c.y + cameraPoint.y, 0});
}

}  // namespace MenuUi

MenuButtons::~MenuButtons() { Clear(); }

// Each button is allocated on its own, so the returned reference stays valid while more are added,
// until Clear.
MenuButtons::Button& MenuButtons::Add(std::string name, Object* object, Vector2 size, std::function<void()> press) {
  auto b = std::make_unique<Button>();
  b->name = std::move(name);
  b->object = object;
  b->size = size;
  b->press = std::move(press);
  buttons_.push_back(std::move(b));
  return *buttons_.back();
}

MenuButtons::Button& MenuButtons::Make(std::string name, Object* parent, Vector2 at, Vector2 size, std::string key,
                                       engine::Color color, std::function<void()> press, float fontSize, int order) {
  Object* o = MenuUi::Node(name, parent, at);
  Button& b = Add(std::move(name), o, size, std::move(press));
  b.back = MenuUi::Box(o, size, color, order);
  if (!key.empty()) b.label = MenuUi::KeyLabel(o, "label", {0, 0}, std::move(key), fontSize, order + 1);
  return b;
}

engine::TextLabel* MenuButtons::AddText(Button& b, std::string text, float fontSize) {
  b.label = MenuUi::Label(b.object.get(), "label", {0, 0}, std::move(text), fontSize, (b.back ? b.back->sortingOrder : kOrder) + 1);
  return b.label;
}

// Only buttons active in the hierarchy hold a touch area, so hidden ones cannot catch a press.
void MenuButtons::Update() {
  UITouch* touch = UITouch::Create();
  for (auto& b : buttons_) {
    Object* o = b->object.get();
    const bool visible = o && o->activeInHierarchy();
    if (b->area && b->owner.get() != touch) b->area.reset();  // a manager of an earlier scene
    if (visible && touch && !b->area) {
      b->area = touch->AddTouchArea(MenuUi::CameraPoint(o), b->size.x, b->size.y, prio);
      b->owner = touch;
    } else if (!visible && b->area) {
      if (touch) touch->RemoveTouchArea(b->area.get());
      b->area.reset();
    }
    if (b->area) {
      // Refreshed every frame, so the area follows a button that moves or changes its key.
      b->area->center = MenuUi::CameraPoint(o);
      b->area->keyCode = b->keyCode;
    }
  }
  // One press per frame: a press changes what is showing.
  for (auto& b : buttons_) {
    Object* o = b->object.get();
    if (b->area && b->area->Press() && o && o->activeInHierarchy() && b->press) {
      // The callback is copied because it may call Clear, which destroys the button and the
      // function stored in it. Returning at once also avoids continuing over a changed list.
      auto press = b->press;
      press();
      return;
    }
  }
  Navigate();
}

// A button can take focus or a key press only if it is active, has a callback and has been given
// its area by Update.
MenuButtons::Button* MenuButtons::Live(Button* b) {
  return b && b->object && b->object->activeInHierarchy() && b->area && b->press ? b : nullptr;
}

// Looked up by name each time, so focus carries over to a rebuilt button of the same name and is
// null while that button is not live.
MenuButtons::Button* MenuButtons::focused() { return focus_.empty() ? nullptr : Live(Find(focus_)); }

// Returns true only when a callback ran; moving the focus alone gives false. The move comes first,
// so an arrow and Return in the same frame press the newly focused button.
bool MenuButtons::Navigate() {
  using Input::Key;
  Button* now = focused();
  if (const std::optional<Vector2> way = MenuUi::ArrowPressed()) {
    Button* best = nullptr;
    if (!now) {
      // The first arrow shows the focus on the screen's first button.
      for (auto& b : buttons_)
        if ((best = Live(b.get()))) break;
    } else {
      std::vector<Button*> live;
      std::vector<Vector2> points;
      for (auto& b : buttons_)
        if (Live(b.get()) && b.get() != now) live.push_back(b.get()), points.push_back(MenuUi::CameraPoint(b->object.get()));
      const int i = MenuUi::NearestThatWay(MenuUi::CameraPoint(now->object.get()), points, *way);
      if (i >= 0) best = live[size_t(i)];
    }
    if (best) {
      focus_ = best->name;
      now = best;
    }
  }
  // The marker: a light frame behind the focused button's box.
  Object* marker = frame_.get();
  if (now && (!marker || marker->transform.parent() != &now->object->transform)) {
    if (marker) World::Destroy(marker);
    marker = MenuUi::Node("Focus", now->object.get(), {0, 0});
    const int order = now->back ? now->back->sortingOrder - 1 : kOrder - 1;
    // Four units larger than the button and one order behind its box, so a border of 2 units shows
    // on each side.
    MenuUi::Box(marker, now->size + Vector2{4, 4}, {1, 0.85f, 0.3f, 1}, order);
    frame_ = marker;
  } else if (!now && marker) {
    World::Destroy(marker);
    frame_ = {};
  }
  if (now && Input::GetKeyDown(Key::Return)) {
    auto press = now->press;
    press();
    return true;
  }
  if (Input::GetKeyDown(Key::Escape)) {
    // Tried in this order, and the first live one is pressed: with both showing, Back wins over
    // Close.
    for (const char* name : {"Button Back", "Button Close", "Button Exit", "Button No"})
      if (Button* b = Live(Find(name))) {
        auto press = b->press;
        press();
        return true;
      }
  }
  return false;
}

// Areas are taken out of their touch manager, if it still exists, before the buttons go. The focus
// name is kept.
void MenuButtons::Clear() {
  for (auto& b : buttons_)
    if (b->area && b->owner) b->owner->RemoveTouchArea(b->area.get());
  buttons_.clear();
}

MenuButtons::Button* MenuButtons::Find(std::string_view name) {
  for (auto& b : buttons_)
    if (b->name == name) return b.get();
  return nullptr;
}

// Asks only whether the button is visible; unlike Live, it needs neither an area nor a callback.
bool MenuButtons::Showing(std::string_view name) {
  Button* b = Find(name);
  return b && b->object && b->object->activeInHierarchy();
}
