#pragma once
// The stage's environment: the block templates chips are built from, the sky, background clouds, the
// block-fragment looks and the music. One per play, created by Map::Create from the map's prefabMapEnv.
#include <string>

#include "frame/GameBehaviour.h"
#include "platform/engine/World.h"

class MapEnv : public engine::Component {
 public:
  static MapEnv* This() { return this_.get(); }
  static void ResetStatics() { this_ = engine::Handle<MapEnv>(); }

  // Template paths; an empty one is not set.
  std::string prefabFloor, prefabFloorB;  // ground top piece; body piece (same chip above)
  std::string prefabBlock, prefabBlockB;  // brick top piece; body piece
  std::string prefabCube;                 // cube, also a shown hidden cube
  std::string prefabCubeMetal;            // metal cube, also a spent box
  std::string prefabExBox;                // item and weapon box
  std::string prefabEffectBlock0, prefabEffectBlock1, prefabEffectBlock2;  // block-fragment looks
  std::string prefabSky, prefabSkyLast;
  std::string prefabBGCloud1, prefabBGCloud2, prefabBGCloud3;
  int musicID = 0;

  void Awake() override { this_ = this; }
  // The sky and cloud layers; their templates are set after the component is added, so not in Awake.
  void Start() override;

 private:
  static inline engine::Handle<MapEnv> this_;
};

class Map;

// The flag that shows a player where the goal line is: a picture only, the finish rule does not look at it.
// It stands on the first ground from the bottom of its column (where a respawn would stand), or at the
// bottom of the map over a pit.
namespace GoalFlag {
inline constexpr const char* kTemplate = "Prefab/BG/GoalFlag";
engine::Object* Create(const Map& map, float x);
}

// The sky backdrop moves with the view: it is attached to the main camera at the template's local place.
namespace BGSky {
engine::Object* Create(const std::string& prefab);
}

// A background cloud layer that repeats every 768 units and so always stands around the camera.
class BGCloud : public GameBehaviour {
 public:
  engine::Vector3 baseP{};
  void Start() override;
  void GameUpdate() override;
};

// A sky in two halves that scrolls at a fifth of the camera's speed, attached to the main camera.
class BGSkyLoop : public GameBehaviour {
 public:
  engine::Transform* skyL = nullptr;
  engine::Transform* skyR = nullptr;
  float px = 0;
  void Start() override;
  void GameUpdate() override;
};
