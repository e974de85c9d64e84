#include "stage/MapEnv.h"

#include "frame/Game.h"

void MapEnv::Start() {
  // The sky and cloud layers follow the camera; built once the camera rig exists.
  const std::string& sky = (Game::rest <= 1 && !prefabSkyLast.empty()) ? prefabSkyLast : prefabSky;
  if (!sky.empty() && engine::World::HasTemplate(sky)) engine::World::Instantiate(sky);
  for (const std::string* cloud : {&prefabBGCloud1, &prefabBGCloud2, &prefabBGCloud3})
    if (!cloud->empty()) engine::World::Instantiate(*cloud);
}
