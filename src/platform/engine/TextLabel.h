#pragma once
// A line (or lines, split at '\n') of UTF-8 text at its object's position, drawn above the world at window
// resolution so small Japanese text stays sharp.
#include <string>

#include "platform/engine/Math.h"
#include "platform/engine/Object.h"

namespace engine {

class TextLabel : public Component {
 public:
  enum class Align { Left, Center, Right };  // about the object's x; lines are centred vertically on y

  std::string text;
  // When set, the text is the localised text of this key in the current language (it follows a change
  // of language at once).
  std::string key;
  Color color = Color::White();
  float fontSize = 8;  // height of a line in world units
  Align align = Align::Center;
  int sortingOrder = 0;
  // Optional outline in a second colour (alpha 0: none).
  Color outlineColor = Color::Clear();
};

}  // namespace engine
