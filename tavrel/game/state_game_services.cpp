// The operations missions and game objects call on the running level.
#include <strings.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "core/ifs_file.h"
#include "core/random.h"
#include "game/scene_fog.h"
#include "game/state_game_impl.h"
#include "game/terrain_physics_mesh.h"
#include "hud/cut_scene.h"
#include "hud/game_camera_controller.h"
#include "hud/hud.h"
#include "image/image.h"
#include "level/parameter_scene.h"
#include "level/terrain_object.h"
#include "shell/application.h"
#include "shell/game_systems.h"
#include "units/user_cannon.h"
#include "world/game_object.h"
#include "world/gom.h"
#include "world/resource_registry.h"
#include "z3k/aggregate.h"
#include "z3k/camera.h"
#include "z3k/flare.h"
#include "z3k/light.h"
#include "z3k/scene.h"
#include "z3k/scene_file.h"

namespace {

// Null without the systems object, so the loaders in this file may be handed a null renderer.
renderer_c* Renderer(game_systems_c* _systems) { return _systems ? _systems->GetRenderer() : nullptr; }

float AppTime(application_c* _application) { return _application ? _application->GetApplicationTime() : 0.0f; }

// A placed-object scene by its name: at least "a.sce", letter case ignored.
bool IsPlacedObjectScene(const char* _file) {
  const size_t length = std::strlen(_file);
  return length >= 5 && strcasecmp(_file + length - 4, ".sce") == 0;
}

}  // namespace

// Losing focus pauses the level, and regaining it resumes only a pause that the loss itself
// caused. A level the player had already paused stays paused.
void state_game_impl_c::Pause(bool _lost_focus) {
  if (_lost_focus) {
    if (paused) {
      paused_before_focus_loss = true;
      return;
    }
    paused_before_focus_loss = false;
    SetPaused(true);
    return;
  }
  if (paused && !paused_before_focus_loss) SetPaused(false);
  paused_before_focus_loss = false;
}

// The single switch for pausing. A call that asks for the present state returns at once, so
// speech, music and objects are not told twice. The object manager must exist by then, as it is
// used without a check.
void state_game_impl_c::SetPaused(bool _paused) {
  if (_paused == paused) return;
  if (_paused) {
    if (hud) hud->PauseSpeech(true);
  } else {
    // Takes up the application time that the level clock did not count. With the application at
    // 100, a level start at 40 and a level time of 50, lost_time becomes 10, and 100 - 40 - 10
    // gives 50 again, so the level goes on where it stopped.
    lost_time = AppTime(application) - level_start_time - level_time;
    if (hud) hud->PauseSpeech(false);
  }
  // The music follows the pause whether or not the level has a HUD.
  if (application) application->SetMusicMuted(_paused);
  paused = _paused;
  object_manager->PauseObjects(_paused);
}

void state_game_impl_c::SetUserGameArea(const vector3_c& _min, const vector3_c& _max) {
  user_game_area_min = _min;
  user_game_area_max = _max;
  user_game_area_centre = (_min + _max) * 0.5f;
}

// Negative arguments mean "no value given": the zoom falls back to default_zoom, while the clip
// distances keep what they were. Both sky cameras get the same zoom as the main one so that the
// sky matches the view.
void state_game_impl_c::SetCameraParams(float _zoom, float _near, float _far) {
  if (_zoom < 0.0f) _zoom = default_zoom;
  if (_near >= 0.0f) near_clip = _near;
  if (_far >= 0.0f) far_clip = _far;
  if (camera_controller) camera_controller->zoom = _zoom;
  if (main_scene) main_scene->SetClipPlanes(near_clip, far_clip);
  if (sky_camera) sky_camera->SetZoom(_zoom);
  if (secondary_sky_camera) secondary_sky_camera->SetZoom(_zoom);
}

// The colour and range are stored even when the fog is switched off; the flag alone decides
// whether the scene has fog.
void state_game_impl_c::CorrectFog(bool _on, const vector3_c& _colour, float _start, float _end) {
  if (!main_scene) return;
  SetSceneFog(*main_scene, _colour, _start, _end);
  main_scene->SetFlag(k_scene_fog, _on);
}

// Only stores the two heights with their colours and ranges; SetDynamicFog switches their use on
// or off separately.
void state_game_impl_c::SetFog(float _low, float _high, const vector3_c& _low_colour, const vector3_c& _high_colour,
                               const vector2_c& _low_range, const vector2_c& _high_range) {
  dynamic_fog_low_height = _low;
  dynamic_fog_high_height = _high;
  dynamic_fog_low_colour = _low_colour;
  dynamic_fog_high_colour = _high_colour;
  dynamic_fog_low_range = _low_range;
  dynamic_fog_high_range = _high_range;
}

void state_game_impl_c::SetDynamicFog(bool _on) { dynamic_fog_on = _on; }

void state_game_impl_c::SetStarsEffect(const char* _file, float _distance) {
  if (stars_object) {
    // The object leaves the scene before it is deleted, so the scene never holds a dangling
    // pointer.
    RemoveFromMainScene(stars_object);
    delete stars_object;
    stars_object = nullptr;
  }
  stars_distance = _distance;
  if (!systems) return;
  stars_object = systems->GetResources().GetNullObject(_file, Renderer(systems));
  if (stars_object) {
    // Deleted here, not given back.
    systems->GetResources().Forget(stars_object);
    AddToMainScene(stars_object);
  }
}

// Moves the main camera to another object: the old target is told it lost the camera, the
// controller is cleared of the old motion, and the new target is told last, when the camera is
// already set up for it.
void state_game_impl_c::SetCameraTarget(game_object_c* _target) {
  if (_target == camera_target) return;
  if (camera_target) camera_target->OnCameraDetached();
  // A user cannon is never kept as the target; choosing one leaves the camera with no target, and
  // the script position stays at (1, 1, 1).
  camera_target = dynamic_cast<user_cannon_c*>(_target) ? nullptr : _target;
  if (camera_controller) {
    camera_controller->snap = true;
    camera_controller->StopRotation();
    camera_controller->StopMovement();
    camera_controller->target_pose = camera_pose_t();
    camera_controller->script_pose.position = vector3_c(1.0f, 1.0f, 1.0f);
    if (camera_target) {
      camera_controller->script_pose.position = camera_target->GetCameraOffset();
      const vector3_c steering = camera_target->GetCameraFreeParams();
      // One non-zero factor is enough to allow steering; three zeros turn it off.
      camera_steering_on = steering.x != 0.0f || steering.y != 0.0f || steering.z != 0.0f;
      camera_steering_factors[0] = steering.x;
      camera_steering_factors[1] = steering.y;
      camera_steering_factors[2] = steering.z;
    }
  }
  if (camera_target) camera_target->OnCameraAttached();
}

void state_game_impl_c::ResetCamera() { SetCameraTarget(camera_target); }

void state_game_impl_c::DetachCameraTarget() {
  if (camera_target) camera_target->OnCameraDetached();
}

// An unforced call does not displace an object already being shown. An accepted call restarts the
// two-second view: at level time 30 it ends at 32.
void state_game_impl_c::SetSecondaryCameraTarget(game_object_c* _target, bool _force) {
  if (!_force && secondary_target) return;
  secondary_target = _target;
  if (secondary_camera_controller) secondary_camera_controller->snap = true;
  secondary_view_end = level_time + 2.0f;
}

void state_game_impl_c::ShowCutSceneCurtains(bool _show) {
  if (_show == curtains_on) return;
  if (_show) {
    // The scene is loaded on first use and kept for later cut scenes. A failed load still leaves
    // the curtains marked as on, so the matching call with false restores the viewports.
    if (!curtains_scene && systems) {
      curtains_scene =
          systems->GetResources().GetScene("data\\fx\\cutscenki\\cutscenki_kurtyny_lws.vob", Renderer(systems));
      if (curtains_scene) curtains_scene->ClearFlags(4);
    }
    curtains_on = true;
    return;
  }
  curtains_on = false;
  if (main_scene) main_scene->SetViewport(0.0f, 0.0f, 1.0f, 1.0f);
  if (sky_scene) sky_scene->SetViewport(0.0f, 0.0f, 1.0f, 1.0f);
}

void state_game_impl_c::StartHalu() {
  if (!hallucination_scene) {
    if (!systems) return;
    hallucination_scene = systems->GetResources().GetScene("data\\fx\\halu\\halu_lws.vob", Renderer(systems));
    if (!hallucination_scene) return;
    hallucination_scene->ClearFlags(4);
  } else {
    hallucination_scene->SetTimeOffset(level_time);
  }
  // The effect lasts as long as its scene: one running from 0 to 5, started at level time 12, ends
  // at 17.
  hallucination_end = hallucination_scene->GetTimeEnd() - hallucination_scene->GetTimeStart() + level_time;
}

// Only the end time is cleared; the scene stays loaded for StartHalu to use again.
void state_game_impl_c::StopHalu() { hallucination_end = 0.0f; }

void state_game_impl_c::FadeScreen(float _duration) {
  fade_start = 0.0f;
  fade_duration = _duration;
  fade_on = true;
  if (hud) hud->PauseSpeech(true);
}

void state_game_impl_c::PlayCutScene(const char* _name) {
  // One cut scene at a time: a request made while another exists is dropped, not queued.
  if (cut_scene) return;
  cut_scene = new cut_scene_c(_name);
}

void state_game_impl_c::LoadHud(const char* _file) {
  if (!hud) return;
  hud->LoadDefinition(_file);
  hud->SelectSight(0);
}

// Takes the ambient light, lights, fog and sky objects out of a scene file and moves them into the
// running level. If the file does not load, or there is no main scene, the level keeps its present
// surroundings.
void state_game_impl_c::SetAmbientScene(const char* _file) {
  std::unique_ptr<scene_c> loaded;
  {
    ifs_file_c file(_file);
    loaded.reset(scene_c::Load(file, Renderer(systems)));
  }
  if (!loaded || !main_scene) return;
  main_scene->SetAmbientColor(loaded->GetAmbientColor());
  main_scene->SetAmbientIntensity(loaded->GetAmbientIntensity());
  while (main_scene->GetLightCount()) delete main_scene->RemoveLight(main_scene->GetLights().back());
  const float shadow = shadow_intensity < 0.0f ? 0.0f : shadow_intensity;
  // Each light is removed from the loaded scene before the main scene gets it, so it has one owner
  // when the loaded scene is destroyed at the end. Taking the front each time keeps the file's
  // order.
  while (loaded->GetLightCount()) {
    light_c* light = loaded->RemoveLight(loaded->GetLights().front());
    light->SetShadowIntensity(shadow);
    main_scene->AddLight(light);
  }
  const fog_t& fog = loaded->GetFog();
  SetSceneFog(*main_scene, vector3_c(fog.red, fog.green, fog.blue), fog.near_distance, fog.far_distance);
  main_scene->SetFlag(k_scene_fog, loaded->GetFlags(k_scene_fog) != 0);
  // The sky holds nothing but the ambient scene's objects: a new ambient scene replaces the last one's.
  if (sky_scene)
    while (sky_scene->GetObjectCount()) delete sky_scene->RemoveObject(sky_scene->GetObjects().back());
  while (loaded->GetObjectCount()) {
    null_object_c* object = loaded->RemoveObject(loaded->GetObjects().front());
    // Without a sky scene there is nobody to own the objects, so they are deleted here.
    if (sky_scene)
      sky_scene->AddObject(object);
    else
      delete object;
  }
}

// The flare starts dark, with intensity 0, and is listed in level_flares so that it can be found
// again later.
void state_game_impl_c::CreateMergedVisual(flare_c* _flare) {
  if (!_flare) return;
  AddToMainScene(_flare);
  level_flares.push_back(_flare);
  _flare->ClearFlags(4);
  _flare->SetFlags(0x10000);
  _flare->SetIntensity(0.0f);
}

// Replaces the planet. A null or empty name only removes the present one.
void state_game_impl_c::LoadPlanet(const char* _file, bool) {
  if (planet_root) {
    RemoveFromMainScene(planet_root);
    delete planet_root;
  }
  planet_root = planet = nullptr;
  if (!_file || !*_file) return;

  null_object_c* loaded = nullptr;
  if (IsPlacedObjectScene(_file)) {
    parameter_scene_c scene;
    scene.Load(_file, Renderer(systems));
    for (auto it = scene.objects.begin(); it != scene.objects.end(); ++it) {
      parameter_object_c* placed = *it;
      // The first object of type 9 that has an entity is taken; the others are left to the
      // parameter scene.
      if (!placed->entity || placed->GetTypeId() != 9) continue;
      // The physics mesh must be built before the placed object is deleted, because it reads that
      // object's height map and size.
      BuildTerrainPhysicsMesh(static_cast<terrain_object_c*>(placed));
      loaded = placed->entity;
      // Clearing the pointer detaches the entity, so deleting the placed object does not take the
      // planet with it.
      placed->entity = nullptr;
      delete placed;
      // Erasing invalidates the iterator, so the loop has to end here.
      scene.objects.erase(it);
      break;
    }
  } else {
    ifs_file_c file(_file);
    loaded = LoadObject(file, Renderer(systems));
  }

  planet_root = planet = loaded;
  // The root is wrapped in an aggregate unless it is one already. A failed load gives null, which
  // fails the cast too, so an empty aggregate stands in and the calls below always have an object.
  if (!dynamic_cast<aggregate_c*>(planet_root)) {
    auto* root = new aggregate_c(string_c(), Renderer(systems));
    if (planet) root->AddObject(planet);
    planet_root = root;
  }
  AddToMainScene(planet_root);
  planet_root->Animate(level_time);
  planet_root->SetFlags(0x100);
}

void state_game_impl_c::BuildTerrainPhysicsMesh(terrain_object_c* _terrain) {
  if (!_terrain || !physics_simulator) return;
  image_c image;
  image.Load(_terrain->height_map.GetData());
  terrain_physics_mesh_t mesh;
  // An image that cannot be turned into a mesh leaves the simulator with the terrain it had.
  if (!MakeTerrainPhysicsMesh(image, _terrain->size, mesh)) return;
  const neTriangleMesh handed = mesh.View();
  physics_simulator->SetTerrainMesh(&handed);
}

void state_game_impl_c::DisableSteering(int _disabled) {
  if (player_aircraft) player_aircraft->DisableSteering(uint32_t(_disabled));
  steering_disabled = _disabled;
  // One list is passed to all four lookups and walked once afterwards, which relies on each lookup
  // adding to it.
  std::vector<game_object_c*> objects;
  for (const char* name : {"aipl", "buil", "robo", "bigp"})
    object_manager->GetGameObjectsOfClass(MakeClassId(name), objects);
  for (game_object_c* object : objects) object->DisableSteering(uint32_t(_disabled));
  if (player_aircraft && player_aircraft == camera_target) ResetCamera();
}

float state_game_impl_c::GetShotDispersion(float _distance) {
  const float spread = params.failing_distance - params.unfailing_distance;
  float f;
  if (spread > 0.0f)
    f = std::clamp((_distance - params.unfailing_distance) / spread, 0.0f, 1.0f);
  else
    // Equal distances: exact below them, the full spread from them on.
    f = _distance < params.unfailing_distance ? 0.0f : 1.0f;
  // With distances 100 and 500, a shot at 200 gets f = 0.25, so a quarter of the random
  // dispersion, scaled by difficulty_force. Up to 100 the result is 0, and from 500 on the full
  // random value applies.
  return RandomRange(params.min_dispersion, params.max_dispersion) * f * difficulty_force;
}

void state_game_impl_c::SendScriptEvent(const event_t& _event) {
  // Events that arrive while no mission is loaded are dropped.
  if (mission_host_.Get()) mission_host_.SendMissionEvent(_event);
}

void state_game_impl_c::SetMissionResult(int _result, float _delay) {
  if (mission_script) mission_script->SetMissionResult(_result, _delay);
}

void state_game_impl_c::SetDustEffect(const char*, float, float, float, float) {}

camera_c* state_game_impl_c::GetCamera() { return camera_controller ? camera_controller->camera : nullptr; }

// Null unless the free camera is on, so callers can tell from the result whether it is in use.
camera_c* state_game_impl_c::GetAlternativeCamera() { return free_camera_on ? free_camera : nullptr; }

// A missing scene or object is ignored here and in RemoveFromMainScene, which lets the callers
// above go without checks. Neither call deletes anything; the caller does that after removal.
void state_game_impl_c::AddToMainScene(null_object_c* _object) {
  if (main_scene && _object) main_scene->AddObject(_object);
}

void state_game_impl_c::RemoveFromMainScene(null_object_c* _object) {
  if (main_scene && _object) main_scene->RemoveObject(_object);
}
