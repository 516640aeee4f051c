/*
 * Plays a timed sequence from a script file inside the current level. Construction loads the
 * scene, queues the commands and binds game objects to scene entities of the same name, switching
 * their steering off. Process then animates the scene, copies its camera to the game camera, moves
 * the bound objects and runs the commands that are due. Game objects are remembered by id and
 * looked up again at each use, so one that has vanished is skipped. Release undoes the binding and
 * gives up the scene, both on destruction and after a failed construction.
 */
#include "hud/cut_scene.h"

#include <cmath>
#include <memory>
#include <stdexcept>
#include <string>

#include "core/euler.h"
#include "core/script_loader.h"
#include "shell/state_game.h"
#include "world/game_object.h"
#include "world/gom.h"
#include "world/gom_profiler_block.h"
#include "world/resource_registry.h"
#include "world/world_systems.h"
#include "z3k/camera.h"
#include "z3k/scene.h"
#include "hud/game_camera_controller.h"

namespace {

constexpr float k_direction_epsilon = 1.1920929e-07f;

gom_c* ObjectManager() { return g_current_level ? g_current_level->GetObjectManager() : nullptr; }

// Gives null for an id of 0 or less, for an object that is gone and when there is no level. The
// IsGameObject test is what makes the downcast valid.
game_object_c* ObjectOfId(int32_t _id) {
  gom_c* gom = ObjectManager();
  if (!gom || _id <= 0) return nullptr;
  basic_game_object_c* object = gom->GetGameObject(_id);
  return object && object->IsGameObject() ? static_cast<game_object_c*>(object) : nullptr;
}

// Stores "no object" as 0, which ObjectOfId turns back into null, so callers need no separate
// flag.
int32_t IdOf(const game_object_c* _object) { return _object ? _object->GetObjectId() : 0; }

bool BeginsWithDummy(const string_c& _name) { return _name.GetLength() >= 5 && string_c(_name.Left(5)) == "dummy"; }

}  // namespace

cut_scene_command_c::~cut_scene_command_c() = default;

void die_command_c::Init(const script_command_c& _command) {
  // Parameters 1 to 3 are the name, start and end that AddCommand reads. A victim that is not
  // found gives id 0, and the command then does nothing instead of failing.
  victim_id = IdOf(GetGameObjectForName(_command.GetParameter(4u)));
}

void die_command_c::Execute(float) {
  game_object_c* victim = ObjectOfId(victim_id);
  // Execute runs in every step of the window, so a victim whose loss is already complete must be
  // left alone here.
  if (!victim || victim->GetEnergyLoss() >= 1.0f) return;
  // Ten times what is left: energy 100 and shield 50 make a hit of 1500.
  victim->ApplyDamage(victim->GetPosition(), (victim->GetEnergy() + victim->GetShield()) * 10.0f, nullptr,
                      hit_desc_t());
}

void shoot_command_c::Init(const script_command_c& _command) {
  shooter_id = IdOf(GetGameObjectForName(_command.GetParameter(4u)));
  weapon_class = MakeClassId(_command.GetParameter(5u));
  weapon_subtype = MakeClassId(_command.GetParameter(6u));
  direction = _command.GetVector3("dir", vector3_c(0.0f, 0.0f, 0.0f));
  target_id = 0;
  // A usable direction wins and the target is then not even read; for example (0, 0, 5) is stored
  // as (0, 0, 1) with target 0. Only a direction near zero in all three components makes the
  // target count.
  if (std::fabs(direction.x) < k_direction_epsilon && std::fabs(direction.y) < k_direction_epsilon &&
      std::fabs(direction.z) < k_direction_epsilon) {
    // Tiny remainders are cleared because the check below compares with exactly 0; 1e-8 would
    // otherwise pass for a direction.
    direction = vector3_c();
    target_id = IdOf(GetGameObjectForName(_command.GetValue("target", nullptr, "")));
  } else {
    direction.Normalize();
  }
  // A target name that finds no object also ends here, so a misspelt one makes the whole cut scene
  // fail to load.
  if (!target_id && direction.x == 0.0f && direction.y == 0.0f && direction.z == 0.0f)
    throw std::runtime_error("Either target or shoot direction has to be defined for the 'shoot' cut scene command.");
}

void shoot_command_c::Execute(float) {}

// The caller owns the result. A new kind of command needs a branch here, or AddCommand rejects its
// name.
cut_scene_command_c* CreateCutSceneCommand(const char* _name) {
  const string_c name(_name);
  if (name == "die") return new die_command_c;
  if (name == "shoot") return new shoot_command_c;
  return nullptr;
}

game_object_c* GetGameObjectForName(const char* _name) {
  gom_c* gom = ObjectManager();
  if (!gom || !_name) return nullptr;
  std::vector<int32_t> ids;
  if (gom->GetObjectIdsOfClass(MakeClassId(_name), ids) == 0) return nullptr;
  for (int32_t id : ids) {
    basic_game_object_c* object = gom->GetGameObject(id);
    // The id was listed a moment ago, so a missing object means the manager contradicts itself;
    // that is an error, unlike a name without a match.
    if (!object) throw std::runtime_error("GetGameObjectForName(): cannot find object");
    if (object->IsGameObject() && object->GetName() == _name) return static_cast<game_object_c*>(object);
  }
  return nullptr;
}

cut_scene_c::cut_scene_c(const char* _file_name) {
  try {
    Init(_file_name);
  } catch (...) {
    // The destructor does not run for an object whose constructor throws, so steering, scene and
    // commands are given back here.
    Release();
    throw;
  }
}

cut_scene_c::~cut_scene_c() { Release(); }

void cut_scene_c::Release() {
  // The pairs point to entities of the scene, so they are dropped before the scene goes.
  // Everything ends up empty or null, which lets this run on a half-built object.
  for (const auto& pair : bound_)
    if (game_object_c* object = ObjectOfId(pair.second)) object->DisableSteering(false);
  bound_.clear();
  ReleaseScene();
  for (cut_scene_command_c* command : commands_) delete command;
  commands_.clear();
}

void cut_scene_c::ReleaseScene() {
  if (!scene_) return;
  if (g_current_level) {
    g_current_level->RemoveFromMainScene(scene_);
    if (g_current_level->resources) {
      g_current_level->resources->ReturnCopy(scene_);
      // Once the registry has the scene back, the null pointer turns the delete below into a
      // no-op.
      scene_ = nullptr;
    }
  }
  delete scene_;  // no registry to take it back
  scene_ = nullptr;
}

void cut_scene_c::Init(const char* _file_name) {
  if (!g_current_level || !g_current_level->resources)
    throw std::runtime_error("cut_scene_c::Init(): no level to play in");
  resource_registry_tmpl_c& resources = *g_current_level->resources;
  world_systems_c* systems = GetWorldSystems();
  script_loader_c file(_file_name);
  // Words other than "scene" and "command" are passed over without an error.
  while (const char* word = file.ReadCommand()) {
    const string_c command(word);
    if (command == "scene") {
      // A later scene replaces the earlier one, which goes back where it came from.
      ReleaseScene();
      scene_ = resources.GetScene(file.GetParameter(1u), systems ? systems->GetRenderer() : nullptr);
      if (scene_) g_current_level->AddToMainScene(scene_);
    } else if (command == "command") {
      if (!scene_) throw std::runtime_error("cut_scene_c::Init(): Scene has to be defined before adding commands.");
      AddCommand(file);
    }
  }
  if (!scene_) throw std::runtime_error("cut_scene_c::Init(): no scene defined");

  duration_ = scene_->GetTimeEnd() - scene_->GetTimeStart();

  auto bind = [this](entity_c* _entity) {
    // Shorter names are never bound, even if a game object bears the same one.
    if (_entity->GetName().GetLength() < 8) return;
    if (game_object_c* object = GetGameObjectForName(_entity->GetName().GetData())) {
      // Listed before the steering goes off, so Release can find each object it has to switch back
      // on.
      bound_.emplace_back(_entity, object->GetObjectId());
      object->DisableSteering(true);
    }
  };
  for (null_object_c* object : scene_->GetObjects()) bind(object);
  bind(scene_);

  // Removes the first dummy only. The loop has to stop after the removal, since that changes the
  // list being walked, and the pairs go first because Process would otherwise read the matrix of a
  // deleted entity.
  for (null_object_c* object : scene_->GetObjects()) {
    if (!BeginsWithDummy(object->GetName())) continue;
    // A bound dummy stops following the scene before it goes.
    for (auto it = bound_.begin(); it != bound_.end();) {
      if (it->first != object) {
        ++it;
        continue;
      }
      if (game_object_c* game_object = ObjectOfId(it->second)) game_object->DisableSteering(false);
      it = bound_.erase(it);
    }
    delete scene_->RemoveObject(object);
    break;
  }
}

void cut_scene_c::AddCommand(const script_command_c& _command) {
  const char* name = _command.GetParameter(1u);
  const float start = _command.GetFloat(2u);
  const float end = _command.GetFloat(3u);
  // The unique_ptr frees the command when its Init throws, as a shoot command without target or
  // direction does.
  std::unique_ptr<cut_scene_command_c> command(CreateCutSceneCommand(name));
  if (!command) throw std::runtime_error(std::string("Unknown cut-scene command: '") + name + "'");
  command->Init(_command);
  command->start_time = start;
  command->end_time = end;
  commands_.push_back(command.release());
}

bool cut_scene_c::Process(float _time) {
  gom_profiler_block_t block("cut_scene_c::Process()");
  // A negative start time means not started. The first step sets it, so command times count from
  // that step and not from loading.
  if (start_time_ < 0.0f) start_time_ = _time;

  // A nested scene is animated only when it is drawn; its camera and entities are read whether or not it was.
  scene_->AnimateAll();
  scene_->UpdateAll();

  game_camera_controller_c* controller = g_current_level ? g_current_level->GetCameraController() : nullptr;
  camera_c* source = scene_->GetCurrentCamera();
  if (controller && controller->camera && source) {
    const matrix4x3_c& m = source->GetMatrix();
    controller->camera->SetPosition(m.GetTranslation());
    controller->camera->SetRotation(euler_c(m));
    controller->camera->SetEntityFlag(k_entity_quaternion, false);
  }

  for (const auto& pair : bound_) {
    game_object_c* object = ObjectOfId(pair.second);
    if (!object) continue;
    const matrix4x3_c& m = pair.first->GetMatrix();
    // Only the forward row is used, which yields heading and pitch; any bank of the entity is
    // dropped.
    const euler_c forward(vector3_c(m[2][0], m[2][1], m[2][2]));
    object->SetPosition(m.GetTranslation());
    object->SetOrientation(euler_c(forward.heading, forward.pitch, 0.0f));
  }

  const float elapsed = _time - start_time_;
  // Execution comes before the end test, so a window that falls between two steps still runs once:
  // start and end 2.0 with steps at 1.99 and 2.01 runs at 2.01. After an erase the next command
  // moves into slot i, so i stays.
  for (size_t i = 0; i < commands_.size();) {
    cut_scene_command_c* command = commands_[i];
    if (elapsed >= command->start_time) command->Execute(_time);
    if (elapsed >= command->end_time) {
      delete command;
      commands_.erase(commands_.begin() + static_cast<std::ptrdiff_t>(i));
    } else {
      ++i;
    }
  }
  // Only the scene's length decides; commands still waiting do not prolong the sequence.
  return start_time_ + duration_ <= _time;
}
