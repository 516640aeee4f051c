// The root of a scene graph: an aggregate that also carries what a whole picture needs (ambient light, fog,
// background and foreground, environment maps, a viewport, clip distances, a time range, a current camera) and the
// per-frame lists the renderer draws from. A scene nested in another aggregate is processed and collected as an
// aggregate by its owner; its own frame operations do nothing while it has an owner.
#pragma once

#include <cstdint>
#include <vector>

#include "core/vector.h"
#include "z3k/aggregate.h"
#include "z3k/fog.h"
#include "z3k/geom_contact.h"
#include "z3k/record.h"

class map_c;
class process_c;

// Render flag bits of a scene.
enum scene_flag_e : uint32_t {
  k_scene_looping = 0x10000,           // Process wraps the time into the time range
  k_scene_clear_color = 0x20000,       // ClearBackground clears the colour buffer when there is no background map
  k_scene_wireframe = 0x40000,         // carried for the renderer
  k_scene_fog = 0x80000,               // carried for the renderer
  k_scene_bounding_boxes = 0x2000000,  // the renderer outlines every listed object's box
};

// Channel ids of the scene's animatable fields, in this order: ambient colour (3), ambient intensity, fog colour
// (3), fog near, far and last value, background colour (3), foreground dissolve.
constexpr uint32_t k_channel_scene_first = 33;
constexpr uint32_t k_channel_scene_last = 46;

// The scene's four maps.
enum scene_map_e {
  k_scene_illumination_map,
  k_scene_reflection_map,
  k_scene_background_map,
  k_scene_foreground_map,
  k_scene_map_count,
};

class scene_c : public aggregate_c {
 public:
  static constexpr uint32_t k_tag = RecordTag("SCNE");
  static constexpr uint32_t k_version = 11;

  scene_c(const string_c& _name, renderer_c* _renderer);
  // A deep copy; the current camera is the copy's camera at the source's position. Per-frame lists start empty.
  scene_c(const scene_c& _other);
  ~scene_c() override;

  const char* GetClassName() const override { return "scene_c"; }

  scene_c* Clone() const override;
  void Save(ofs_file_c& _file) const override;
  // The aggregate's, then the maps and the processes.
  void SetRenderer(renderer_c* _renderer) override;
  // The first camera added becomes current.
  camera_c* AddCamera(camera_c* _camera) override;
  camera_c* RemoveCamera(camera_c* _camera) override;
  light_c* RemoveLight(light_c* _light) override;
  // Also empties the render lists of this scene and of every enclosing scene.
  null_object_c* RemoveObject(null_object_c* _object) override;

  // Frame operations, in this order each frame: Process, Prepare, then Render (optionally after ClearBackground).
  // Returns the scene time.
  float Process(float _time, bool _animate_all);
  // Transforms, projection and the per-frame lists; needs a renderer and a current camera. A nested scene passes it
  // on as an aggregate does and builds no lists.
  void Prepare() override;
  using aggregate_c::Render;
  void Render();
  void ClearBackground();

  // Picking; each returns the object hit (or null) and fills _out (a fresh record when nothing was hit).
  using aggregate_c::RayTest;
  null_object_c* RayTest(hit_t* _out, const ray_t& _ray, bool _want_normal, bool _exact, float _max_distance);
  // The same over the objects collected by the last Prepare.
  null_object_c* RayTestVisible(hit_t* _out, const ray_t& _ray, bool _want_normal, bool _exact, float _max_distance);
  // The current camera's ray through the viewport position (fractions from the top left corner).
  null_object_c* PickAt(hit_t* _out, float _x, float _y, bool _want_normal, bool _exact, float _max_distance);
  // Collides the objects of one group whose boxes overlap; returns the number of contacts in _contacts. Not
  // reentrant: the working lists are kept between calls.
  uint32_t CollideGroup(std::vector<geom_contact_t>& _contacts, uint32_t _group, bool _all);

  // Settings.
  // Width and height are clamped to [0, 1], then x and y so that the viewport stays inside the target.
  void SetViewport(float _x, float _y, float _width, float _height);
  float GetViewportX() const { return viewport_x; }
  float GetViewportY() const { return viewport_y; }
  float GetViewportWidth() const { return viewport_width; }
  float GetViewportHeight() const { return viewport_height; }
  // At least FLT_EPSILON.
  void SetAspect(float _aspect);
  float GetAspect() const { return aspect; }
  // Each at least FLT_EPSILON.
  void SetClipPlanes(float _near, float _far);
  void SetFarClip(float _far);
  float GetNearClip() const { return near_clip; }
  float GetFarClip() const { return far_clip; }
  // The offset becomes the scene's time offset.
  void SetTimeRange(float _offset, float _start, float _end, bool _looping);
  float GetTimeStart() const { return time_start; }
  float GetTimeEnd() const { return time_end; }
  void SetLooping(bool _looping) { SetFlag(k_scene_looping, _looping); }
  bool IsLooping() const { return GetFlags(k_scene_looping) != 0; }

  const vector3_c& GetAmbientColor() const { return ambient_color; }
  void SetAmbientColor(const vector3_c& _color) { ambient_color = _color; }
  float GetAmbientIntensity() const { return ambient_intensity; }
  void SetAmbientIntensity(float _intensity) { ambient_intensity = _intensity; }
  const fog_t& GetFog() const { return fog; }
  void SetFog(const fog_t& _fog) { fog = _fog; }
  const vector3_c& GetBackgroundColor() const { return background_color; }
  void SetBackgroundColor(const vector3_c& _color) { background_color = _color; }
  float GetForegroundDissolve() const { return foreground_dissolve; }
  void SetForegroundDissolve(float _dissolve) { foreground_dissolve = _dissolve; }

  // A still map of the image file (its own format, no mip maps, neither wrapped nor mip-mapped); a null or empty
  // name removes the map.
  void SetBackgroundMap(const char* _file);
  void SetForegroundMap(const char* _file);
  // The same with mip maps, switches left as they are.
  void SetGlobalIlluminationMap(const char* _file);
  void SetGlobalReflectionMap(const char* _file);
  map_c* GetMap(scene_map_e _slot) const { return maps[_slot]; }
  // Takes ownership of _map (may be null); the map it replaces is deleted.
  void SetMap(scene_map_e _slot, map_c* _map);
  map_c* GetBackgroundMap() const { return maps[k_scene_background_map]; }
  map_c* GetForegroundMap() const { return maps[k_scene_foreground_map]; }
  map_c* GetGlobalIlluminationMap() const { return maps[k_scene_illumination_map]; }
  map_c* GetGlobalReflectionMap() const { return maps[k_scene_reflection_map]; }

  camera_c* GetCurrentCamera() const { return current_camera; }
  // Null, or a camera of this scene's own camera list; anything else leaves the current camera.
  void SetCurrentCamera(camera_c* _camera);

  // A process of no scene joins this one; null otherwise.
  process_c* AddProcess(process_c* _process);
  // Takes a process of this scene out of the list without deleting it; null otherwise.
  process_c* RemoveProcess(process_c* _process);
  uint32_t GetProcessCount() const { return static_cast<uint32_t>(processes.size()); }
  process_c* GetProcess(uint32_t _index) const { return _index < processes.size() ? processes[_index] : nullptr; }

  // Per-frame lists of the last Prepare.
  const std::vector<light_c*>& GetFrameLights() const { return frame_lights; }
  const object_list_t& GetVisibleObjects() const { return visible_objects; }
  const object_list_t& GetRenderList(int _pass) const { return render_lists[_pass]; }

  // The field of one of the scene's channel ids (33-46), else null.
  float* GetSceneChannelField(uint32_t _index);
  // The channel table's resolver for this class's range, registered by Z3kStartup; null for objects of another class.
  static float* ChannelFieldOf(channel_animation_c& _object, uint32_t _index);

  // Empties the scene's own parts, then takes one block from _file and reads the SCNE body from it.
  static void ReadBody(ifs_file_c& _file, scene_c& _scene);
  // The SCNE record when it is next in _file, else what the importers make of the input, else null.
  static scene_c* Load(ifs_file_c& _file, renderer_c* _renderer);

 private:
  void SetStillMap(scene_map_e _slot, const char* _file, bool _mipmaps, bool _switches_off);
  void ClearFrameLists();
  void DeleteOwnParts();
  void CollectLights();
  void CollectObjects();
  void CollectShadowCasters();
  void SetViewportOnRenderer();
  null_object_c* RayTestList(const object_list_t& _list, hit_t* _out, const ray_t& _ray, bool _want_normal, bool _exact,
                             float _max_distance);

  vector3_c ambient_color{0.0f, 0.0f, 0.0f};
  float ambient_intensity = 1.0f;
  fog_t fog;
  vector3_c background_color{0.0f, 0.0f, 0.0f};
  map_c* maps[k_scene_map_count] = {};
  float foreground_dissolve = 0.0f;
  float viewport_x = 0.0f;
  float viewport_y = 0.0f;
  float viewport_width = 1.0f;
  float viewport_height = 1.0f;
  float aspect = 1.0f;
  float near_clip = 1.0f;
  float far_clip;
  float time_start = 0.0f;
  float time_end;
  std::vector<process_c*> processes;
  camera_c* current_camera = nullptr;
  std::vector<light_c*> frame_lights;
  object_list_t visible_objects;
  object_list_t render_lists[4];

  // Working lists of CollideGroup.
  struct end_point_t {
    float value;
    bool start;
    uint32_t index;
  };
  object_list_t group_candidates;
  std::vector<end_point_t> group_end_points[3];
};
