// The game: the classes of the game world, the makers of the two states, then the entry.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "aircraft/plane_ai2.h"
#include "aircraft/plane_user.h"
#include "audio/audio_output.h"
#include "buildings/big_plane.h"
#include "buildings/building.h"
#include "core/core_startup.h"
#include "core/ofs_file.h"
#include "game/state_game_impl.h"
#include "image/image.h"
#include "image/png.h"
#include "shell/entry.h"
#include "shell/game_systems.h"
#include "shell/state_menu.h"
#include "units/bullet.h"
#include "units/laser_gun.h"
#include "units/meteor.h"
#include "units/plasma_gun.h"
#include "units/proton_gun.h"
#include "units/robot.h"
#include "units/rocket.h"
#include "units/rocket_launcher.h"
#include "units/user_cannon.h"
#include "world/class_registry.h"
#include "world/cloud.h"
#include "z3k/renderer.h"
#include "z3k/z3k_startup.h"

namespace {

// The input script's "grab": the frame on the screen, as PNG; a line on standard output says so, at which a runner
// with a real window can take the screen too.
void GrabToPng(const char* _file) {
  renderer_c* renderer = g_game_systems ? g_game_systems->GetRenderer() : nullptr;
  if (!renderer) return;
  image_c image;
  // The renderer grabs its viewport, which the last scene drawn may have left on a part of the screen.
  renderer->SetViewportFraction(0.0f, 0.0f, 1.0f, 1.0f, 1.0f);
  renderer->GrabScreen(image);
  {
    ofs_file_c out(_file);
    WritePng(image, out);
  }
  std::printf("grab %s\n", _file);
  std::fflush(stdout);
}

}  // namespace

int main(int _argc, char** _argv) {
  CoreStartup();
  Z3kStartup();
  // In the table's order; the classes still missing come with the game's later libraries.
  static const create_function_t k_create[k_game_class_count] = {
      CreateBigPlane,  CreateBuilding, CreateBullet,         CreateBullet,    CreateCloud,     CreatePlaneAi2,
      CreatePlaneUser, CreateLaserGun, CreateMeteor,         CreatePlasmaGun, CreateProtonGun, CreateRobot,
      CreateRocket,    CreateRocket,   CreateRocketLauncher, CreateUserCannon};
  RegisterGameClasses(k_create);
  win32_window_seam::SetGrabHook(GrabToPng);
  // A capture of everything the game plays, for runs without a sound device; set before the sound system starts.
  if (const char* wav = std::getenv("TAVREL_AUDIO_WAV"); wav && *wav) SetAudioSink(audio_sink_wav, wav);
  SetStateMakers([](uint32_t _id) -> state_game_c* { return new state_game_impl_c(_id); },
                 [](uint32_t _id) -> app_state_c* { return new state_menu_c(_id); });

  std::string line;
  for (int i = 1; i < _argc; ++i) {
    if (i > 1) line += ' ';
    line += _argv[i];
  }
  return WinMain(GetModuleHandleA(nullptr), nullptr, &line[0], SW_SHOWNORMAL);
}
