#pragma once
// The stage's object templates: the map of every mode and world ("Prefab/Map/Map" + mode letter + world
// number), their environments, and the block pieces chips are built from.

// Registers every template of this folder with the engine; call once at start-up (and after a full reset).
void RegisterStageTemplates();

#include <string>
#include <string_view>

namespace engine {
class Object;
}

// The environment template ("Prefab/Map/Env" + name) of the map of a mode and world; "" when there is none.
std::string MapEnvTemplate(int mode, int world);

// An object named `name` with one sprite renderer: the start of most templates.
engine::Object* SpriteObject(const std::string& name, std::string_view spriteName, int sortingOrder);
