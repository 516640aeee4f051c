/*
 * Gives the engine one abstract device to draw through and keeps the device-independent state
 * beside it: resource registries, the clipped viewport and the picture settings. A Define call
 * takes its key from the description, looks it up in the index when sharing, and on a miss goes
 * through the implementation's Create and Load slots. Callers hold counted references; dropping
 * the last one destroys nothing until a purge passes the resource to its Release slot. Set the
 * resolution before the viewport, which is clipped against it.
 */
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "core/string.h"
#include "z3k/renderer_res.h"

class vector2_c;
class vector3_c;
class image_c;
class scene_c;
class light_c;
class null_object_c;
class terrain_c;
class mesh_c;
class trail_c;
class emitter_c;
class anim_sprite_c;
class sprite_c;
class shader_c;
class material_c;
class geom_object_c;
class map_c;
class font_c;

// Registry keys hashed and compared as string_c compares them: letter case ignored, up to the first 0.
struct registry_key_hash_t {
  // Must fold letters exactly as the equality does, or two keys that compare equal could land in
  // different buckets and never be shared.
  size_t operator()(const string_c& _key) const;
};
struct registry_key_equal_t {
  bool operator()(const string_c& _a, const string_c& _b) const { return _a == _b; }
};

// The first registered resource of each key, so that sharing does not walk the registry.
template <typename R>
using registry_index_t = std::unordered_map<string_c, R*, registry_key_hash_t, registry_key_equal_t>;

// Writes the 256-entry ramp of one colour channel for the five picture settings.
void ComputeGammaRamp(float _brightness, float _contrast, float _gamma, float _levels, bool _inverted,
                      uint16_t _ramp[256]);

// The engine's only way to the graphics device. Implementations own the resource objects; the registries here only
// list them.
class renderer_c {
 public:
  renderer_c() = default;
  // A copy would list the same raw resource pointers, and a purge through one renderer would leave
  // them dangling in the other.
  renderer_c(const renderer_c&) = delete;
  renderer_c& operator=(const renderer_c&) = delete;
  virtual ~renderer_c();

  // Resources.
  virtual shader_res_c* CreateShader(const string_c& _key) = 0;
  // Reached through PurgeShaders, which then drops the pointer from the list and rebuilds the
  // index. A direct call would leave both pointing at the released resource.
  virtual void ReleaseShader(shader_res_c* _resource) = 0;
  // ReloadShader calls this again on a resource already loaded, so an implementation has to cope
  // with replacing earlier content. _errors is logged even when the result is true.
  virtual bool LoadShader(shader_res_c* _resource, const effect_ref_c& _effect, string_c& _errors) = 0;
  // A null result makes DefineGeometry return null with nothing registered.
  virtual geometry_res_c* CreateGeometry(const string_c& _key) = 0;
  virtual void ReleaseGeometry(geometry_res_c* _resource) = 0;
  virtual bool LoadGeometry(geometry_res_c* _resource, const geometry_def_c& _geometry, bool _dynamic,
                            bool _needs_vertex_shader) = 0;
  virtual texture_res_c* CreateTexture(const string_c& _key) = 0;
  virtual void ReleaseTexture(texture_res_c* _resource) = 0;
  virtual bool LoadTexture(texture_res_c* _resource, const texture_def_c& _texture) = 0;
  virtual font_res_c* CreateFont(const string_c& _key) = 0;
  virtual void ReleaseFont(font_res_c* _resource) = 0;
  virtual bool LoadFont(font_res_c* _resource, const font_def_c& _font) = 0;

  // Display.
  virtual void SetResolution(int _width, int _height, int _display_width, int _display_height);
  // The setters call this after storing the new value, so an implementation can fetch the current
  // ramp with GetGammaRamp. After changes made with _apply false, call it directly: a setter given
  // the value it already holds returns before it looks at _apply.
  virtual void SetGamma() = 0;
  virtual void ClearScreen() {}
  virtual bool Swap(bool _wait) = 0;
  virtual void Clear(const vector3_c& _color, float _transparency, bool _color_buffer, bool _depth_buffer,
                     bool _stencil_buffer) = 0;
  virtual void GrabScreen(image_c& _image) = 0;
  virtual void BeginPostprocess() = 0;
  virtual void EndPostprocess() = 0;
  virtual void BeginRender() = 0;
  virtual void EndRender() = 0;

  // Drawing.
  virtual void RenderScene(scene_c* _scene, const std::vector<light_c*>& _lights,
                           const std::vector<null_object_c*> _lists[4],
                           const std::vector<null_object_c*>& _visible) = 0;
  virtual void DrawTerrain(terrain_c* _terrain, mesh_c* _mesh, unsigned _vertex_part, unsigned _index_part) = 0;
  virtual void DrawTrail(trail_c* _trail, mesh_c* _segments_a, const vector3_c _last_a[2], mesh_c* _segments_b,
                         const vector3_c _last_b[2], float _time) = 0;
  virtual void DrawEmitter(emitter_c* _emitter, mesh_c* _particles, float _time) = 0;
  virtual void DrawAnimSprite(anim_sprite_c* _sprite, float _frame) = 0;
  virtual void DrawSprite(sprite_c* _sprite) = 0;
  virtual void RenderShader(shader_c* _shader, float _time) = 0;
  virtual void RenderMaterial(material_c* _material, float _time) = 0;
  virtual void DrawGeometryObject(geom_object_c* _object) = 0;
  virtual void Fill(const vector3_c& _color, float _transparency, bool _color_buffer, bool _depth_buffer,
                    bool _stencil_buffer) = 0;
  // No caller in the engine; a device draws the texture over the viewport, shifted by the offsets.
  virtual void DrawImage(texture_res_c* _texture, int _x, int _y, float _dissolve, bool _additive, bool _multiply) = 0;
  virtual void DrawMap(map_c* _map, float _dissolve, uint32_t _first, uint32_t _second) = 0;
  virtual void Blend(const vector3_c& _color, float _dissolve, bool _additive, bool _multiply) = 0;
  // No caller in the engine; a device draws a full-viewport pass when the amount is above 0.
  virtual void DrawMapMasked(map_c* _map, int _mode, float _amount, uint32_t _first, uint32_t _second) = 0;
  virtual void Glow(float _power, int _passes) = 0;
  virtual void Blur(float _amount, const vector2_c& _center, float _angle, int _passes, bool _spin, bool _zoom) = 0;
  virtual void DrawText(font_c* _font, int _x, int _y, int _width, int _height, const char16_t* _text,
                        const vector3_c& _color, float _transparency) = 0;

  // Viewport, clipped to the target.
  void SetViewport(int _x, int _y, int _width, int _height, float _aspect);
  // Fractions of the target size, truncated towards zero before clipping: 0.5 of a target 801 wide
  // is 400.
  void SetViewportFraction(float _x, float _y, float _width, float _height, float _aspect);

  // Picture settings: clamped; a changed value with _apply set reaches the display through SetGamma.
  void SetBrightness(float _value, bool _apply);
  // Stops just short of -1 and 1, because the ramp's slope tan((c + 1) pi / 4) grows without bound
  // towards 1. At 0 the slope is 1.
  void SetContrast(float _value, bool _apply);
  // Held at FLT_EPSILON or above, since the ramp raises to the power 1 / gamma; there is no upper
  // limit.
  void SetGammaLevel(float _value, bool _apply);
  // Clamped to 0..1, where 1 means no quantising. At 0 the step factor is about 0.0043, so inputs
  // 0 to 116 become 0 and 117 to 255 become about 0.915, leaving two levels.
  void SetColorLevels(float _value, bool _apply);
  void SetInverted(bool _value, bool _apply);
  // The ramp of the current settings.
  void GetGammaRamp(uint16_t _ramp[256]) const;

  // Shared resources by description.
  shader_res_c* DefineShader(const effect_ref_c& _effect, bool _share);
  // The key is the description alone: when a shared resource is found, _dynamic and
  // _needs_vertex_shader are ignored and the earlier load stands.
  geometry_res_c* DefineGeometry(const geometry_def_c& _geometry, bool _share, bool _dynamic,
                                 bool _needs_vertex_shader);
  // Null when the image cannot be loaded or the resource cannot be created. Any other result
  // carries one reference, to be given back through ReleaseTextureResource, even if the device
  // load failed.
  texture_res_c* DefineTexture(const texture_def_c& _texture, bool _share);
  font_res_c* DefineFont(const font_def_c& _font, bool _share);
  // Loads the source again from the resource's own effect reference; if that fails, the device
  // content stays as it was. References and use stamps are untouched.
  void ReloadShader(shader_res_c* _resource);
  void ReloadTexture(texture_res_c* _resource);
  // _keep counts unreferenced shaders only: with 20 of them and _keep 16, the 4 with the oldest
  // stamps go.
  void PurgeShaders(uint32_t _keep);
  void PurgeGeometries(uint32_t _keep);
  void PurgeTextures(uint32_t _keep);
  void PurgeFonts(uint32_t _keep);

  // A purge can reorder and shorten these lists, so do not hold iterators across a Define or Purge
  // call.
  const std::vector<shader_res_c*>& GetShaders() const { return shaders; }
  const std::vector<geometry_res_c*>& GetGeometries() const { return geometries; }
  const std::vector<texture_res_c*>& GetTextures() const { return textures; }
  const std::vector<font_res_c*>& GetFonts() const { return fonts; }

  int GetTargetWidth() const { return target_width; }
  int GetTargetHeight() const { return target_height; }
  float GetDisplayAspect() const { return display_aspect; }
  int GetViewportX() const { return viewport_x; }
  int GetViewportY() const { return viewport_y; }
  int GetViewportWidth() const { return viewport_width; }
  int GetViewportHeight() const { return viewport_height; }
  float GetViewportAspect() const { return viewport_aspect; }
  float GetBrightness() const { return brightness; }
  float GetContrast() const { return contrast; }
  float GetGammaLevel() const { return gamma; }
  float GetColorLevels() const { return color_levels; }
  bool IsInverted() const { return inverted; }

 private:
  std::vector<shader_res_c*> shaders;
  std::vector<geometry_res_c*> geometries;
  std::vector<texture_res_c*> textures;
  std::vector<font_res_c*> fonts;
  // Raw pointers into the lists above; a release must be followed by a rebuild, as Purge does.
  registry_index_t<shader_res_c> shader_index;
  registry_index_t<geometry_res_c> geometry_index;
  registry_index_t<texture_res_c> texture_index;
  registry_index_t<font_res_c> font_index;
  // The next use stamp of each registry, advanced by every successful Define, shared or new, so
  // that a purge can find the least recently requested.
  uint32_t shader_uses = 0;
  uint32_t geometry_uses = 0;
  uint32_t texture_uses = 0;
  uint32_t font_uses = 0;
  int32_t target_width = 0;
  int32_t target_height = 0;
  // Height * 4 / (width * 3) of the display: 1 for 4:3, 0.75 for 1920 by 1080.
  float display_aspect = 1.0f;
  // Kept inside the target as it was at the last SetViewport: x -10 with width 100 becomes x 0,
  // width 90. The base SetResolution does not clip it again.
  int32_t viewport_x = 0;
  int32_t viewport_y = 0;
  int32_t viewport_width = 0;
  int32_t viewport_height = 0;
  float viewport_aspect = 1.0f;
  // The ramp applies levels, inversion, contrast, brightness and gamma in that order. These
  // defaults skip every one of those steps and leave it linear.
  float brightness = 0.0f;
  float contrast = 0.0f;
  float gamma = 1.0f;
  float color_levels = 1.0f;
  bool inverted = false;
};
