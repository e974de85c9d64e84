#pragma once
// The stage's object templates: the map of every mode and world ("Prefab/Map/Map" + mode letter + world
// number), their environments, and the block pieces chips are built from.

// Registers every template of this folder with the engine; call once at start-up (and after a full reset).
void RegisterStageTemplates();
