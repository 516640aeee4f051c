// The renderer's effect resource: the effect compiled for the device, its first valid technique, the parameters the
// engine feeds by semantic, the textures its annotations name or describe, and the layer of every pass.
#pragma once

#include <cstdint>
#include <vector>

#include "core/matrix.h"
#include "core/vector.h"
#include "d3d9/d3d9.h"
#include "d3d9/d3dx9.h"
#include "z3k/effect_ref.h"
#include "z3k/linked_ptr.h"
#include "z3k/renderer_res.h"

class map_c;
class renderer_c;

// Layers of passes, by their "layer" annotation.
enum effect_layer_e : uint32_t { k_layer_opaque, k_layer_shadow, k_layer_transparent, k_layer_fx };

class d3d_effect_c : public shader_res_c {
 public:
  // The semantic handles, in the order Begin sets them.
  enum semantic_e {
    k_world_matrix_array,
    k_world,
    k_world_it,
    k_view,
    k_view_it,
    k_projection,
    k_world_view,
    k_world_view_it,
    k_view_projection,
    k_world_view_projection,
    k_camera_position,
    k_dissolve,
    k_time,
    k_semantic_count
  };

  explicit d3d_effect_c(const string_c& _key);
  ~d3d_effect_c() override;

  const effect_ref_c& GetEffectRef() const override { return effect_ref; }
  bool HasLayer(uint32_t _layer) const override;
  bool SetMatrix(const char* _parameter, const float _matrix[16]) override;
  bool SetVector(const char* _parameter, float _x, float _y, float _z, float _w) override;
  bool SetColor(const char* _parameter, float _r, float _g, float _b, float _a) override;
  bool SetFloat(const char* _parameter, float _value) override;
  bool SetInt(const char* _parameter, int32_t _value) override;
  bool SetBool(const char* _parameter, bool _value) override;

  // Compiles and binds the effect; _errors gets the compiler's messages. Every failure leaves it released.
  bool Load(IDirect3DDevice9* _device, renderer_c* _renderer, const effect_ref_c& _effect, bool _software_processing,
            string_c& _errors);
  // Drawing with the effect: Begin sets the semantic parameters and answers the number of passes of the layer (0
  // without an effect), BeginPass starts the n-th pass of that layer, End ends the effect.
  int Begin(uint32_t _layer, const std::vector<const matrix4x3_c*>& _bones, const matrix4x3_c& _world,
            const matrix4x3_c& _inverse_world, const matrix4x3_c& _view, const matrix4x3_c& _inverse_view,
            const matrix4x4_c& _projection, const matrix4x3_c& _world_view, const matrix4x4_c& _view_projection,
            const matrix4x4_c& _world_view_projection, const vector3_c& _camera_position, float _dissolve, float _time);
  void BeginPass(uint32_t _layer, int _n);
  void End();
  void OnLostDevice();
  bool OnResetDevice();
  void Release();

  IDirect3DDevice9* device = nullptr;
  renderer_c* renderer = nullptr;
  effect_ref_c effect_ref;
  // Loaded for software vertex processing; drawn only with meshes made the same way.
  uint8_t software_processing = 0;
  ID3DXEffect* effect = nullptr;
  D3DXEFFECT_DESC effect_desc{};
  D3DXHANDLE technique = nullptr;
  D3DXTECHNIQUE_DESC technique_desc{};
  D3DXHANDLE semantics[k_semantic_count] = {};
  uint32_t matrix_array_size = 0;
  std::vector<uint32_t> pass_layers;
  std::vector<linked_ptr_c<map_c>> textures;

 private:
  bool BindParameters(string_c& _errors);
  void BindSemantic(D3DXHANDLE _handle, const D3DXPARAMETER_DESC& _desc);
  void BindTexture(D3DXHANDLE _handle, const D3DXPARAMETER_DESC& _desc, string_c& _errors);
  void ReleaseObjects();
};
