// The definition file and its handlers.
#include <cfloat>
#include <stdexcept>

#include "audio/decibel.h"
#include "audio/sound_system.h"
#include "core/ifs_file.h"
#include "core/script_loader.h"
#include "hud/hud.h"
#include "hud/hud_systems.h"
#include "world/effect_spawner.h"
#include "z3k/camera.h"
#include "z3k/font.h"
#include "z3k/light.h"
#include "z3k/scene.h"
#include "z3k/scene_file.h"

namespace {

// Turns a HUD definition script into live objects. LoadDefinition reads one command after another
// and ApplyCommand sends each to the Add or Set method for its keyword, which loads a file or
// looks up a named layer and records the result in the HUD's lists. Order in the script matters:
// named layers are searched for in the HUD scene, so the layer that contains them has to be added
// first. Objects added to the HUD scene are left for that scene to delete, while replaced views,
// lock-on sounds and frames outside the HUD scene are deleted here.
null_object_c* LoadFile(const char* _file) {
  ifs_file_c file(_file);
  return LoadObject(file, hud_systems::Renderer());
}

// A lock-on sound: a one-shot record, not 3-D, played from the origin. The HUD owns the source, since the effect
// spawner gives its sounds back to the pool once they stop, and these are stopped and started again all the time.
sound_source_c* MakeLockSound(const char* _file, float _volume) {
  world_systems_c* systems = GetWorldSystems();
  if (!systems || !systems->GetSoundSystem() || !_file || !*_file) return nullptr;
  sound_desc_t record;
  record.volume = _volume;
  record.nominal_dist = 0.0f;
  record.cut_dist = 10000.0f;
  record.doppler_coef = 1.0f;
  record.is_3d = false;
  record.files.push_back(_file);
  sound_source_c* voice = systems->GetStaticSound(_file, record.priority, 0u, false);
  if (!voice) return nullptr;
  voice->SetDistance(record.nominal_dist);
  voice->SetPitch(record.pitch);
  // The record's volume is in decibels, so it is turned into a linear gain before the global sound
  // volume scales it.
  voice->SetGain(float(DecibelToGain(record.volume)) * systems->GetSoundVolume());
  voice->SetPosition(vector3_c(0.0f, 0.0f, 0.0f));
  voice->SetVelocity(vector3_c(0.0f, 0.0f, 0.0f));
  voice->Play();
  return voice;
}

}  // namespace

// The loader holds the current command's parameters as well as reading the next one, which is why
// it is passed on as the command itself.
void hud_c::LoadDefinition(const char* _path) {
  energy_layers.clear();
  shield_layers.clear();
  script_loader_c loader(_path);
  while (const char* keyword = loader.ReadCommand()) ApplyCommand(keyword, loader);
}

// A keyword that matches nothing is passed over without an error.
void hud_c::ApplyCommand(const char* _keyword, const script_command_c& _c) {
  const string_c keyword(_keyword);
  struct anim_list_t {
    const char* keyword;
    std::vector<hud_anim_layer_t>* list;
  };
  // These commands differ only in the list they fill: each takes a layer name and the two times
  // between which the gauge is scrubbed.
  const anim_list_t anim_lists[] = {
      {"add_energy_anim_layer", &energy_layers},     {"add_shield_anim_layer", &shield_layers},
      {"add_altitude_anim_layer", &altitude_layers}, {"add_speed_anim_layer", &speed_layers},
      {"add_boost_anim_layer", &boost_layers},       {"add_ammo_anim_layer", &ammo_layers},
      {"add_charging_anim_layer", &charging_layers}, {"add_overheat_layer", &overheat_layers},
  };
  for (const anim_list_t& entry : anim_lists) {
    if (keyword != entry.keyword) continue;
    AddAnimLayer(*entry.list, _c.GetParameter(1), _c.GetFloat(2u), _c.GetFloat(3u));
    return;
  }
  if (keyword == "add_hud_view") {
    AddView(_c.GetValue("name"), _c.GetValue("file"));
  } else if (keyword == "add_hud_layer") {
    AddLayer(_c.GetParameter(1));
  } else if (keyword == "add_2dcam_layer") {
    // The layer is hidden here and only remembered, so a name that is not found leaves the earlier
    // secondary layer in place.
    if (null_object_c* layer = FindLayer(scene_, _c.GetParameter(1))) {
      layer->SetVisible(false, false);
      secondary_layer_ = layer;
    }
  } else if (keyword == "add_compass_anim_layer") {
    // The compass is rotated rather than scrubbed, so its two times are left at zero.
    AddAnimLayer(compass_layers, _c.GetParameter(1), 0.0f, 0.0f);
  } else if (keyword == "add_weapon_layer") {
    AddWeaponLayer(_c.GetParameter(1), _c.GetParameter(2), _c.GetFloat(3u), _c.GetFloat(4u));
  } else if (keyword == "add_weapon_sound") {
    AddWeaponSound(_c.GetInt(1u), _c.GetFloat(2u), _c.GetInt(3u), _c.GetParameter(4));
  } else if (keyword == "add_talking_head") {
    AddTalkingHead(_c.GetParameter(1), _c.GetFloat(2u), _c.GetFloat(3u), _c.GetFloat(4u), _c.GetFloat(5u));
  } else if (keyword == "add_sight") {
    // Key 0 is the sight's own; an add_frame command with kind 0 starts at key 10. The sight then
    // hangs on the HUD scene's first camera, which AddLayer can supply, so the HUD layer belongs
    // before this command.
    AddFrame(_c.GetParameter(1), 0, scene_);
    auto frame = frames_.find(0);
    if (frame != frames_.end()) frame->second.prototype->SetParent(scene_->GetCamera(0));
  } else if (keyword == "add_frame") {
    const char* file = _c.GetParameter(1);
    const int32_t kind = _c.GetInt(2u), placement = _c.GetInt(3u);
    // Kind and placement share one key: kind 2 with placement 0 gives 30, and with placement 1
    // gives 31. Placements have to stay within 0 to 9, or they run into the next kind's keys.
    const int32_t key = 10 * kind + 10 + placement;
    state_game_c* level = hud_systems::Level();
    // Placement 0 puts the frame in the HUD scene and any other value in the level's main scene.
    // Without a level the parent is null, and AddFrame then keeps the frame unattached.
    aggregate_c* parent = placement == 0 ? scene_ : (level ? level->GetMainScene() : nullptr);
    AddFrame(file, key, parent);
    auto frame = frames_.find(key);
    if (placement == 0 && frame != frames_.end()) frame->second.prototype->SetParent(scene_->GetCamera(0));
  } else if (keyword == "add_light") {
    AddLight(_c.GetVector3(1u), _c.GetFloat(2u), _c.GetInt(3u), _c.GetInt(4u), _c.GetVector3(5u));
  } else if (keyword == "show_frames") {
    show_frames_ = true;
  } else if (keyword == "add_font") {
    AddFont(_c.GetParameter(1), _c.GetFloat(2u), _c.GetInt(3u) != 0, _c.GetInt(4u) != 0);
  } else if (keyword == "add_panel") {
    const vector2_c position = _c.GetVector2(1u);
    // The extent is optional; the default of 1 by 1 gives WrapText a right margin of zero.
    AddPanel(position, _c.GetToken(2) ? _c.GetVector2(2u) : vector2_c(1.0f, 1.0f));
  } else if (keyword == "center_cursor") {
    centre_cursor_ = true;
  } else if (keyword == "hide_cursor") {
    cursor_shown_ = false;
  } else if (keyword == "always_locked") {
    always_locked_ = true;
  } else if (keyword == "avenger_control") {
    avenger_control_ = true;
  } else if (keyword == "lock_on_target_frame") {
    SetLockOnFrame(_c.GetParameter(1), _c.GetParameter(2), _c.GetParameter(3));
  }
}

// The file is loaded before the old view is touched, so a failed load keeps the view already
// stored under that name.
void hud_c::AddView(const char* _name, const char* _file) {
  null_object_c* view = LoadFile(_file);
  if (!view) return;
  view->SetVisible(false, false);
  if (auto* scene = dynamic_cast<scene_c*>(view))
    if (scene->GetCameraCount()) scene->SetCurrentCamera(scene->GetCamera(0));
  // A new name yields a null entry, which makes the delete below harmless; the reference lets the
  // same map slot be refilled without a second lookup.
  null_object_c*& entry = views_[string_c(_name)];
  delete entry;  // a replaced view is nobody's
  entry = view;
}

null_object_c* hud_c::AddLayer(const char* _file) {
  world_systems_c* systems = GetWorldSystems();
  null_object_c* layer = systems ? systems->GetObject(_file, false) : nullptr;
  if (!layer) return nullptr;
  scene_->AddObject(layer);
  auto* scene = dynamic_cast<scene_c*>(layer);
  // The HUD scene takes over the first camera of the first layer that has one; later layers keep
  // theirs. The camera is removed from its layer before it is added, so that it is never listed in
  // both scenes.
  if (scene && !scene_->GetCameraCount() && scene->GetCameraCount()) {
    camera_c* camera = scene->GetCamera(0);
    scene->RemoveCamera(camera);
    scene_->AddCamera(camera);
  }
  return layer;
}

// Searches the direct children first and only then descends, so a name near the top wins over the
// same name deeper down. An object that is not an aggregate casts to null, which ends the
// recursion.
null_object_c* hud_c::FindLayer(const aggregate_c* _aggregate, const char* _name) {
  if (!_aggregate || !_name) return nullptr;
  for (null_object_c* object : _aggregate->GetObjects())
    if (object->GetName() == _name) return object;
  for (null_object_c* object : _aggregate->GetObjects())
    if (null_object_c* found = FindLayer(dynamic_cast<const aggregate_c*>(object), _name)) return found;
  return nullptr;
}

// A name that is not found adds nothing and raises no error, unlike AddWeaponLayer, which throws.
void hud_c::AddAnimLayer(std::vector<hud_anim_layer_t>& _list, const char* _name, float _from, float _to) {
  if (null_object_c* layer = FindLayer(scene_, _name)) _list.push_back({layer, _from, _to});
}

void hud_c::AddTalkingHead(const char* _file, float _x, float _y, float _width, float _height) {
  world_systems_c* systems = GetWorldSystems();
  scene_c* head = systems ? systems->GetScene(_file, false) : nullptr;
  if (!head) return;
  head->ClearFlags(k_render_depth_test);
  head->SetViewport(_x, _y, _width, _height);
  // ShowMessage picks heads by their position in this list, counted from 1, so the order of the
  // commands sets the numbers. A head that fails to load takes no number.
  talking_heads_.push_back(head);
}

// Stores a hidden prototype under the key. Depth test and fog are cleared on the object and on its
// direct children, but not on anything deeper.
void hud_c::AddFrame(const char* _file, int32_t _key, aggregate_c* _parent) {
  null_object_c* object = LoadFile(_file);
  if (!object) return;
  object->SetVisible(false, false);
  object->ClearFlags(k_render_depth_test | k_render_fog);
  if (_parent) _parent->AddObject(object);
  if (auto* aggregate = dynamic_cast<aggregate_c*>(object)) {
    for (null_object_c* child : aggregate->GetObjects()) child->ClearFlags(k_render_depth_test | k_render_fog);
    DeleteLightsAndCameras(aggregate);
  }
  // The old frame under this key is dropped only now that the new file has loaded, so a failed
  // load leaves it in use.
  auto old = frames_.find(_key);
  if (old != frames_.end()) DropFrame(old->second);
  hud_frame_t& frame = frames_[_key];
  frame = hud_frame_t();
  // This also comes out true when there is no parent, so an unattached prototype is deleted by
  // DropFrame.
  frame.prototype = object;
  // Frames outside the HUD scene are the HUD's to delete.
  frame.in_main_scene = _parent != scene_;
}

// Nothing in these loops lowers the count except the delete, so they rely on the destructors
// taking a light or camera out of its aggregate.
void hud_c::DeleteLightsAndCameras(aggregate_c* _aggregate) {
  while (_aggregate->GetLightCount()) delete _aggregate->GetLight(_aggregate->GetLightCount() - 1);
  while (_aggregate->GetCameraCount()) delete _aggregate->GetCamera(_aggregate->GetCameraCount() - 1);
}

void hud_c::DropInstance(const hud_frame_t::instance_t& _instance) {
  if (!_instance.in_main_scene) return;  // the HUD scene deletes it
  // The clone leaves the main scene before it is deleted, so the level is not left holding a dead
  // pointer.
  if (state_game_c* level = hud_systems::Level()) level->RemoveFromMainScene(_instance.clone);
  delete _instance.clone;
}

// Instances go first, then the prototype, which is deleted only if the HUD scene does not own it.
// The map entry itself stays, and AddFrame refills it.
void hud_c::DropFrame(hud_frame_t& _frame) {
  for (auto& instance : _frame.instances) DropInstance(instance.second);
  _frame.instances.clear();
  if (_frame.in_main_scene) delete _frame.prototype;
  _frame.prototype = nullptr;
}

void hud_c::AddFont(const char* _face, float _size, bool _bold, bool _italic) {
  font_def_c def(_face, _size);
  def.bold = _bold;
  def.italic = _italic;
  def.shadow = 2;
  def.antialias = 2;
  // Messages choose a font by its place in this list, and the first one also draws the icon
  // counts.
  fonts_.push_back(new font_c(def, hud_systems::Renderer()));
}

void hud_c::AddPanel(const vector2_c& _position, const vector2_c& _extent) { panels_.push_back({_position, _extent}); }

void hud_c::AddLight(const vector3_c& _colour, float _intensity, int32_t _diffuse, int32_t _specular,
                     const vector3_c& _direction) {
  auto* light = new light_c("hud light");
  light->SetType(k_light_distant);
  light->SetColor(_colour);
  light->SetIntensity(_intensity);
  // Only the value 1 switches a component on; any other number switches it off.
  light->SetFlag(k_light_diffuse, _diffuse == 1);
  light->SetFlag(k_light_specular, _specular == 1);
  light_direction_ = _direction;
  light->SetRotation(euler_c(_direction));
  scene_->AddLight(light);
  // The scene holds the light, and this pointer is kept beside it for later access.
  light_ = light;
}

// If the frame file fails to load, the previous frame, its sounds and the lock state all stay as
// they were.
void hud_c::SetLockOnFrame(const char* _frame, const char* _locking, const char* _locked) {
  null_object_c* frame = LoadFile(_frame);
  if (!frame) return;
  delete lock_frame_;
  lock_frame_ = frame;
  delete locking_sound_;
  delete locked_sound_;
  locking_sound_ = MakeLockSound(_locking, 1.0f);
  locked_sound_ = MakeLockSound(_locked, 0.0f);
  if (locked_sound_) {
    // MakeLockSound returns a playing source, so both sounds are stopped here to stay silent until
    // a lock begins.
    locked_sound_->Stop();
    locked_sound_->SetGain(float(DecibelToGain(1.0f)));
  }
  if (locking_sound_) {
    locking_sound_->SetLooping(false);
    locking_sound_->Stop();
  }
  // The flags, the timer and the locked state are reset together, so a lock in progress does not
  // carry over to the new frame and sounds.
  locked_sound_started_ = locking_sound_started_ = false;
  scene_->AddObject(lock_frame_);
  lock_frame_->SetPosition(vector3_c(0.0f, 0.0f, 0.0f));
  lock_timer_ = 0.0f;
  locked_ = false;
}
