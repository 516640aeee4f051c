// One frame of a level: clock, menus, simulation in fixed physics steps, cameras, listener, the scenes with their
// post-processing, the secondary view, overlays, HUD and menus, then the debug keys, the pause key and the end of
// the mission.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "aircraft/plane_user.h"
#include "audio/sound_system.h"
#include "core/matrix.h"
#include "d3d9/d3d_render_config.h"
#include "core/ofs_file.h"
#include "game/state_game_impl.h"
#include "hud/cut_scene.h"
#include "hud/game_camera_controller.h"
#include "hud/grass.h"
#include "hud/hud.h"
#include "input/controllers.h"
#include "shell/application.h"
#include "shell/game_systems.h"
#include "shell/profiler.h"
#include "units/user_cannon.h"
#include "world/collision_context.h"
#include "world/collision_system.h"
#include "world/effect_spawner.h"
#include "world/event_scheduler.h"
#include "world/game_object.h"
#include "world/gom.h"
#include "world/gom_profiler_block.h"
#include "z3k/camera.h"
#include "z3k/flare.h"
#include "z3k/font.h"
#include "z3k/ray.h"
#include "z3k/renderer.h"
#include "z3k/scene.h"

namespace {

// The simulation moves only in steps of this fixed length, so its results do not depend on how
// long a frame takes.
constexpr float k_physics_step = 1.0f / 60.0f;
// Limits the work of one slow frame. A clock step of 0.2 s holds about twelve physics steps, of
// which three are simulated.
constexpr int32_t k_max_physics_steps = 3;
constexpr float k_max_clock_step = 0.2f;
// Turns an action's raw input into a change of free camera heading or pitch: an input of 100
// becomes 0.5.
constexpr float k_delta_scale = 0.005f;
constexpr float k_secondary_x = 0.78f, k_secondary_y = 0.02f, k_secondary_size = 0.2f;
// Set on the main scene except while the secondary view is drawn, so what depends on it differs
// between the two views.
constexpr uint32_t k_secondary_hidden_flag = 64;
constexpr uint32_t k_wire_flag = 0x40000;
const vector3_c k_black(0.0f, 0.0f, 0.0f);
const vector3_c k_white(1.0f, 1.0f, 1.0f);

// Shared by every level of the program's life.
float s_free_camera_speed = 0.0f;
// Index of the letter of k_sequence expected next, 0 to 3 between calls.
int32_t s_sequence = 0;
// What the next W press does: true sets the wire flag, false clears it.
bool s_wire_toggle = true;
// Position in the list of "aipl" objects followed by "robo" objects that the A key steps through;
// -1 means that none is orbited.
int32_t s_orbit_index = -1;
int32_t s_robot_index = 0;
// Loaded when the first debug arrow is needed and then kept. Only clones of it enter the debug
// scene.
null_object_c* s_arrow_template = nullptr;

using profile_block_c = gom_profiler_block_t;

// Looks for a key event in the queue, unlike Held, which reads the key's present state. The loop
// is bounded by the queue's capacity as well as by the count, so a count above the capacity cannot
// read past the array.
bool KeyPressed(const app_input_t& _input, int32_t _key) {
  for (int32_t i = 0; i < _input.key_count && i < app_input_t::k_queue_size; ++i)
    if (_input.keys[i].virtual_key == _key) return true;
  return false;
}

// The range test comes first because _key indexes key_down directly.
bool Held(const app_input_t& _input, int32_t _key) { return _key >= 0 && _key < 256 && _input.key_down[_key]; }

// A target object counts as dead when the manager has marked it so.
bool IsDead(const game_object_c* _object) { return _object && _object->IsDead(); }

// Runs a scene's three stages in their required order. Callers set the camera and viewport
// beforehand, as all three stages follow at once.
void Render(scene_c* _scene, float _time) {
  _scene->Process(_time, true);
  _scene->Prepare();
  _scene->Render();
}

// Takes its position as fractions of the target, so x = 0.05 on a target 1280 wide is pixel 64.
// Each char is widened to one UTF-16 unit, which gives the right text for ASCII only.
void DebugLine(renderer_c* _renderer, font_c* _font, float _x, float _y, const std::string& _text) {
  if (!_renderer || !_font) return;
  std::u16string text(_text.begin(), _text.end());
  _renderer->DrawText(_font, int(_x * float(_renderer->GetTargetWidth())),
                      int(_y * float(_renderer->GetTargetHeight())), _renderer->GetTargetWidth(),
                      _renderer->GetTargetHeight(), text.c_str(), k_white, 0.0f);
}

}  // namespace

// Fixed steps of 1/60 s, at most 3 a frame; whole steps beyond are dropped and the remainder carried over. The
// comparison allows for float rounding, so that 0.05 s is three steps and not two with 1/60 s kept.
int32_t state_game_impl_c::StepPhysics() {
  if (physics_accumulator < 0.0f) physics_accumulator = 0.0f;
  physics_accumulator += frame_time;
  int32_t steps = 0;
  while (physics_accumulator >= k_physics_step - 1e-6f) {
    physics_accumulator -= k_physics_step;
    // The time is subtracted even for a step that is not simulated. A frame of 0.1 s holds six
    // steps: three advance the simulator, three are discarded, and the world slows down instead of
    // building up a backlog.
    if (steps < k_max_physics_steps && physics_simulator) {
      physics_simulator->Advance(k_physics_step, 1);
      ++simulated_steps;
    }
    ++steps;
  }
  // The tolerance in the loop can take a step that is up to 1e-6 s short, leaving a tiny negative
  // remainder. Clearing it keeps that debt out of the next frame.
  if (physics_accumulator < 0.0f) physics_accumulator = 0.0f;
  return std::min(steps, k_max_physics_steps);
}

// Moves the free camera in one of two ways: around free_camera_orbit_target when there is one,
// otherwise by flying or walking under the arrow and page keys. Both use the deltas that Tick read
// from the actions, so Tick must read them first.
void state_game_impl_c::UpdateFreeCamera() {
  if (!free_camera || !application) return;
  const app_input_t& input = application->input;
  // The application's frame time, not frame_time, which is zero in a pause: the free camera can
  // still move while the level stands still.
  const float d = application->GetApplicationFrameTime();
  if (free_camera_orbit_target) {
    free_camera_heading += left_delta_;
    free_camera_pitch += up_delta_;
    // The keys change the speed of the zoom, not the distance itself, so it gathers pace while a
    // key is held and stops at once on release.
    if (Held(input, VK_UP))
      orbit_distance_speed -= 20.0f * d;
    else if (Held(input, VK_DOWN))
      orbit_distance_speed += 20.0f * d;
    else
      orbit_distance_speed = 0.0f;
    orbit_distance += d * orbit_distance_speed;
    // The distance stays within 1 to 100. The speed is cleared at either limit, or the opposite
    // key would first have to work off the speed built up against it.
    if (orbit_distance < 1.0f) {
      orbit_distance = 1.0f;
      orbit_distance_speed = 0.0f;
    }
    if (orbit_distance > 100.0f) {
      orbit_distance = 100.0f;
      orbit_distance_speed = 0.0f;
    }
    const euler_c rotation(free_camera_heading, free_camera_pitch, 0.0f);
    // Places the camera behind the target along its own viewing direction, so it faces the target
    // at any heading and pitch. With both angles zero and a distance of 10 it sits at the target's
    // position plus (0, 0, -10).
    const vector3_c offset = vector3_c(0.0f, 0.0f, -orbit_distance) * matrix3x3_c(rotation);
    free_camera->SetPosition(free_camera_orbit_target->GetPosition() + offset);
    free_camera->SetRotation(euler_c(free_camera_heading, free_camera_pitch, free_camera_bank));
    return;
  }
  free_camera_heading += left_delta_;
  free_camera_pitch += up_delta_;
  if (free_camera_walk) {
    s_free_camera_speed = 4.0f;
  } else {
    // Speed grows by 30 a second up to 60, then by 200 a second up to the limit of 2000, which
    // gives fine control at first and long flights later. Releasing the keys resets it to zero
    // below.
    s_free_camera_speed += d * (s_free_camera_speed < 60.0f ? 30.0f : 200.0f);
    s_free_camera_speed = std::min(s_free_camera_speed, 2000.0f);
  }
  const float s = s_free_camera_speed * d;
  vector3_c move;
  // One direction applies at a time, in this order of priority: with Up and Left both held, the
  // camera only moves forward.
  if (Held(input, VK_UP))
    move = vector3_c(0.0f, 0.0f, s);
  else if (Held(input, VK_DOWN))
    move = vector3_c(0.0f, 0.0f, -s);
  else if (Held(input, VK_LEFT))
    move = vector3_c(-s, 0.0f, 0.0f);
  else if (Held(input, VK_RIGHT))
    move = vector3_c(s, 0.0f, 0.0f);
  else if (Held(input, VK_PRIOR))
    move = vector3_c(0.0f, s, 0.0f);
  else if (Held(input, VK_NEXT))
    move = vector3_c(0.0f, -s, 0.0f);
  else
    s_free_camera_speed = 0.0f;
  const euler_c rotation(free_camera_heading, free_camera_pitch, free_camera_bank);
  free_camera->SetRotation(rotation);
  // The move is in the camera's own axes and is turned by its rotation, so flying forward with the
  // nose down also loses height.
  vector3_c position = free_camera->GetPosition() + move * matrix3x3_c(rotation);
  // Walking puts the eye 1.6 above whatever a ray straight down hits. From height 10 over ground
  // at 4 the hit distance is 6, and the camera ends at 5.6. Without a hit the height stays as it
  // was.
  if (free_camera_walk && main_scene) {
    hit_t hit{};
    if (main_scene->RayTest(&hit, ray_t(position, vector3_c(0.0f, -1.0f, 0.0f)), false, true, 1e30f))
      position = position + vector3_c(0.0f, -hit.distance, 0.0f) + vector3_c(0.0f, 1.6f, 0.0f);
  }
  free_camera->SetPosition(position);
}

// Starts the free camera where the game camera is, with the same heading and pitch but no bank, so
// that the horizon is level. If either camera is missing nothing changes.
void state_game_impl_c::FreeCameraFromGameCamera() {
  camera_c* camera = GetCamera();
  if (!camera || !free_camera) return;
  free_camera->SetPosition(camera->GetPosition());
  free_camera_heading = camera->GetRotation().heading;
  free_camera_pitch = camera->GetRotation().pitch;
  free_camera_bank = 0.0f;
  free_camera->SetRotation(euler_c(free_camera_heading, free_camera_pitch, 0.0f));
}

// -1 stands for no result yet, so a result of 0 already counts as the end of the mission.
bool state_game_impl_c::HasMissionResult() const { return mission_host_.GetMissionResult() != -1; }

// Runs after the objects have moved in an unpaused frame without a cut scene. The target's pose
// goes to the controller before it is processed, and the sky cameras come last because they copy
// the finished rotations.
void state_game_impl_c::ProcessCameras() {
  if (!camera_controller) return;
  if (camera_target) {
    // Starts from the controller's current pose, so fields not set here keep their values.
    camera_pose_t pose = camera_controller->target_pose;
    pose.position = camera_target->GetPosition();
    // The controller turns its offset by these angles; an AI plane gives its heading alone.
    pose.angles = camera_target->GetOrientation();
    if (camera_target->GetClassId() == MakeClassId("aipl")) pose.angles = euler_c(pose.angles.heading, 0.0f, 0.0f);
    pose.value = 1.0f;
    camera_controller->SetTargetPose(pose);
  }
  if (camera_target && !camera_target->IsDestroyed() && camera_steering_on && steering_disabled == 0 &&
      !camera_target->IsSteeringDisabled() && up_action != -1 && left_action != -1) {
    // Each frame closes a share of the gap to the wanted offset: at 0.05 s it is a tenth. The
    // limit of 1 prevents overshooting the goal.
    const float k = std::min(2.0f * frame_time, 1.0f);
    vector3_c& offset = camera_controller->script_pose.position;
    offset.x += (up_value_ * camera_steering_factors[0] - offset.x) * k;
    // Only positive values are scaled. With factors [1] = 0.5 and [2] = 3, a left value of 1 aims
    // at 3 - 0.5 = 2.5, while -1 aims at 3 + 1 = 4.
    const float left = left_value_ > 0.0f ? left_value_ * camera_steering_factors[1] : left_value_;
    offset.y += ((camera_steering_factors[2] - left) - offset.y) * k;
  }
  steer_ = steering_disabled == 0 && player_aircraft && !player_aircraft->IsSteeringDisabled() && !HasMissionResult() &&
           !paused;
  camera_controller->Process(frame_time);

  secondary_shown_ = systems && systems->GetLodQuality() > 0 && steer_;
  if (secondary_shown_) {
    // A living target keeps pushing the end of the view two seconds ahead. Once it is gone the
    // pointer is dropped and the view lingers: last seen alive at 30 s, it is shown until 31.99 s.
    if (secondary_target && !IsDead(secondary_target) && !secondary_target->IsDestroyed())
      secondary_view_end = level_time + 2.0f;
    else
      secondary_target = nullptr;
  }
  secondary_shown_ = secondary_shown_ && level_time <= secondary_view_end - 0.01f;
  // The controller is processed even without a target, so during the lingering two seconds it goes
  // on from the last pose it was given.
  if (secondary_shown_ && secondary_camera_controller) {
    if (secondary_target) {
      camera_pose_t pose = secondary_camera_controller->target_pose;
      pose.position = secondary_target->GetPosition() + vector3_c(0.0f, 3.0f, 0.0f);
      pose.angles = secondary_target->GetOrientation();
      pose.value = -2.5f;
      secondary_camera_controller->SetTargetPose(pose);
    }
    secondary_camera_controller->Process(frame_time);
  }
  if (free_camera_on) UpdateFreeCamera();
  // The sky cameras take over rotation only, never position, so travelling through the level does
  // not bring the sky any closer.
  if (sky_camera) {
    camera_c* view = free_camera_on ? free_camera : GetCamera();
    if (view) sky_camera->SetRotation(view->GetRotation());
  }
  if (secondary_sky_camera && secondary_camera_controller && secondary_camera_controller->camera)
    secondary_sky_camera->SetRotation(secondary_camera_controller->camera->GetRotation());
}

// A pause sets frame_time to zero and skips the simulation, while drawing, menus and keys go on.
// Both early returns follow a departure from the level, after which no member may be used.
void state_game_impl_c::Tick(float _time) {
  profile_block_c tick_block("state_game_c::Tick()");
  debug_items.clear();
  // Everything of this frame that enters the mission's script, from the menus to the collisions, shares one
  // allowance.
  mission_host_.BeginMissionFrame();
  app_state_c::Tick(_time);
  renderer_c* renderer = systems ? systems->GetRenderer() : nullptr;
  controllers_c* controllers = systems ? systems->GetControllers() : nullptr;
  sound_system_c* sound = systems ? systems->GetSoundSystem() : nullptr;
  const float application_time = application ? application->GetApplicationTime() : 0.0f;

  // 4-5. The controller's actions; the first frames re-take the start time and hold the steering at rest.
  up_value_ = left_value_ = up_delta_ = left_delta_ = 0.0f;
  float pause_value = 0.0f;
  if (controllers) {
    // A reference, so the writes in the first frames change the controller's own stored values and
    // not a copy.
    std::vector<input_action_t>& actions = controllers->Actions();
    // An index that is negative or past the end leaves the outputs as they were, which is zero
    // here. An unassigned action therefore reads as no input.
    auto read = [&](int32_t _index, float& _value, float* _delta) {
      if (_index < 0 || size_t(_index) >= actions.size()) return;
      _value = actions[size_t(_index)].value;
      if (_delta) *_delta = actions[size_t(_index)].input * k_delta_scale;
    };
    read(up_action, up_value_, &up_delta_);
    read(left_action, left_value_, &left_delta_);
    read(pause_action, pause_value, nullptr);
    if (frames_since_enter <= 5) {
      for (int32_t index : {up_action, left_action})
        if (index >= 0 && size_t(index) < actions.size()) actions[size_t(index)].value = 0.0f;
    }
  }
  // Taking the start time anew keeps time spent loading out of the level clock.
  if (frames_since_enter <= 5) {
    level_start_time = application_time;
    up_value_ = left_value_ = 0.0f;
    if (frames_since_enter == 1 && application) application->SetCursor(0);
  }

  // 6. The level clock: never more than 0.2 s a frame, the rest counts as lost.
  if (!paused) {
    // Example: the start is 100, level_time 10 and nothing is lost yet. At application time 111, t
    // is 11, a jump of 1 s; 0.8 goes to lost_time and t becomes 10.2. Later frames subtract that
    // 0.8 and run on smoothly. A pause is absorbed likewise, so the first frame after it advances
    // by at most 0.2 s.
    float t = application_time - level_start_time - lost_time;
    if (t - level_time > k_max_clock_step) {
      lost_time += t - (level_time + k_max_clock_step);
      t = level_time + k_max_clock_step;
    }
    frame_time = t - level_time;
    level_time = t;
  } else {
    // level_time keeps its value, and whatever is given frame_time further down, such as the
    // controllers and the flares, receives zero.
    frame_time = 0.0f;
  }

  if (renderer) {
    renderer->SetViewportFraction(0.0f, 0.0f, 1.0f, 1.0f, 1.0f);
    renderer->Clear(k_black, 0.0f, false, true, true);
  }

  {
    profile_block_c block("Menu Processing");
    if (!ProcessIngameMenus(_time)) return;  // the level is gone; both open blocks close here
  }

  if (free_camera_on) UpdateFreeCamera();
  if (hud) hud->ProcessMessages(level_time);

  // 11. Simulation.
  if (cut_scene) {
    // During a cut scene the objects are processed, but the mission script, physics, scheduler,
    // collisions and ProcessCameras stand still.
    if (!paused) {
      if (effect_spawner) effect_spawner->Process(level_time);
      object_manager->Process(level_time);
    }
  } else if (!paused) {
    // The script runs ahead of the objects, so they are processed with whatever it has just
    // changed.
    if (mission_host_.Get()) mission_host_.RunMissionScript(level_time);
    object_manager->Process(level_time);
    {
      profile_block_c block("Physics");
      StepPhysics();
    }
    // Must come before ProcessCameras, which takes its pose from this object. The code below
    // treats a null target as nothing to follow.
    if (IsDead(camera_target)) camera_target = nullptr;
    if (hud && mission_host_.Get()) hud->UpdateTargets(mission_host_.GetMissionSpecialTargets(), level_time);
    {
      profile_block_c block("Scheduler");
      if (scheduler) scheduler->Run(level_time);
    }
    {
      profile_block_c block("Collisions");
      if (collision_system) collision_system->Update(level_time);
    }
    {
      // Last of the simulation, so that the cameras follow this frame's final positions and do not
      // trail by a frame.
      profile_block_c block("Camera");
      ProcessCameras();
    }
  }

  // 12. The listener.
  if (sound) {
    if (paused) {
      // Sounds are not stopped here; the listener is moved far away from the level instead.
      sound->SetListenerPosition(vector3_c(-10000.0f, 0.0f, -10000.0f));
    } else if (camera_c* camera = free_camera_on ? free_camera : GetCamera()) {
      profile_block_c block("Sound system");
      // The controller's velocity belongs to the game camera. The free camera gets zero, so its
      // movement adds no Doppler shift.
      const vector3_c velocity = free_camera_on || !camera_controller ? vector3_c() : camera_controller->velocity;
      sound->SetListenerPosition(camera->GetPosition());
      sound->SetListenerRotation(matrix3x3_c(camera->GetRotation()));
      sound->SetListenerVelocity(velocity * camera_doppler_factor);
    }
  }

  // 13. Stars.
  if (stars_object && camera_target) {
    const bool shown = !IsDead(camera_target) && steering_disabled == 0 && !curtains_on;
    stars_object->SetVisible(shown, shown);
    const euler_c& orientation = camera_target->GetOrientation();
    // Uses heading and pitch without bank: the stars lie straight ahead of the target at
    // stars_distance, and bank only turns them on the spot through SetRotation.
    const vector3_c direction =
        vector3_c(0.0f, 0.0f, 1.0f) * matrix3x3_c(euler_c(orientation.heading, orientation.pitch, 0.0f));
    stars_object->SetPosition(camera_target->GetPosition() + direction * stars_distance);
    stars_object->SetRotation(orientation);
  }
  if (effect_spawner) effect_spawner->Process(level_time);

  camera_c* game_camera = GetCamera();
  if (dynamic_fog_on && game_camera) {
    // Fog is blended by camera height. With heights of 100 and 500, a camera at 200 gives f =
    // 0.25, so starts of 1000 and 2000 yield 1250. Outside the band the nearer end applies, and
    // equal heights select the low values instead of dividing by zero.
    const float span = dynamic_fog_high_height - dynamic_fog_low_height;
    float f = span != 0.0f ? (game_camera->GetPosition().y - dynamic_fog_low_height) / span : 0.0f;
    f = std::clamp(f, 0.0f, 1.0f);
    const vector3_c colour = dynamic_fog_low_colour + (dynamic_fog_high_colour - dynamic_fog_low_colour) * f;
    const float start = dynamic_fog_low_range.x + (dynamic_fog_high_range.x - dynamic_fog_low_range.x) * f;
    const float end = dynamic_fog_low_range.y + (dynamic_fog_high_range.y - dynamic_fog_low_range.y) * f;
    CorrectFog(true, colour, start, end);
  }
  if (camera_effect && game_camera) camera_effect->SetPosition(game_camera->GetPosition());

  // Unlike steer_, this concerns player_object and ignores the pause, so the HUD stays drawn in
  // its steering form while paused. Only its processing is told about the pause.
  const bool hud_steer = !HasMissionResult() && player_object && !player_object->IsDestroyed() &&
                         !player_object->IsSteeringDisabled() && steering_disabled == 0;

  {
    profile_block_c block("Z3K processing");
    if (hud) hud->Process(level_time, hud_steer && !paused && !free_camera_on);
    if (sky_scene) {
      sky_scene->Process(level_time, true);
      sky_scene->Prepare();
    }
    if (grass) grass->Update(renderer, main_scene);
    if (main_scene) {
      main_scene->Process(level_time, true);
      // The free camera shares the game camera's zoom, so switching between them does not change
      // the magnification.
      if (free_camera && camera_controller) free_camera->SetZoom(camera_controller->zoom);
      // The camera must be chosen before Prepare, which readies the scene for the drawing further
      // down.
      main_scene->SetCurrentCamera(free_camera_on ? free_camera : game_camera);
      main_scene->Prepare();
    }
  }

  // A true return ends the cut scene, which is owned here. Setting the pointer to null lets the
  // later tests in this same frame see that it is over.
  if (cut_scene && cut_scene->Process(level_time)) {
    delete cut_scene;
    cut_scene = nullptr;
  }

  // 20. Post-processing.
  const game_settings_c* settings = systems ? &systems->GetSettings() : nullptr;
  bool blur = camera_target && camera_target->GetSpeed() > params.blur_min_speed && settings && settings->blur &&
              frames_since_enter > 5;
  // Blur and glow exclude each other because they share a single BeginPostprocess, and each closes
  // it with its own EndPostprocess.
  bool glow = !blur && settings && settings->glow && frames_since_enter > 3;
  if (settings && settings->render_config.HasFlag(d3d_render_config_c::k_antialiasing)) blur = glow = false;
  last_blur_ = blur;
  last_glow_ = glow;

  // Has to precede BeginRender: the warm-up opens and closes a render pass of its own, clears the
  // target, and then prepares the main scene again without its copies.
  if (frames_since_enter == 1) WarmUpDraws();

  std::vector<null_object_c*> arrow_clones;
  profile_block_c rendering("Z3K rendering");
  if (renderer) {
    renderer->BeginRender();
    if (blur || glow) renderer->BeginPostprocess();
  }
  if (sky_scene) sky_scene->Render();
  if (main_scene) main_scene->Render();

  if (settings && settings->show_planes_info && debug_scene && debug_camera) {
    for (null_object_c* item : debug_items) {
      const matrix4x3_c& matrix = item->GetMatrix();
      if (!s_arrow_template && systems) {
        s_arrow_template = systems->GetResources().GetNullObject("strzalki.z3k", renderer);
        if (s_arrow_template) systems->GetResources().Forget(s_arrow_template);
      }
      if (!s_arrow_template) break;
      // Each clone lives for this frame only; arrow_clones remembers it for removal at the end of
      // Tick.
      null_object_c* clone = s_arrow_template->Clone();
      // Vectors are multiplied from the left, so the translation is in the matrix's last row.
      clone->SetPosition(vector3_c(matrix.m[3][0], matrix.m[3][1], matrix.m[3][2]));
      clone->SetRotation(euler_c(matrix));
      debug_scene->AddObject(clone);
      arrow_clones.push_back(clone);
    }
    camera_c* view = free_camera_on ? free_camera : game_camera;
    // The debug camera copies the zoom, position and rotation of the view in use, so that the
    // arrows line up with the objects in the picture.
    if (camera_controller) debug_camera->SetZoom(camera_controller->zoom);
    if (view) {
      debug_camera->SetPosition(view->GetPosition());
      debug_camera->SetRotation(view->GetRotation());
    }
    debug_scene->SetCurrentCamera(debug_camera);
    Render(debug_scene, level_time);
  }

  if (blur && renderer) {
    const float speed = camera_target ? camera_target->GetSpeed() : 0.0f;
    // Grows with the square of the speed: at a factor of 0.004, a speed of 100 gives 0.16 and 200
    // gives 0.64. The result never falls below the configured minimum.
    const float amount = std::max(std::pow(speed * params.blur_intensity_factor, 2.0f), params.blur_min_intensity);
    renderer->SetViewportFraction(0.0f, 0.0f, 1.0f, 1.0f, 1.0f);
    renderer->Blur(amount, vector2_c(up_value_, -left_value_), 0.0f, 2, false, true);
    renderer->EndPostprocess();
  }
  if (renderer) {
    renderer->SetViewportFraction(0.0f, 0.0f, 1.0f, 1.0f, 1.0f);
    renderer->Fill(k_black, 0.0f, false, true, false);
  }

  if (secondary_shown_ && !cut_scene && main_scene && sky_scene && secondary_camera_controller) {
    profile_block_c block("secondary camera Z3K processing and rendering");
    // Both scenes are borrowed for the small view, and their camera, viewport and flag must be put
    // back or the next full view would inherit them. The sky goes first, as in the main picture.
    // All this follows the blur, which therefore leaves the small view sharp.
    sky_scene->SetCurrentCamera(secondary_sky_camera);
    sky_scene->SetViewport(k_secondary_x, k_secondary_y, k_secondary_size, k_secondary_size);
    Render(sky_scene, level_time);
    sky_scene->SetViewport(0.0f, 0.0f, 1.0f, 1.0f);
    sky_scene->SetCurrentCamera(sky_camera);
    main_scene->SetCurrentCamera(secondary_camera_controller->camera);
    main_scene->SetViewport(k_secondary_x, k_secondary_y, k_secondary_size, k_secondary_size);
    main_scene->ClearFlags(k_secondary_hidden_flag);
    Render(main_scene, level_time);
    main_scene->SetFlags(k_secondary_hidden_flag);
    main_scene->SetViewport(0.0f, 0.0f, 1.0f, 1.0f);
    main_scene->SetCurrentCamera(free_camera_on ? free_camera : game_camera);
  }
  if (hud_steer && hud) hud->RenderViewModel();
  if (glow && renderer) {
    renderer->SetViewportFraction(0.0f, 0.0f, 1.0f, 1.0f, 1.0f);
    renderer->Glow(2.0f, 4);
    renderer->EndPostprocess();
  }
  // Runs on _time, not on the level clock, which stands still in a pause.
  if (curtains_on && curtains_scene) Render(curtains_scene, _time);
  if (hallucination_scene && hallucination_end > level_time) Render(hallucination_scene, level_time);

  if (hud) {
    if (null_object_c* frame = hud->GetSecondaryCameraLayer()) {
      // ProcessCameras does not run in a pause, so secondary_shown_ keeps its last value and both
      // the small view and its frame stay on screen.
      const bool shown = !curtains_on && secondary_shown_ && !cut_scene && systems && systems->GetLodQuality() > 0;
      frame->SetVisible(shown, shown);
    }
    hud->Render(hud_steer);
  }

  if (fade_on && renderer) {
    // A start of zero means not yet begun. For a fade of 2 s begun at 30, f is 0.5 at 31 and the
    // grey given to Blend is 0.5; from f above 0.99 it is exactly black. A duration of zero goes
    // to black at once.
    if (fade_start == 0.0f) fade_start = level_time;
    float f = fade_duration > 0.0f ? (level_time - fade_start) / fade_duration : 1.0f;
    if (f > 0.99f) f = 1.0f;
    const float a = 1.0f - f;
    renderer->Blend(vector3_c(a, a, a), 0.0f, false, true);
  }

  {
    // Menus are drawn after the fade, so it does not darken them.
    profile_block_c block("Menu Rendering");
    RenderIngameMenus();
  }
  rendering.End();
  if (controllers) controllers->Update(frame_time);
  // Both blocks are ended by hand because the profiler totals the frame below, before their
  // destructors would run.
  tick_block.End();

  // 34-35. Debug texts.
  const float application_frame_time = application ? application->GetApplicationFrameTime() : 0.0f;
  // The levels add up: 1 shows the frame rate, 2 adds the profiler's blocks, 3 the collision
  // figures. The time test avoids a division by zero; 0.02 s shows as 50.
  if (info_level >= 1 && application_frame_time > 0.0f) {
    char text[64];
    std::snprintf(text, sizeof text, "%f", 1.0f / application_frame_time);
    DebugLine(renderer, debug_font, 0.0f, 0.0f, text);
  }
  frame_statistics_.clear();
  // Called at every info level, so that the profiler's frame is closed even when nothing is
  // displayed.
  if (profiler) profiler->EndFrame(frame_statistics_);
  float line_y = 0.08f;
  if (info_level >= 2) {
    for (const profile_block_t& statistic : frame_statistics_) {
      char text[256];
      std::snprintf(text, sizeof text, "%s : %d units (%.2f%%)", statistic.label.c_str(), int(statistic.ticks),
                    double(statistic.percent));
      DebugLine(renderer, debug_font, 0.05f * float(statistic.level), line_y, text);
      line_y += 0.02f;
    }
  }
  if (info_level >= 3 && collision_system) {
    const collision_context_c* context = collision_system->GetContext();
    for (int32_t i = 0; i < 6; ++i) {
      char text[256];
      std::snprintf(text, sizeof text, "%s: %f", GetCollisionStatisticName(uint32_t(i)),
                    context->GetStatistic(uint32_t(i)));
      DebugLine(renderer, debug_font, 0.0f, line_y, text);
      line_y += 0.02f;
    }
  }

  if (renderer) {
    // The debug texts above are draws too, so the pass may only end after them.
    renderer->EndRender();
    renderer->Swap(true);
  }

  if (camera_controller && planet && game_camera) {
    const std::vector<null_object_c*> occluders{planet};
    for (flare_c* flare : level_flares) flare->UpdateOcclusion(occluders, *game_camera, frame_time);
  }

  // Keys act after the picture is finished, so a switch of camera cannot take effect halfway
  // through a frame.
  if (application) ProcessDebugKeys(application->input);

  // 39. The pause key.
  const bool pause_pressed = (application && KeyPressed(application->input, VK_ESCAPE)) || pause_value == 1.0f;
  // pause_key_held makes a held key count once: the menu toggles on the first frame, and the key
  // must be absent for a frame before it can toggle again. After a mission result the key does
  // nothing.
  if (pause_pressed && !HasMissionResult()) {
    if (!pause_key_held) ShowIngameMenu(!menus_open);
    pause_key_held = true;
  } else {
    pause_key_held = false;
  }

  // 40. The end of the mission; leaving the level deletes the debug scene and its arrows with it.
  if (HasMissionResult()) {
    // Counts down by frame_time, so the delay does not run during a pause.
    const float d = mission_host_.GetMissionEndDelay() - frame_time;
    if (d <= 0.0f) {
      frame_statistics_.clear();
      if (application) application->SwitchState(MakeClassId("menu"), nullptr);
      return;
    }
    mission_host_.SetMissionEndDelay(d);
  }

  // Each arrow leaves the scene before it is deleted, or the scene would hold a dangling pointer.
  for (null_object_c* clone : arrow_clones) {
    if (debug_scene) debug_scene->RemoveObject(clone);
    delete clone;
  }
  debug_items.clear();
  frame_statistics_.clear();
}

void state_game_impl_c::ProcessDebugKeys(const app_input_t& _input) {
  game_settings_c* settings = systems ? &systems->GetSettings() : nullptr;
  if (!settings) return;
  // The virtual key codes of letters equal their upper-case ASCII codes, so the characters can be
  // compared directly.
  static constexpr char k_sequence[] = "KRUB";
  // Frames without a key leave the progress alone; a frame whose keys lack the expected letter
  // resets it. Completing the word again turns the keys below off.
  if (_input.key_count > 0) {
    if (KeyPressed(_input, k_sequence[s_sequence])) {
      if (++s_sequence == 4) {
        settings->tips_unlocked = !settings->tips_unlocked;
        s_sequence = 0;
      }
    } else {
      s_sequence = 0;
    }
  }
  if (!settings->tips_unlocked) return;

  if (KeyPressed(_input, '7')) SetMissionResult(0, 0.0f);
  if (KeyPressed(_input, '0') && player_aircraft) {
    debug_invulnerable_ = !debug_invulnerable_;
    player_aircraft->SetVulnerable(!debug_invulnerable_);
  }
  static constexpr float k_gun_factors[3] = {1.0f, 10.0f, 0.0f};
  // Keys 1, 2 and 3 select modes 0, 1 and 2: key 2 gives mode 1 and a factor of 10. The casts
  // yield null for other types, so a plane receives the mode and a cannon the factor.
  for (int32_t mode = 0; mode < 3; ++mode)
    if (KeyPressed(_input, '1' + mode)) {
      debug_mode_ = mode;
      debug_factor_ = k_gun_factors[mode];
      if (auto* aircraft = dynamic_cast<game_object_plane_user_c*>(player_aircraft)) aircraft->SetSpeedMode(mode);
      if (auto* cannon = dynamic_cast<user_cannon_c*>(player_object)) cannon->SetPathSpeedMultiplier(debug_factor_);
    }
  if (KeyPressed(_input, 'F')) info_level = (info_level + 1) % 4;
  if (KeyPressed(_input, VK_F1)) {
    free_camera_on = !free_camera_on;
    FreeCameraFromGameCamera();
    free_camera_orbit_target = nullptr;
  }
  // VK_F1 + 1 is the F2 key.
  if (KeyPressed(_input, VK_F1 + 1)) free_camera_walk = !free_camera_walk;
  if (KeyPressed(_input, 'L')) settings->show_planes_info = !settings->show_planes_info;
  if (KeyPressed(_input, 'D') && main_scene) {
    ofs_file_c file("teren.z3k");
    main_scene->Save(file);
  }
  if (KeyPressed(_input, 'W') && main_scene) {
    if (s_wire_toggle)
      main_scene->SetFlags(k_wire_flag);
    else
      main_scene->ClearFlags(k_wire_flag);
    s_wire_toggle = !s_wire_toggle;
  }
  if (KeyPressed(_input, 'H') && hud) hud->Show(hud->IsHidden());
  // With three objects, A selects 0, 1, 2 and then leaves the orbit, while Shift+A runs 2, 1, 0
  // and wraps to 2. The list is gathered anew on each press, so an index may mean another object
  // once some have gone. An empty list ends the orbit.
  if (KeyPressed(_input, 'A')) {
    std::vector<int32_t> ids, robots;
    object_manager->GetObjectIdsOfClass(MakeClassId("aipl"), ids);
    object_manager->GetObjectIdsOfClass(MakeClassId("robo"), robots);
    ids.insert(ids.end(), robots.begin(), robots.end());
    const int32_t count = int32_t(ids.size());
    if (Held(_input, VK_SHIFT))
      s_orbit_index = s_orbit_index <= 0 ? count - 1 : s_orbit_index - 1;
    else
      ++s_orbit_index;
    if (s_orbit_index < 0 || s_orbit_index >= count) {
      s_orbit_index = -1;
      free_camera_on = false;
      free_camera_orbit_target = nullptr;
    } else {
      free_camera_on = true;
      FreeCameraFromGameCamera();
      free_camera_orbit_target =
          dynamic_cast<game_object_c*>(object_manager->GetGameObject(ids[size_t(s_orbit_index)]));
    }
  }
  if (KeyPressed(_input, 'V')) {
    std::vector<int32_t> robots;
    object_manager->GetObjectIdsOfClass(MakeClassId("robo"), robots);
    if (!robots.empty()) {
      // The number of robots may have shrunk since the last press, so the index is checked before
      // use: 3 with two robots left starts again at 0.
      if (s_robot_index >= int32_t(robots.size())) s_robot_index = 0;
      SetCameraTarget(dynamic_cast<game_object_c*>(object_manager->GetGameObject(robots[size_t(s_robot_index)])));
      ++s_robot_index;
    }
  }
}
