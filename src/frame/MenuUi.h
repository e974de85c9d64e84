#pragma once
// The building blocks of the menu screens and panels: objects on the main camera, tinted boxes, text labels, and a set
// of buttons whose touch areas follow their objects' visibility. A screen's controller owns one MenuButtons,
// calls Update() once a frame and Clear() when it goes. Positions are units relative to the screen's centre
// (the logical screen is 256 × 160 units).
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "frame/UITouch.h"
#include "platform/engine/Math.h"
#include "platform/engine/Object.h"
#include "platform/engine/SpriteRenderer.h"
#include "platform/engine/TextLabel.h"
#include "platform/engine/World.h"

namespace MenuUi {

inline constexpr const char* kBoxSprite = "MenuBox";  // a plain white square, tinted and scaled
inline constexpr engine::Color kGray{0.5f, 0.5f, 0.5f, 1};

// Registers the plain square when the atlas has no art of that name.
void EnsureArt();
// A child of parent (of the main camera when parent is null) at `at`.
engine::Object* Node(std::string name, engine::Object* parent, engine::Vector2 at);
// A box of the given size drawn behind its parent's other parts (a child, so the size scales nothing else).
engine::SpriteRenderer* Box(engine::Object* parent, engine::Vector2 size, engine::Color color, int order);
engine::TextLabel* Label(engine::Object* parent, std::string name, engine::Vector2 at, std::string text, float size,
                         int order, engine::TextLabel::Align align = engine::TextLabel::Align::Center);
// A label that shows a text-table key (and follows a change of language).
engine::TextLabel* KeyLabel(engine::Object* parent, std::string name, engine::Vector2 at, std::string key, float size,
                            int order, engine::TextLabel::Align align = engine::TextLabel::Align::Center);
// A picture from the atlas.
engine::SpriteRenderer* Picture(engine::Object* parent, std::string name, engine::Vector2 at, std::string sprite,
                                int order, float scale = 1);
// Fills {0} of a text with a value.
std::string Format(std::string text, std::string_view value);
// The shortest decimal form of a value (7.25, 4, 1.5).
std::string Shortest(double value);
// Breaks a text into lines that fit `width` units at `fontSize` (a line break in the text stays one): at
// spaces between words, anywhere between wide (Japanese) characters. Widths are the label font's: about
// 0.55 of the size for narrow characters and 1.0 for wide ones.
std::string Wrap(std::string_view text, float width, float fontSize);
// The estimated width of one line of text in units.
float TextWidth(std::string_view line, float fontSize);
// A text's characters (UTF-8 code points).
size_t CodePoints(std::string_view utf8);

// The camera-relative point of an object, and the window pixel a finger must touch to hit it.
engine::Vector2 CameraPoint(const engine::Object* o);
engine::Vector2 ScreenPoint(engine::Vector2 cameraPoint);

// Where an arrow key moves a focus: the way of the arrow among Up, Down, Left and Right pressed this frame
// (nullopt when none was), and the index of the point nearest `from` that way (no more aside than ahead, a
// sideways step counting twice), -1 when there is none.
std::optional<engine::Vector2> ArrowPressed();
int NearestThatWay(engine::Vector2 from, const std::vector<engine::Vector2>& points, engine::Vector2 way);

}  // namespace MenuUi

class MenuButtons {
 public:
  struct Button {
    std::string name;
    engine::Handle<engine::Object> object;
    engine::Vector2 size;
    std::function<void()> press;
    int keyCode = -1;  // an Input::Key as int
    engine::SpriteRenderer* back = nullptr;
    engine::TextLabel* label = nullptr;
    UITouch::AreaPtr area;
    engine::Handle<UITouch> owner;
  };
  static constexpr int kOrder = 300;
  int prio = 0;  // of the touch areas (lower is tried first)

  ~MenuButtons();
  // A button on an existing object.
  Button& Add(std::string name, engine::Object* object, engine::Vector2 size, std::function<void()> press);
  // A new button: a box in `color` with a label of a text-table key (empty key: no label).
  Button& Make(std::string name, engine::Object* parent, engine::Vector2 at, engine::Vector2 size, std::string key,
               engine::Color color, std::function<void()> press, float fontSize = 8, int order = kOrder);
  // A text label on a button (order: over its box).
  engine::TextLabel* AddText(Button& b, std::string text, float fontSize);

  // Registers the areas of the buttons showing, drops the others', and runs at most one press. Keys (a game
  // controller's d-pad and buttons among them) move a focus: the arrows go to the nearest button showing
  // that way, return (A) presses the focused one, escape (start) presses the screen's back, close, exit or
  // no button.
  void Update();
  // The focused button (null until an arrow key was pressed, or when it went away).
  Button* focused();
  void Clear();

  Button* Find(std::string_view name);
  const std::vector<std::unique_ptr<Button>>& all() const { return buttons_; }
  bool Showing(std::string_view name);

  // The buttons of the screen on display (set by the screen's controller), for scripted play.
  static inline MenuButtons* current = nullptr;

 private:
  bool Navigate();  // true when a key pressed a button
  Button* Live(Button* b);
  std::vector<std::unique_ptr<Button>> buttons_;
  std::string focus_;
  engine::Handle<engine::Object> frame_;  // the focus marker, a child of the focused button
};

// The base of a menu screen's controller: the buttons, made current while the screen lives.
class MenuScene : public engine::Component {
 public:
  MenuButtons buttons;
  // The touch manager exists from the screen's first frame on, so no press of that frame is lost.
  void Awake() override {
    MenuButtons::current = &buttons;
    UITouch::Create();
  }
  void Update() override { buttons.Update(); }
  void OnDestroy() override {
    buttons.Clear();
    if (MenuButtons::current == &buttons) MenuButtons::current = nullptr;
  }
};
