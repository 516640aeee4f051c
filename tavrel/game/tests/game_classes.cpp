/*
 * Registers the creation functions of the game's classes for the tests that run real levels.
 */
#include "aircraft/plane_ai2.h"
#include "aircraft/plane_user.h"
#include "buildings/big_plane.h"
#include "buildings/building.h"
#include "game_fixture.h"
#include "units/bullet.h"
#include "units/laser_gun.h"
#include "units/meteor.h"
#include "units/plasma_gun.h"
#include "units/proton_gun.h"
#include "units/robot.h"
#include "units/rocket.h"
#include "units/rocket_launcher.h"
#include "units/user_cannon.h"
#include "world/cloud.h"

namespace game_test {

void RegisterClasses() {
  // Each fixture's SetUp may call this; the flag lets only the first call in the process register.
  static bool done = false;
  if (done) return;
  done = true;
  // Entries carry no class id, so their order matters; bullet and rocket functions each fill two
  // slots.
  static const create_function_t k_create[k_game_class_count] = {
      CreateBigPlane,  CreateBuilding, CreateBullet,         CreateBullet,    CreateCloud,     CreatePlaneAi2,
      CreatePlaneUser, CreateLaserGun, CreateMeteor,         CreatePlasmaGun, CreateProtonGun, CreateRobot,
      CreateRocket,    CreateRocket,   CreateRocketLauncher, CreateUserCannon};
  RegisterGameClasses(k_create);
}

}  // namespace game_test
