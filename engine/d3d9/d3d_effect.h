// The renderer's effect resource. Effects are not compiled on this device yet: every load fails with a line that
// says so, and the shader registry reports the effect as not defined.
#pragma once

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

  bool Load(IDirect3DDevice9* _device, const effect_ref_c& _effect, bool _software_processing, string_c& _errors);
  void OnLostDevice() {}
  bool OnResetDevice() { return true; }

  effect_ref_c effect_ref;
};
