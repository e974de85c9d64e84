/*
 * Creates the sky and cloud layers and the goal flag, then keeps the backdrops around the camera.
 * MapEnv::Start instantiates the templates by path, and each layer then works alone: attached
 * skies follow their parent camera, while BGCloud and BGSkyLoop recompute their places from
 * CameraUtil::mainP on every GameUpdate.
 */
#include "stage/MapEnv.h"

#include <cmath>

#include "frame/CameraUtil.h"
#include "frame/Game.h"
#include "platform/engine/Camera.h"
#include "stage/Map.h"

void MapEnv::Start() {
  const std::string& sky = (Game::rest <= 1 && !prefabSkyLast.empty()) ? prefabSkyLast : prefabSky;
  if (!sky.empty()) BGSky::Create(sky);
  for (const std::string* cloud : {&prefabBGCloud1, &prefabBGCloud2, &prefabBGCloud3})
    if (!cloud->empty()) engine::World::Instantiate(*cloud);
}

engine::Object* GoalFlag::Create(const Map& map, float x) {
  const int ix = Map::GetIXbyPX(x);
  // Holds over a pit: the pole's centre is then at -8 + 24 = 16. With rows 0 and 1 solid and row 2
  // open, the top is 1 * 16 + 8 = 24 and the centre 48.
  float groundTop = -Map::blockSize05;
  for (int iy = 0; iy < map.high(); ++iy)
    if (Map::IsBlock(map.GetChip(ix, iy)) && !Map::IsBlock(map.GetChip(ix, iy + 1))) {
      groundTop = float(iy) * Map::blockSize + Map::blockSize05;
      break;
    }
  engine::Object* flag = engine::World::Instantiate(kTemplate);
  if (!flag) return nullptr;
  // The pole's picture is 48 units tall with its pivot in the middle.
  flag->transform.SetPosition({x, groundTop + 24.0f, 1});
  return flag;
}

engine::Object* BGSky::Create(const std::string& prefab) {
  engine::Object* sky = engine::World::Instantiate(prefab);
  if (!sky) return nullptr;
  engine::Vector3 local = sky->transform.localPosition();
  if (engine::Camera* camera = engine::Camera::main()) {
    sky->transform.SetParent(camera->transform(), false);
    sky->transform.SetLocalPosition(local);
  }
  return sky;
}

void BGCloud::Start() { baseP = transform()->position(); }

void BGCloud::GameUpdate() {
  float a = CameraUtil::mainP.x - 384.0f;
  // With baseP.x 272 and the camera at 1000, a is 616, fmod gives -344, d becomes 424 and the
  // cloud stands at 1040, one period from its base.
  float d = std::fmod(baseP.x - a, 768.0f);
  if (d < 0) d += 768.0f;
  engine::Vector3 p = transform()->position();
  transform()->SetPosition({a + d, p.y, p.z});
}

void BGSkyLoop::Start() {
  if (engine::Camera* camera = engine::Camera::main()) {
    const engine::Vector3 local = transform()->localPosition();
    transform()->SetParent(camera->transform(), false);
    transform()->SetLocalPosition(local);
  }
}

void BGSkyLoop::GameUpdate() {
  px = (CameraUtil::mainP.x + 65536.0f) * -0.2f;
  // The remainder keeps the sign of the dividend.
  auto place = [](engine::Transform* t, float x) {
    if (!t) return;
    const engine::Vector3 p = t->localPosition();
    t->SetLocalPosition({std::fmod(x, 512.0f) + 256.0f, p.y, p.z});
  };
  place(skyL, px - 128);
  place(skyR, px + 128);
}
