// The Direct3D 9 renderer: one object owns one device and everything made for it (the state cache with the
// built-in shaders, the resource lists, the lookup textures and the sprite geometry).
#pragma once

#include <cstdint>
#include <list>
#include <vector>

#include "core/string.h"
#include "d3d9/d3d9.h"
#include "d3d9/d3d_display_config.h"
#include "d3d9/d3d_render_config.h"
#include "d3d9/d3d_setup.h"
#include "win32/display_api.h"
#include "z3k/linked_ptr.h"
#include "z3k/renderer.h"

class d3d_effect_c;
class d3d_font_c;
class d3d_mesh_c;
class d3d_texture_c;
class entity_c;
class matrix4x3_c;
class vector3_c;
struct text_vertex_t;

class d3d_renderer_c : public renderer_c, private d3d_setup_c, private d3d_render_config_c {
 public:
  static constexpr int k_specular_maps = 10;

  explicit d3d_renderer_c(const d3d_render_config_c& _options);
  using renderer_c::SetViewport;
  ~d3d_renderer_c() override;

  // Device for the current target size; false (device destroyed) on any failure.
  bool CreateDevice(HWND _window, bool _windowed);
  void DestroyDevice();
  // False while the device cannot be reset yet; throws d3d_error_c cause 2 when rebuilding after a reset fails.
  bool ResetDevice();
  bool GetDisplayModes(std::vector<d3d_display_config_c>& _modes);
  bool GetAdapterInfo(string_c& _driver, string_c& _description, string_c& _version);

  shader_res_c* CreateShader(const string_c& _key) override;
  void ReleaseShader(shader_res_c* _resource) override;
  bool LoadShader(shader_res_c* _resource, const effect_ref_c& _effect, string_c& _errors) override;
  geometry_res_c* CreateGeometry(const string_c& _key) override;
  void ReleaseGeometry(geometry_res_c* _resource) override;
  bool LoadGeometry(geometry_res_c* _resource, const geometry_def_c& _geometry, bool _dynamic,
                    bool _needs_vertex_shader) override;
  texture_res_c* CreateTexture(const string_c& _key) override;
  void ReleaseTexture(texture_res_c* _resource) override;
  bool LoadTexture(texture_res_c* _resource, const texture_def_c& _texture) override;
  font_res_c* CreateFont(const string_c& _key) override;
  void ReleaseFont(font_res_c* _resource) override;
  bool LoadFont(font_res_c* _resource, const font_def_c& _font) override;

  void SetResolution(int _width, int _height, int _screen_width, int _screen_height) override;
  void SetGamma() override;
  void ClearScreen() override;
  bool Swap(bool _wait) override;
  void Clear(const vector3_c& _color, float _transparency, bool _color_buffer, bool _depth_buffer,
             bool _stencil_buffer) override;
  void GrabScreen(image_c& _image) override;
  void BeginPostprocess() override;
  void EndPostprocess() override;
  void BeginRender() override;
  void EndRender() override;

  // Drawing comes with the scene, effect, screen and text drawing.
  void RenderScene(scene_c* _scene, const std::vector<light_c*>& _lights, const std::vector<null_object_c*> _lists[4],
                   const std::vector<null_object_c*>& _visible) override;
  void DrawTerrain(terrain_c* _terrain, mesh_c* _mesh, unsigned _vertex_part, unsigned _index_part) override;
  void DrawTrail(trail_c* _trail, mesh_c* _segments_a, const vector3_c _last_a[2], mesh_c* _segments_b,
                 const vector3_c _last_b[2], float _time) override;
  void DrawEmitter(emitter_c* _emitter, mesh_c* _particles, float _time) override;
  void DrawAnimSprite(anim_sprite_c* _sprite, float _frame) override;
  void DrawSprite(sprite_c* _sprite) override;
  void RenderShader(shader_c* _shader, float _time) override;
  void RenderMaterial(material_c* _material, float _time) override;
  void DrawGeometryObject(geom_object_c* _object) override;
  void Fill(const vector3_c& _color, float _transparency, bool _color_buffer, bool _depth_buffer,
            bool _stencil_buffer) override;
  void DrawImage(texture_res_c* _texture, int _x, int _y, float _transparency, bool _additive, bool _multiply) override;
  void DrawMap(map_c* _map, float _transparency, uint32_t _additive, uint32_t _multiply) override;
  void Blend(const vector3_c& _color, float _transparency, bool _additive, bool _multiply) override;
  // _mode is not used: the stages select the texture alone.
  void DrawMapMasked(map_c* _map, int _mode, float _reveal, uint32_t _additive, uint32_t _multiply) override;
  void Glow(float _power, int _passes) override;
  void Blur(float _amount, const vector2_c& _center, float _angle, int _passes, bool _spin, bool _zoom) override;
  void DrawText(font_c* _font, int _x, int _y, int _width, int _height, const char16_t* _text, const vector3_c& _color,
                float _transparency) override;

  // Fills a 64 x 64 lookup image of z^exponent with its mip chain in the lookup format and uploads it.
  bool CreateLookupTexture(IDirect3DDevice9* _device, d3d_texture_c* _texture, float _exponent);

  // Scene lights and draw order, run by RenderScene before it draws.
  enum light_list_e { k_fixed_lights, k_point_lights, k_diffuse_lights, k_specular_lights };
  void SortLightsByBrightness(const std::vector<light_c*>& _lights, std::vector<light_c*>& _out);
  // The depth an object is sorted by: the largest camera-space z of its box, its origin's z without a box.
  static float DepthKey(const null_object_c* _object);
  // Farthest first, except nearest first for list 0 with _flag set.
  void SortByDepth(const std::vector<null_object_c*>& _objects, std::vector<null_object_c*>& _out, int _list,
                   bool _flag);
  // True when _a's translation is strictly closer to _point than _b's.
  static bool NearerTo(const vector3_c& _point, const entity_c* _a, const entity_c* _b);
  // Fills the light lists from lights ordered by brightness, sets viewport and projection and the device lights.
  void PrepareLights(const std::vector<light_c*>& _lights, bool _want_shadow_light);
  const std::vector<light_c*>& GetLightList(light_list_e _list) const { return light_lists[_list]; }
  light_c* GetShadowLight() const { return shadow_light; }
  // A linear sort by 1024 buckets of the keys between _min and _max; _keys become the bucket numbers. Ascending is
  // stable; descending gives the buckets largest first, equal buckets in reverse input order.
  static void CountingSort(void** _out, void* const* _items, float* _keys, unsigned _count, float _min, float _max,
                           bool _descending);
  // Pre-transformed strips of four vertices from memory; the caller sets the states and the vertex format.
  static void DrawScreenRect(IDirect3DDevice9* _device, int _left, int _top, int _right, int _bottom, uint32_t _color);
  static void DrawScreenRectColorUV(IDirect3DDevice9* _device, const float _uv_top_left[2],
                                    const float _uv_bottom_right[2], int _left, int _top, int _right, int _bottom,
                                    uint32_t _color);

  // What the renderer holds, for its owner and its tests.
  IDirect3DDevice9* GetDevice() const { return d3d_device; }
  IDirect3D9* GetDirect3D() const { return direct3d; }
  uint32_t GetVertexProcessing() const { return device_vertex_processing; }
  const d3d_render_config_c& GetOptions() const { return *this; }
  const D3DPRESENT_PARAMETERS& GetPresentParameters() const { return present_parameters; }
  D3DFORMAT GetLookupFormat() const { return lookup_format_; }
  int32_t GetPresentParity() const { return present_parity; }
  bool IsDeviceLost() const { return device_lost; }
  bool IsInScene() const { return in_scene; }
  d3d_texture_c* GetDiffuseMap() const { return diffuse_map; }
  d3d_texture_c* GetSpecularMap(int _index) const { return specular_maps[_index]; }
  d3d_mesh_c* GetSpriteGeometry() const { return sprite_geometry; }
  const std::list<linked_ptr_c<d3d_effect_c>>& GetEffectList() const { return effect_list; }
  const std::list<linked_ptr_c<d3d_mesh_c>>& GetMeshList() const { return mesh_list; }
  const std::list<linked_ptr_c<d3d_texture_c>>& GetTextureList() const { return texture_list; }
  const std::list<linked_ptr_c<d3d_font_c>>& GetFontList() const { return font_list; }

 private:
  bool CreateBuiltinResources();
  void ReleasePostprocessBuffers();
  void ClearFields();

  // Scene drawing.
  // Where every drawing goes: the post-process buffer in use, else the back buffer.
  IDirect3DSurface9* CurrentTarget() const;
  // Pass 1 of DrawGeometryObject: the object's stencil shadow volume.
  void DrawShadowVolume(geom_object_c* _object);
  // After the shadow volumes of pass 1, when the shadow light's intensity is above 0: darkens the shadowed pixels.
  void DarkenShadows(light_c* _light);
  void PrepareObject(geom_object_c* _object);
  // What a material's bump, reflection and light lookup stages are made of.
  struct lighting_stages_t {
    d3d_texture_c* bump;
    map_c* bump_map;
    d3d_texture_c* reflection;
    map_c* reflection_map;
    float reflection_strength;
    bool diffuse_lookup, specular_lookup, lit;
  };
  // Adds those stages to the material block from _stage on, within _usable stages; the stage count after them.
  [[gnu::noinline]] int AddLightingStages(const material_c& _m, const lighting_stages_t& _l, int _stage, int _usable);
  void DrawBoundingBoxes(const std::vector<null_object_c*> _lists[4], const std::vector<null_object_c*>& _visible);
  // The screen fills' common states; _textured adds one uv set.
  void SetScreenStates(bool _textured);
  // Blending of DrawImage, DrawMap and Blend; false when nothing is to be drawn.
  bool SetTranslucency(float _transparency, bool _additive, bool _multiply, float* _alpha);
  // Stage 0 selects the texture's colour and _alpha_argument's alpha; the map's sampling, clamped, over the viewport.
  void DrawTexturedViewport(map_c* _map, IDirect3DBaseTexture9* _texture, uint32_t _alpha_argument, uint32_t _color);

  // Post-processing, effects and terrain.
  friend class d3d_renderer_probe_c;  // the tests' way to a scene being rendered
  bool CreatePostprocessBuffers();
  void SetPostprocessStates(int _pixel_shader, uint32_t _uv_sets);
  void SetPostprocessSource(int _pixel_shader, d3d_texture_c* _target, d3d_texture_c* _source, bool _linear);
  void SetEffectStates(const null_object_c* _object, bool _gouraud);
  void SetEffectColorMap(map_c* _map, float _time);
  float SetSpriteStates(sprite_c* _sprite);
  void DrawSpriteFrame(sprite_c* _sprite, map_c* _map, IDirect3DBaseTexture9* _texture);

  HWND window = nullptr;
  HDC window_dc = nullptr;
  IDirect3D9* direct3d = nullptr;
  IDirect3DDevice9* d3d_device = nullptr;
  uint32_t device_vertex_processing = k_hardware;
  D3DPRESENT_PARAMETERS present_parameters = {};
  IDirect3DSwapChain9* swap_chain = nullptr;
  IDirect3DSurface9* back_buffer = nullptr;
  int32_t present_parity = 0;
  d3d_texture_c* postprocess_buffers[4] = {};
  int32_t postprocess_target = -1;
  d3d_texture_c* diffuse_map = nullptr;
  d3d_texture_c* specular_maps[k_specular_maps] = {};
  d3d_mesh_c* sprite_geometry = nullptr;
  std::list<linked_ptr_c<d3d_effect_c>> effect_list;
  std::list<linked_ptr_c<d3d_mesh_c>> mesh_list;
  std::list<linked_ptr_c<d3d_texture_c>> texture_list;
  std::list<linked_ptr_c<d3d_font_c>> font_list;
  bool device_lost = false;
  bool in_scene = false;
  std::vector<light_c*> light_lists[4];
  light_c* shadow_light = nullptr;
  scene_c* scene = nullptr;
  int32_t current_pass = -1;
  geom_object_c* current_object = nullptr;
  int32_t current_surface = -1;
  std::vector<const matrix4x3_c*> bone_matrices;
  // The sorts' working storage, kept from frame to frame: four render lists and the visible objects, the lights, and
  // the keys of each kind.
  std::vector<null_object_c*> sorted_lists[5];
  std::vector<light_c*> sorted_lights;
  std::vector<float> light_keys;
  std::vector<float> object_keys;
  d3d_mesh_c* current_mesh_ = nullptr;
  // The current object's dissolve, as its surfaces are drawn with it, and whether its transform has unit scale.
  float current_dissolve_ = 0.0f;
  bool current_unit_scale_ = false;
  // RenderMaterial's working block, kept so that a call fills only the stages it uses.
  material_states_t material_states_;
  bool skinned_ = false;
  D3DFORMAT lookup_format_ = D3DFMT_UNKNOWN;

  // Text drawing.
  void DrawTextPass(d3d_texture_c* _atlas);
  std::vector<text_vertex_t> text_vertices_;
};
