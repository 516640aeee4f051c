// The renderer's effect resource. Effects are not compiled on this device yet: every load fails with a line that
// says so, and the shader registry reports the effect as not defined.
#pragma once

#include <vector>

#include "core/matrix.h"
#include "core/vector.h"
#include "d3d9/d3d9.h"
#include "z3k/effect_ref.h"
#include "z3k/renderer_res.h"

class d3d_effect_c : public shader_res_c {
 public:
  explicit d3d_effect_c(const string_c& _key) : shader_res_c(_key) {}

  const effect_ref_c& GetEffectRef() const override { return effect_ref; }
  bool HasLayer(uint32_t) const override { return false; }
  bool SetMatrix(const char*, const float[16]) override { return false; }
  bool SetVector(const char*, float, float, float, float) override { return false; }
  bool SetColor(const char*, float, float, float, float) override { return false; }
  bool SetFloat(const char*, float) override { return false; }
  bool SetInt(const char*, int32_t) override { return false; }
  bool SetBool(const char*, bool) override { return false; }

  // Drawing with the effect: Begin sets the semantic parameters and answers the number of passes of the layer (0
  // without an effect), BeginPass starts the n-th pass of that layer, End ends the effect.
  int Begin(uint32_t /*_layer*/, const std::vector<const matrix4x3_c*>& /*_bones*/, const matrix4x3_c& /*_world*/,
            const matrix4x3_c& /*_inverse_world*/, const matrix4x3_c& /*_view*/, const matrix4x3_c& /*_inverse_view*/,
            const matrix4x4_c& /*_projection*/, const matrix4x3_c& /*_world_view*/,
            const matrix4x4_c& /*_view_projection*/, const matrix4x4_c& /*_world_view_projection*/,
            const vector3_c& /*_camera_position*/, float /*_dissolve*/, float /*_time*/) {
    return 0;
  }
  void BeginPass(uint32_t /*_layer*/, int /*_n*/) {}
  void End() {}

  bool Load(IDirect3DDevice9* _device, const effect_ref_c& _effect, bool _software_processing, string_c& _errors);
  void OnLostDevice() {}
  bool OnResetDevice() { return true; }

  effect_ref_c effect_ref;
  // Loaded for software vertex processing; drawn only with meshes made the same way.
  uint8_t software_processing = 0;
};
