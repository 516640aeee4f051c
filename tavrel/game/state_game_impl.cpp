/*
 * Runs the life of a game level. Enter makes this the world level, creates the physics simulator,
 * and has Init read the parameters, build scenes, cameras and services, and start the mission
 * script; the in-game menus come last. Leave undoes it in a fixed order: services and objects,
 * scenes, menus, then physics. Enter calls Leave when a step throws, so the teardown must cope
 * with members that are still null. The object manager is the exception: it is made in the
 * constructor and lasts until the destructor.
 */
#include "game/state_game_impl.h"
#include "game/scene_fog.h"

#include <algorithm>
#include <cstdlib>
#include <stdexcept>
#include <unordered_set>
#include <vector>

#include "audio/sound_system.h"
#include "hud/cut_scene.h"
#include "hud/game_camera_controller.h"
#include "hud/grass.h"
#include "hud/hud.h"
#include "input/controllers.h"
#include "menu/local_strings.h"
#include "menu/menu_manager.h"
#include "shell/application.h"
#include "shell/game_systems.h"
#include "shell/profiler.h"
#include "world/collision_context.h"
#include "world/collision_system.h"
#include "world/effect_spawner.h"
#include "world/event_scheduler.h"
#include "world/game_object.h"
#include "world/gom.h"
#include "world/octree.h"
#include "world/param_registry.h"
#include "world/resource_registry.h"
#include "z3k/camera.h"
#include "z3k/font.h"
#include "z3k/scene.h"

namespace {

constexpr float k_camera_zoom = 3.2f;

// The physics kit's allocator: every block it holds is listed in the current level, so that Leave can free what
// the kit left behind.
class physics_allocator_c final : public neAllocatorAbstract {
 public:
  // A size of 0 is raised to 1, because malloc(0) may return null and that would be taken for lack
  // of memory.
  void* Alloc(size_t _size, int32_t) override {
    void* block = std::malloc(_size ? _size : 1);
    if (!block) throw std::bad_alloc();
    if (g_current_level) {
      try {
        g_current_level->physics_blocks.insert(block);
      } catch (...) {
        // The insertion can itself run out of memory; the block is then freed here, since the
        // caller gets no pointer to it.
        std::free(block);
        throw;
      }
    }
    return block;
  }
  // A set, not a list: the kit frees the blocks of its contact pairs in any order, thousands a frame.
  void Free(void* _block) override {
    if (!_block) return;
    // Taken off the list before it is freed, so that DestroyPhysics does not free it a second
    // time.
    if (g_current_level) g_current_level->physics_blocks.erase(_block);
    std::free(_block);
  }
};

physics_allocator_c cPhysicsAllocated;

// Null when there are no systems; the level is then built without a renderer.
renderer_c* Renderer(game_systems_c* _systems) { return _systems ? _systems->GetRenderer() : nullptr; }

// The main and debug scenes' shared set-up.
void SetUpLevelScene(scene_c& _scene) {
  SetSceneFog(_scene, vector3_c(0.0f, 0.0f, 0.0f), 3000.0f, 5000.0f);
  // The fog values are stored but fog itself is off. Turning the flag on later gives black fog
  // from 3000 to 5000 unless they are changed first.
  _scene.ClearFlags(k_scene_fog);
  _scene.SetAmbientColor(vector3_c(1.0f, 1.0f, 1.0f));
  _scene.SetAmbientIntensity(0.25f);
  _scene.SetFlags(64);
}

// The caller owns the controller but has to call DestroyCamera before deleting it, as Teardown
// does.
game_camera_controller_c* MakeController(int32_t _mode, float _zoom, scene_c* _scene) {
  auto* controller = new game_camera_controller_c;
  controller->mode = _mode;
  controller->zoom = _zoom;
  controller->script_pose.position = vector3_c(1.0f, 1.0f, 1.0f);
  controller->script_pose.value = 5.0f;
  controller->CreateCamera(_scene);
  return controller;
}

// The pointer returned is for use, not for deletion: Teardown sets such camera members to null and
// deletes the scene.
camera_c* MakeCamera(const char* _name, aggregate_c* _scene) {
  auto* camera = new camera_c(_name);
  camera->SetZoom(k_camera_zoom);
  _scene->AddCamera(camera);
  return camera;
}

// Takes the pointer by reference and leaves it null, so a second Drop does nothing. Teardown can
// therefore run on a level that was half built or already left.
template <class T>
void Drop(T*& _pointer) {
  delete _pointer;
  _pointer = nullptr;
}

}  // namespace

state_game_impl_c::state_game_impl_c(uint32_t _id) : state_game_c(_id) {
  object_manager = new gom_c();
  default_zoom = k_camera_zoom;
}

state_game_impl_c::~state_game_impl_c() {
  Unregister();
  // A level still standing (an Enter that threw, a state never left) goes first.
  if (frames_since_enter >= 0 || physics_simulator || main_scene) Leave();
  if (GetWorldLevel() == this) SetWorldLevel(nullptr);
  Drop(object_manager);
  action_names.clear();
  level_flares.clear();
  mission_host_.DestroyMissionScript();
  debug_items.clear();
  // Leave has normally emptied this set; the loop frees blocks listed outside a level that was
  // entered.
  for (void* block : physics_blocks) std::free(block);
  physics_blocks.clear();
}

neSimulatorSizeInfo state_game_impl_c::PhysicsSizes() {
  neSimulatorSizeInfo sizes;
  sizes.rigidBodiesCount = 2000;
  sizes.animatedBodiesCount = 2000;
  sizes.rigidParticleCount = 0;
  sizes.controllersCount = 50;
  // The number of different pairs among 2000 bodies: 2000 * 1999 / 2 = 1999000. It has to grow
  // with the body count, roughly with its square.
  sizes.overlappedPairsCount = 1999000;
  sizes.geometriesCount = 4000;
  sizes.constraintsCount = 40000;
  sizes.constraintSetsCount = 100;
  sizes.constraintBufferSize = 2000;
  sizes.sensorsCount = 100;
  sizes.terrainNodesStartCount = 200;
  sizes.terrainNodesGrowByCount = -1;
  return sizes;
}

void state_game_impl_c::Enter(const char* _mission_file) {
  SetWorldLevel(this);
  try {
    shadow_intensity = 0.5f;
    app_state_c::Enter(_mission_file);
    if (application) application->profiles.score_table.clear();

    // Created before Init, whose mission script can already add objects that need bodies.
    physics_simulator =
        neSimulator::CreateSimulator(PhysicsSizes(), &cPhysicsAllocated, neV3{0.0f, -9.81f, 0.0f, 0.0f});
    physics_simulator->SetMaterial(0, 1.0f, 0.1f);

    physics_accumulator = -1.0f;
    // -1 stands for an action that does not exist; FindActions replaces it where it finds the
    // name.
    up_action = left_action = pause_action = -1;
    pause_key_held = false;
    FindActions();

    Init(_mission_file);
    LoadIngameMenus();

    // Cleared at the end, so that input from before or during the load does not act on the first
    // frame.
    escape_pressed = false;
    if (application) application->input.mouse_event = false;
  } catch (...) {
    // Clears away whatever was built up to the error, then passes the same exception on.
    Leave();
    throw;
  }
}

// Keeps positions in the action list, so they go stale if that list is reordered. If a name occurs
// twice, the last one counts.
void state_game_impl_c::FindActions() {
  if (!systems || !systems->GetControllers()) return;
  const std::vector<input_action_t>& actions = systems->GetControllers()->Actions();
  for (size_t i = 0; i < actions.size(); ++i) {
    if (actions[i].name == "up") up_action = int32_t(i);
    if (actions[i].name == "left") left_action = int32_t(i);
    if (actions[i].name == "pause") pause_action = int32_t(i);
  }
}

void state_game_impl_c::LoadIngameMenus() {
  static const local_strings_c k_no_texts;
  const local_strings_c& texts = application ? application->GetLocalStrings() : k_no_texts;
  ingame_menus = new menu_manager_c(Renderer(systems), systems ? systems->GetSoundSystem() : nullptr);
  // Steps that do not advance end the load too, so that a set that cannot finish cannot hang the level.
  constexpr int k_stalled_steps = 64;
  // Starts below 0 so that a first step of 0 counts as an advance. Steps of 0, 0.5, 0.5 give
  // stalled counts of 0, 0, 1; a rise above the highest value so far sets the count back to 0, and
  // 64 stalled steps in a row end the load.
  float progress = -1.0f;
  for (int stalled = 0; stalled < k_stalled_steps;) {
    const float step = ingame_menus->Load("data\\menu\\all_ingame_menus.txt", 1, texts);
    if (step >= 1.0f) break;
    stalled = step > progress ? 0 : stalled + 1;
    progress = std::max(progress, step);
  }
}

void state_game_impl_c::Init(const char* _mission_file) {
  renderer_c* renderer = Renderer(systems);
  level_time = 0.0f;

  GetParamRegistry().Clear();
  GetParamRegistry().Load("data\\common\\weapon_params.txt");

  level_setup_params_t setup;
  // Read before the services below are made, because the effect spawner and the sound system take
  // their values from setup, which is gone when Init returns.
  ReadLevelParams("data\\common\\common_params.txt", params, setup);

  sky_scene = new scene_c(string_c(), renderer);
  sky_scene->ClearFlags(4);
  sky_camera = MakeCamera("", sky_scene);
  secondary_sky_camera = MakeCamera("", sky_scene);

  main_scene = new scene_c("game_main_scene", renderer);
  main_scene->SetClipPlanes(near_clip, far_clip);
  SetUpLevelScene(*main_scene);
  debug_scene = new scene_c("debug_scene", renderer);
  SetUpLevelScene(*debug_scene);

  camera_controller = MakeController(game_camera_controller_c::k_follow, k_camera_zoom, main_scene);
  free_camera = MakeCamera("free_camera", main_scene);
  debug_camera = MakeCamera("debug_camera", debug_scene);
  secondary_camera_controller = MakeController(game_camera_controller_c::k_chase, 1.2f, main_scene);

  hud = new hud_c;
  effect_spawner = new effect_spawner_c;
  effect_spawner->SetMaxSounds(uint32_t(setup.max_simultaneous_sounds));
  scheduler = new event_scheduler_c;
  scheduler->SetMaxEventsPerRun(3);
  debug_font = new font_c(font_def_c("Arial", 7.0f), renderer);

  if (sound_system_c* sound = systems ? systems->GetSoundSystem() : nullptr) {
    sound->SetRolloffFactor(setup.rolloff_factor);
    sound->SetDopplerFactor(setup.doppler_factor);
  }
  camera_doppler_factor = setup.camera_doppler_factor;

  camera_steering_on = false;
  camera_steering_factors[0] = 7.0f;
  camera_steering_factors[1] = 12.0f;
  camera_steering_factors[2] = 6.0f;

  mission_file_ = _mission_file ? _mission_file : "";
  // Started once the scenes, cameras, spawner and scheduler exist, so that the script can use
  // them. A null or empty name starts no script.
  if (_mission_file && *_mission_file) mission_host_.CreateMissionScript(_mission_file);

  object_manager->ResetGenerator();
  object_manager->SetGeneratorCamera(GetCamera());
  object_manager->SetGeneratorRange(2000.0f);

  // Comes after the mission script, which is what puts objects into the level.
  FindPlayer();
  // A lock requested while there was no player yet is passed on here; an aircraft that is already
  // locked is left as it is.
  if (steering_disabled && player_aircraft && !player_aircraft->IsSteeringDisabled())
    player_aircraft->DisableSteering(uint32_t(steering_disabled));

  difficulty_force = params.global_force_easy;
  aimed_fire = true;
}

// No player is allowed and leaves both pointers as they were. More than one throws, which makes
// Enter undo the level.
void state_game_impl_c::FindPlayer() {
  std::vector<int32_t> ids;
  object_manager->GetObjectIdsOfClass(MakeClassId("usrp"), ids);
  if (ids.size() > 1) throw std::runtime_error("More then one player ships!");
  if (ids.size() == 1) {
    player_aircraft = dynamic_cast<game_object_c*>(object_manager->GetGameObject(ids[0]));
    player_object = player_aircraft;
  }
}

void state_game_impl_c::GameArea(const vector3_c& _min, const vector3_c& _max) {
  // An existing octree is the sign that the area has been set before.
  if (object_manager->GetOctree()) throw std::runtime_error("state_game_c::GameArea() called 2nd time");
  const vector3_c margin(100.0f, 100.0f, 100.0f);
  // The user area is 100 smaller on each side: an area from -5000 to 5000 gives -4900 to 4900. The
  // centre is taken from the full area.
  user_game_area_min = _min + margin;
  user_game_area_max = _max - margin;
  user_game_area_centre = (_min + _max) * 0.5f;
  object_manager->CreateOctree(_min, _max, 6);
  Drop(collision_system);
  // Built on the new octree, so it has to follow CreateOctree.
  collision_system = new collision_system_c(object_manager->GetOctree());
  collision_context_c* context = collision_system->GetContext();
  context->SetPairMode(MakeClassId("aipl"), MakeClassId("aipl"), 0);
  context->SetClassMode(MakeClassId("robo"), 0);
  context->SetPairMode(MakeClassId("robo"), MakeClassId("usrp"), 3);
  context->SetClassMode(MakeClassId("buil"), 0);
  context->SetPairMode(MakeClassId("buil"), MakeClassId("usrp"), 3);
}

// Gives the box of the octree's root, without the margin of 100 that the user area has.
bounding_box_c state_game_impl_c::GetGameArea() {
  octree_c* octree = object_manager->GetOctree();
  if (!octree) throw std::runtime_error("state_game_c::GetGameArea() called but game area was NOT defined yet!");
  return octree->GetNodeBox(octree->GetRoot());
}

void state_game_impl_c::Leave() {
  Drop(grass);
  Teardown();
  object_manager->RemoveAllGameObjects();
  if (ingame_menus) {
    ingame_menus->Unload();
    Drop(ingame_menus);
  }
  menus_open = false;
  action_names.clear();
  // The objects are gone by now, so none of them is left holding a body of the simulator being
  // destroyed.
  DestroyPhysics();
  // The counter is set to -1 below, so a second Leave does not call the base class again.
  if (frames_since_enter >= 0) app_state_c::Leave();
  frames_since_enter = -1;
  if (GetWorldLevel() == this) SetWorldLevel(nullptr);
}

void state_game_impl_c::DestroyPhysics() {
  // The kit returns its own blocks first, through Free, which takes them off the list. What the
  // loop then finds is what the kit left behind.
  neSimulator::DestroySimulator(physics_simulator);
  physics_simulator = nullptr;
  for (void* block : physics_blocks) std::free(block);
  // Swapping with an empty set also gives back the table's memory, which clear() may keep.
  std::unordered_set<void*>().swap(physics_blocks);
}

void state_game_impl_c::Teardown() {
  if (profiler) profiler->Reset();
  dynamic_fog_on = false;
  // These point to objects that are removed further down, so they are cleared before anything can
  // follow them.
  player_aircraft = player_object = camera_target = secondary_target = nullptr;
  secondary_view_end = 0.0f;

  // The cut scene gives its objects back before they go.
  Drop(cut_scene);
  Drop(effect_spawner);
  object_manager->RemoveAllGameObjects();
  // The scheduler and the collision system outlast the objects, which may still use them while
  // being removed.
  Drop(scheduler);
  Drop(collision_system);
  if (secondary_camera_controller) secondary_camera_controller->DestroyCamera();
  Drop(secondary_camera_controller);
  if (camera_controller) camera_controller->DestroyCamera();
  Drop(camera_controller);
  Drop(hud);

  // Takes the last object out and deletes it until the scene is empty, so the debug objects are
  // gone before the scene itself is.
  if (debug_scene)
    while (debug_scene->GetObjectCount()) delete debug_scene->RemoveObject(debug_scene->GetObjects().back());

  planet_root = planet = nullptr;
  stars_object = nullptr;
  level_flares.clear();
  level_flares.shrink_to_fit();

  RestoreLevelParams(params);
  difficulty_force = 0.5f;

  // The sky cameras were added to this scene, so the pointers are cleared and not deleted.
  sky_camera = secondary_sky_camera = nullptr;
  Drop(sky_scene);

  Drop(debug_font);
  level_start_time = level_time = frame_time = 0.0f;
  paused = false;
  lost_time = 0.0f;
  paused_before_focus_loss = false;

  GetParamRegistry().Clear();

  steering_disabled = 0;
  mission_host_.DestroyMissionScript();

  // With systems the two scenes go back to the resource pool as copies; without them there is no
  // pool and they are deleted here. This has to happen before DeleteScenes releases the pool's
  // resources.
  resource_registry_tmpl_c* pool = systems ? &systems->GetResources() : nullptr;
  if (pool) {
    pool->ReturnCopy(curtains_scene);
    pool->ReturnCopy(hallucination_scene);
  } else {
    delete curtains_scene;
    delete hallucination_scene;
  }
  curtains_scene = hallucination_scene = nullptr;
  curtains_on = false;
  hallucination_end = 0.0f;
  fade_start = fade_duration = 0.0f;
  fade_on = false;

  DeleteScenes();
}

// The two cameras are cleared just before the scenes they were added to are deleted.
void state_game_impl_c::DeleteScenes() {
  if (systems) systems->GetResources().ReleaseAll();
  debug_camera = nullptr;
  Drop(debug_scene);
  free_camera = nullptr;
  Drop(main_scene);
}

