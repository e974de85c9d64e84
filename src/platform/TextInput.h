#pragma once
// Typed text for a text field: committed text (typed keys, or what an input method finished composing), the
// text an input method is still composing, and backspaces. The platform (SDL's text-input events, or a
// headless script) writes it in the poll phase; the field that has focus takes it once per frame.
#include <functional>
#include <string>
#include <string_view>

#include "platform/engine/Math.h"

namespace TextInput {

// --- read by the game ---
// Starts taking text (an input method may open its window near `area`, window pixels, y down from the top) or stops.
void Start(engine::Rect area = {});
void Stop();
bool active();
// What arrived since the last take: committed UTF-8 text, and how many characters to erase before it.
struct Typed {
  std::string text;
  int backspaces = 0;
};
Typed Take();
// The text being composed by an input method (shown under the field, not yet part of it).
const std::string& composition();

// --- written by the platform ---
void AddText(std::string_view utf8);
void AddBackspace();
void SetComposition(std::string_view utf8);
// How the platform starts and stops its text input (SDL: SDL_StartTextInput). Null: nothing to start.
void SetStarter(std::function<void(bool on, engine::Rect area)> starter);
void Reset();

}  // namespace TextInput

namespace Utf8 {
// Removes the last n code points.
void PopBack(std::string& s, int n = 1);
// Keeps the first n code points.
std::string Prefix(std::string_view s, size_t n);
size_t Length(std::string_view s);
// Drops bytes that are not well-formed UTF-8 and control characters.
std::string Clean(std::string_view s);
}  // namespace Utf8
