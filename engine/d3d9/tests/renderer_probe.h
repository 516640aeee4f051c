// The tests' view into d3d_renderer_c: the post-process fields, and a scene being rendered with the frame's light
// lists, as RenderScene would set them, so that the draw slots can be called on their own.
#pragma once

#include <vector>

#include "d3d9/d3d9_test.h"
#include "d3d9/d3d_renderer.h"

class d3d_renderer_probe_c {
 public:
  explicit d3d_renderer_probe_c(d3d_renderer_c& _renderer) : renderer_(_renderer) {}

  int Target() const { return renderer_.postprocess_target; }
  d3d_texture_c* Buffer(int _index) const { return renderer_.postprocess_buffers[_index]; }
  IDirect3DSurface9* CurrentTarget() const { return renderer_.CurrentRenderTarget(); }
  IDirect3DSurface9* BackBuffer() const { return renderer_.back_buffer; }

  void SetScene(scene_c* _scene) { renderer_.scene = _scene; }
  void SetProjection(const matrix4x4_c& _projection) { renderer_.SetProjection(_projection); }
  // Whether the device runs built-in vertex shader n (either of its programs).
  bool RunsVertexShader(int _shader) const {
    IDirect3DVertexShader9* current = d3d9_test::VertexShader(renderer_.GetDevice());
    return current &&
           (current == renderer_.vertex_shaders[_shader][0] || current == renderer_.vertex_shaders[_shader][1]);
  }
  std::vector<light_c*>& PointLights() { return renderer_.light_lists[1]; }
  void SetShadowLight(light_c* _light) { renderer_.shadow_light = _light; }
  void DrawShadowVolume(geom_object_c* _object) { renderer_.DrawShadowVolume(_object); }
  void DrawShadowDarkening() { renderer_.DrawShadowDarkening(); }

 private:
  d3d_renderer_c& renderer_;
};
