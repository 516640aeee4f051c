// What the player sees and hears: music, screen effects, the HUD and its messages and icons, the loading screen,
// cut scenes, effects and sounds at objects, random numbers.
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <vector>

#include "audio/sound_script.h"
#include "core/ifs_file.h"
#include "core/matrix.h"
#include "hud/hud.h"
#include "mission/mission_commands.h"
#include "mission/mission_hud.h"
#include "mission/mission_objects.h"
#include "mission/mission_script.h"
#include "shell/application.h"
#include "shell/game_systems.h"
#include "shell/state_game.h"
#include "world/effect_instance.h"
#include "world/effect_params.h"
#include "world/effect_spawner.h"
#include "world/sound_params.h"
#include "z3k/null_object.h"
#include "z3k/renderer.h"
#include "z3k/scene.h"

// The "audio" table keeps its own count of the sounds; it must be the host's.
static_assert(mission_script_c::k_max_sounds == k_max_script_sounds);

namespace {

// The animation time that full progress maps to: with 4 steps announced, the second
// LoadingProgress call draws the scene at 2 / 4 * 8 = 4 seconds.
constexpr float k_loading_seconds = 8.0f;

// The decimal value of a text argument; a text that is no number (or no text) is 0.
int32_t TextId(lua_State* _state, int _index) {
  // lua_tostring also turns a number into text, so an id may come as 12 or "12"; atoi stops at the
  // first character that is no digit, so "12a" reads as 12.
  const char* text = lua_tostring(_state, _index);
  return text ? static_cast<int32_t>(std::atoi(text)) : 0;
}

// Draws and swaps a whole frame from inside the running command, without waiting for the game's
// own frame. Without a loading scene it does nothing, so LoadingProgress may be called with no
// screen up.
void DrawLoadingScreen(mission_script_c* _host) {
  scene_c* scene = _host->loading_scene;
  if (!scene) return;
  // Without steps the animation shows its end.
  float t = _host->loading_steps > 0.0f ? _host->loading_progress / _host->loading_steps : 1.0f;
  // The progress counts calls and may pass the announced steps: with 4 steps, a fifth call gives
  // 1.25 and is held at the end of the animation.
  if (t > 1.0f) t = 1.0f;
  // The time is worked out anew from the progress, as a place in the animation and not as the time
  // since the last draw.
  scene->Process(t * k_loading_seconds, false);
  scene->Prepare();
  renderer_c* renderer = _host->level->systems ? _host->level->systems->GetRenderer() : nullptr;
  if (!renderer) return;
  renderer->SetViewportFraction(0.0f, 0.0f, 1.0f, 1.0f, 1.0f);
  renderer->Clear(vector3_c(0.0f, 0.0f, 0.0f), 0.0f, true, true, true);
  renderer->BeginRender();
  scene->Render();
  renderer->EndRender();
  renderer->Swap(false);
}

}  // namespace

Z_MISSION_COMMAND(Music) {
  // No name only stops the music.
  if (application_c* application = g_application)
    application->PlayMusic(lua_tostring(_state, 1), ReadFloat(_state, 2), ReadFloat(_state, 3));
  return 0;
}

// The script gives one number, which serves as both arguments of the application's FadeMusic.
Z_MISSION_COMMAND(FadeMusic) {
  const float value = ReadFloat(_state, 1);
  if (application_c* application = g_application) application->FadeMusic(value, value);
  return 0;
}

// Without the game's systems the script reads a gain of 1.
Z_MISSION_COMMAND(GetMusicGain) {
  state_game_c* level = CommandLevel(_state);
  lua_pushnumber(_state, level->systems ? level->systems->GetSettings().music_volume : 1.0f);
  return 1;
}

// Answers true whatever the state of the music.
Z_MISSION_COMMAND(GetFastMusic) {
  lua_pushboolean(_state, 1);
  return 1;
}

Z_MISSION_COMMAND(FadeScreen) {
  CommandLevel(_state)->FadeScreen(ReadFloat(_state, 1));
  return 0;
}

Z_MISSION_COMMAND(StartHalu) {
  CommandLevel(_state)->StartHalu();
  return 0;
}

Z_MISSION_COMMAND(StopHalu) {
  CommandLevel(_state)->StopHalu();
  return 0;
}

// The limit is on loads, not on distinct files: loading the same file twice takes two places.
Z_MISSION_COMMAND(HUD) {
  const char* file = ReadName(_state, 1, "HUD");
  mission_script_c* host = mission_script_c::FromCommand(_state);
  mission_script_c::CheckRoom("HUD", host->hud_definitions, mission_script_c::k_max_hud_definitions,
                              "HUD definitions");
  // Counted before the load: a definition that fails half-way has added what it read.
  ++host->hud_definitions;
  CommandLevel(_state)->LoadHud(file);
  return 0;
}

Z_MISSION_COMMAND(PlayCutScene) {
  if (lua_gettop(_state) != 1) throw std::runtime_error("CommandPlayCutScene: invalid # of args");
  CommandLevel(_state)->PlayCutScene(ReadName(_state, 1, "PlayCutScene"));
  return 0;
}

// The ninth argument picks the path. Below 1, or when it is no number, the message goes straight
// to the HUD. From 1 up it becomes an objective that the host keeps, so that Process can bring it
// back through RefreshObjectives when the player presses the objective action. Either way the
// script gets the id of the message shown.
Z_MISSION_COMMAND(ShowMessage) {
  mission_script_c* host = mission_script_c::FromCommand(_state);
  const int32_t mode = lua_isnumber(_state, 9) ? ReadInt(_state, 9) : 0;
  // Refused before the text is looked up, so that a script asking again and again costs little.
  if (const hud_c* hud = host->level->hud; hud && mode < 1)
    mission_script_c::CheckRoom("ShowMessage", hud->GetMessages().size(), mission_script_c::k_max_messages,
                                "messages");
  const char* key = lua_tostring(_state, 1);
  const char16_t* text = g_application ? g_application->GetLocalStrings().Find(key) : nullptr;
  if (!text) throw std::runtime_error(string_c("Game String '%s' not found!", key ? key : "").GetData());

  mission_objective_t message;
  message.text = text;
  message.panel = ReadInt(_state, 2);
  message.font = ReadInt(_state, 3);
  message.colour = ReadColor255(_state, 4);
  message.talking_head = ReadInt(_state, 5);
  message.speech = lua_tostring(_state, 6);
  message.display_time = ReadFloat(_state, 7);
  // A negative time asks for one that fits the text, at 15 characters a second plus one second: 60
  // characters stay for 60 / 15 + 1 = 5 seconds.
  if (message.display_time < 0.0f) message.display_time = static_cast<float>(message.text.size()) / 15.0f + 1.0f;

  int32_t id = 0;
  if (mode >= 1) {
    // Mode 1 starts the list anew, so the limit below counts from zero; a higher mode adds to the
    // objectives already there.
    if (mode == 1) host->objectives.clear();
    mission_script_c::CheckRoom("ShowMessage", host->objectives.size(), mission_script_c::k_max_objectives,
                                "objectives");
    // The speech name stays with the objective for later refreshes, so its length is bounded
    // before the host takes it.
    mission_script_c::CheckName("ShowMessage", message.speech.GetData());
    host->objectives.push_back(std::move(message));
    // This shows each objective that is not on the screen at the moment, but speaks just the last
    // one, which is the one added here.
    id = host->RefreshObjectives(true);
  } else {
    id = MissionHudShowMessage(host->level, message.text, message.panel, message.font, message.colour,
                               message.talking_head, message.speech.GetData(), message.display_time,
                               ReadNumberFlag(_state, 8));
  }
  lua_pushnumber(_state, id);
  return 1;
}

// The id goes back to the script as text, and RemoveMissionTargetIcon and ChangeMissionTargetIcon
// turn it into a number again with TextId. All limits are checked before the HUD is changed.
Z_MISSION_COMMAND(AddMissionTargetIcon) {
  const int count = lua_gettop(_state);
  if (count < 2) throw std::runtime_error("AddMissionTargetIcon(): expected at least 2 arguments.");
  state_game_c* level = CommandLevel(_state);
  const int32_t kind = ReadInt(_state, 1);
  const char* icon = lua_tostring(_state, 2);
  const int32_t number = count >= 3 ? ReadInt(_state, 3) : 0;
  std::vector<game_object_c*> objects;
  if (count >= 4)
    ForEachObjectId(_state, 4, "AddMissionTargetIcon", [&](int32_t _id) {
      if (game_object_c* object = GetGameObjectAsGameObject(level->GetObjectManager(), _id))
        objects.push_back(object);
    });
  // Here -1 means that the script named no id, and it matches no icon below. Text that is no
  // number reads as 0 and does count as an id.
  const int32_t id = count >= 5 && !lua_isnil(_state, 5) ? TextId(_state, 5) : -1;
  if (const hud_c* hud = level->hud) {
    const std::vector<mission_target_icon_t>& icons = hud->GetIcons();
    size_t held = 0;
    // The limit is on the objects of all icons together, so an object marked by two icons counts
    // twice.
    for (const mission_target_icon_t& shown : icons) held += shown.objects.size();
    CheckRoomFor("AddMissionTargetIcon", held, objects.size(), mission_script_c::k_max_icon_objects, "icon objects");
    const bool known = id >= 0 && std::any_of(icons.begin(), icons.end(),
                                              [&](const mission_target_icon_t& _shown) { return _shown.id == id; });
    // An id that is already shown is not held to the number of icons, so a script at the limit can
    // still address its own icons.
    if (!known)
      mission_script_c::CheckRoom("AddMissionTargetIcon", icons.size(), mission_script_c::k_max_target_icons,
                                  "target icons");
  }
  const int32_t given = MissionHudAddTargetIcon(level, kind, icon, number, objects, id);
  lua_pushstring(_state, string_c("%d", given).GetData());
  return 1;
}

Z_MISSION_COMMAND(RemoveMissionTargetIcon) {
  if (lua_gettop(_state) != 1) throw std::runtime_error("RemoveMissionTargetIcon(): expected 1 argument.");
  // lua_isstring accepts numbers too; any other type, such as the nil of a variable never set, is
  // passed over without an error.
  if (lua_isstring(_state, 1)) MissionHudRemoveTargetIcon(CommandLevel(_state), TextId(_state, 1));
  return 0;
}

Z_MISSION_COMMAND(ChangeMissionTargetIcon) {
  if (lua_gettop(_state) != 2) throw std::runtime_error("ChangeMissionTargetIcon(): expected 2 arguments.");
  if (lua_isstring(_state, 1))
    MissionHudChangeTargetIcon(CommandLevel(_state), TextId(_state, 1), lua_tostring(_state, 2));
  return 0;
}

Z_MISSION_COMMAND(LoadingScreen) {
  mission_script_c* host = mission_script_c::FromCommand(_state);
  state_game_c* level = host->level;
  // The draw comes from the generator that the timers' periods and the RandomInt command also use,
  // so it shifts the values they get later.
  const int n = level->random.RandomInt(1, 3);
  const string_c name("data\\menu\\gfx\\loading%d.z3k", n);
  ifs_file_c file(name.GetData());
  // Loaded before the earlier screen is deleted: if the load throws, the host still holds a valid
  // scene.
  std::unique_ptr<scene_c> scene(
      scene_c::Load(file, level->systems ? level->systems->GetRenderer() : nullptr));
  // The earlier screen is done with once a new one is shown.
  delete host->loading_scene;
  host->loading_scene = scene.release();
  host->loading_progress = 0.0f;
  // The number of steps is the second argument; the first is not read.
  host->loading_steps = ReadFloat(_state, 2);
  // Each draw ends with a swap, so drawing twice puts the same picture into both of two flipped
  // buffers.
  DrawLoadingScreen(host);
  DrawLoadingScreen(host);
  return 0;
}

Z_MISSION_COMMAND(LoadingProgress) {
  mission_script_c* host = mission_script_c::FromCommand(_state);
  // Counted even when no loading screen is up; the next LoadingScreen sets it back to 0.
  host->loading_progress += 1.0f;
  DrawLoadingScreen(host);
  DrawLoadingScreen(host);
  return 0;
}

// Plays an effect, a sound or both at one place, which is worked out first: the named point of the
// object, else the object itself, else the world's origin when the id has no object. The two
// halves are independent, so an empty effect name still lets the sound play.
Z_MISSION_COMMAND(PlayFX) {
  state_game_c* level = CommandLevel(_state);
  game_object_c* object = GetGameObjectAsGameObject(level->GetObjectManager(), ReadInt(_state, 1));
  vector3_c position(0.0f, 0.0f, 0.0f);
  euler_c orientation;
  if (object) {
    position = object->GetPosition();
    orientation = object->GetOrientation();
    const char* point_name = lua_tostring(_state, 2);
    const null_point_t* point = point_name ? object->FindNull(point_name) : nullptr;
    if (point) {
      matrix4x3_c carrier;
      if (null_object_c* model = object->GetModel())
        carrier = model->GetMatrix();
      else
        object->GetTransform(carrier);
      // The point is given in the model's space; multiplying by the carrier's matrix on the right
      // takes it into the world.
      position = point->first * carrier;
      const matrix3x3_c carrier_rotation{euler_c(carrier)};
      const matrix3x3_c point_rotation{euler_c(point->second.x, point->second.y, point->second.z)};
      // The point's own turn is applied first, then the carrier's. Swapping the factors would turn
      // the point about the wrong axes whenever both are rotated.
      orientation = euler_c(point_rotation * carrier_rotation);
    }
  }

  effect_spawner_c* spawner = level->GetEffectSpawner();
  const char* effect_file = lua_tostring(_state, 3);
  if (effect_file && *effect_file) {
    if (spawner)
      mission_script_c::CheckRoom("PlayFX", spawner->GetEffects().size(), mission_script_c::k_max_effects, "effects");
    effect_params_t effect;
    effect.file = effect_file;
    effect.time = ReadFloat(_state, 4);
    effect.camera_shock_duration = 0.0f;
    effect.high_priority = true;
    effect_instance_c* instance =
        spawner ? spawner->SpawnExplosion(effect, position, vector3_c(0.0f, 0.0f, 0.0f)) : nullptr;
    if (instance) instance->SetRotation(vector3_c(orientation.heading, orientation.pitch, orientation.bank));
    // When nothing was spawned this stores null, so the flag never leaves an earlier effect as the
    // camera's.
    if (ReadLuaFlag(_state, 5)) level->camera_effect = instance;
  }

  // The number of arguments decides, not the sixth one's value: a nil there still counts, and
  // leaves the sound without a file.
  if (lua_gettop(_state) >= 6 && spawner) {
    sound_desc_t sound;
    if (const char* file = lua_tostring(_state, 6)) sound.files.emplace_back(file);
    sound.volume = ReadFloat(_state, 7);
    sound.nominal_dist = ReadFloat(_state, 8);
    // Just an exact 0 is replaced by 200; a negative distance is passed on as it is.
    if (sound.nominal_dist == 0.0f) sound.nominal_dist = 200.0f;
    sound.cut_dist = 10000.0f;
    sound.doppler_coef = 1.0f;
    sound.is_3d = ReadNumberFlag(_state, 9);
    spawner->PlaySound(sound, position, vector3_c(0.0f, 0.0f, 0.0f));
  }
  return 0;
}

Z_MISSION_COMMAND(RandomInt) {
  const int32_t upper = ReadInt(_state, 2);
  int32_t value = CommandLevel(_state)->random.RandomInt(ReadInt(_state, 1), upper);
  // Caps the generator's result, so the script never sees a number above its second argument, even
  // with the bounds given as 5 and 2.
  if (value > upper) value = upper;
  lua_pushnumber(_state, value);
  return 1;
}
