// The fixed-function surface: colours, scalar weights, up to six texture maps and flags, which the renderer turns
// into lighting, blending and texture-stage states.
#pragma once

#include <cstdint>
#include <vector>

#include "core/string.h"
#include "core/vector.h"
#include "z3k/record.h"
#include "z3k/surface.h"

class map_c;

// Surface flag bits a material reads; the others are kept and saved.
enum material_flag_e : uint32_t {
  k_material_double_sided = 0x01,
  k_material_smoothing = 0x02,
  k_material_additive = 0x04,
  k_material_vertex_diffusion = 0x08,
  k_material_vertex_specularity = 0x10,
  k_material_lighting = 0x20,
  k_material_alpha_blending = 0x80,
};

// Channel ids of the seventeen animatable floats, luminosity red first, in the order of the fields.
constexpr uint32_t k_channel_material_first = 1;
constexpr uint32_t k_channel_material_last = 17;

class material_c : public surface_c {
 public:
  static constexpr uint32_t k_tag = RecordTag("MTRL");
  static constexpr uint32_t k_version = 10;
  static constexpr uint32_t k_color_map_count = 4;

  // All values 0, lit, no maps.
  material_c(const char* _name, renderer_c* _renderer);
  // The copy owns clones of the maps.
  material_c(const material_c& _other);
  ~material_c() override;

  // Stores the local time, which drawing passes on so that sequences show the right frame.
  float Animate(float _time) override {
    time = surface_c::Animate(_time);
    return time;
  }
  material_c* Clone() const override;
  void Save(ofs_file_c& _file) const override;
  // Hands the renderer to every map, colour maps first, then keeps it.
  void SetRenderer(renderer_c* _renderer) override;
  // Pass 0 when opaque, pass 2 when not.
  bool IsInPass(int _pass, float _dissolve) const override;
  uint32_t GetPasses(float _dissolve) const override { return IsOpaque(_dissolve) ? 1u : 4u; }
  void Draw(int _pass, float _dissolve) override;
  void PrefetchDrawing() const override;

  // Neither additive nor alpha-blended, and neither the transparency nor the object's dissolve above 0.
  bool IsOpaque(float _dissolve) const;
  // How many colour maps are set.
  uint32_t GetMapCount() const;

  // An index of 4 or more does nothing; a null or empty name empties the slot. The old map is deleted.
  void SetColorMap(int _index, const char* _file_name);
  void SetReflectionMap(const char* _file_name);
  // Loaded as a two-channel offset map.
  void SetBumpMap(const char* _file_name);
  // One frame per name in order; an empty list empties the slot.
  void SetColorMapSequence(int _index, const std::vector<string_c>& _file_names, int _first_frame,
                           float _frames_per_second, bool _loop, bool _ping_pong);

  // Null for an index of 4 or more.
  map_c* GetColorMap(int _index) const;
  map_c* GetReflectionMap() const { return reflection_map; }
  map_c* GetBumpMap() const { return bump_map; }
  renderer_c* GetRenderer() const { return renderer; }
  float GetTime() const { return time; }

  // The field of a channel id of the material range, null for other ids.
  float* GetChannelField(uint32_t _index);
  // The channel table's resolver for this class's range, registered by Z3kStartup; null for objects of another class.
  static float* ChannelFieldOf(channel_animation_c& _object, uint32_t _index);

  // A new material from the MTRL record next in _file; null when another record is next (nothing read) or the
  // version is wrong (the record is skipped and logged).
  static material_c* Load(ifs_file_c& _file, renderer_c* _renderer);
  // The body block: the surface part, the seventeen values, then one sub-chunk per map that is set. Reading drops
  // every map first; sub-chunks of other tags are skipped.
  void SaveBody(ofs_file_c& _file) const;
  void LoadBody(ifs_file_c& _file);

  vector3_c luminosity;
  vector3_c ambient;
  vector3_c diffusion;
  vector3_c specularity;
  float shininess = 0.0f;
  float transparency = 0.0f;
  float reflectivity = 0.0f;
  float bumpiness = 0.0f;
  float alpha_threshold = 0.0f;

 protected:
  // The items of the body block.
  void SaveBodyItems(ofs_file_c& _block) const;
  void DeleteMaps();
  // Puts _map into _slot and deletes the map that stood there.
  static void ReplaceMap(map_c*& _slot, map_c* _map);
  map_c* MakeStillMap(const char* _file_name, int _format) const;

  map_c* color_maps[k_color_map_count] = {};
  map_c* reflection_map = nullptr;
  map_c* bump_map = nullptr;
  float time = 0.0f;
  renderer_c* renderer = nullptr;
};

ofs_file_c& operator<<(ofs_file_c& _file, const material_c& _material);
ifs_file_c& operator>>(ifs_file_c& _file, material_c& _material);
