// The tests' view into d3d_renderer_c: the post-process fields, and a scene being rendered with the frame's light
// lists, as RenderScene would set them, so that the draw slots can be called on their own.
#pragma once

#include <cstring>
#include <memory>
#include <vector>

#include "d3d9/d3d9_test.h"
#include "d3d9/d3d_renderer.h"
#include "renderer_fixture.h"
#include "z3k/camera.h"
#include "z3k/scene.h"

class d3d_renderer_probe_c {
 public:
  explicit d3d_renderer_probe_c(d3d_renderer_c& _renderer) : renderer_(_renderer) {}

  int Target() const { return renderer_.postprocess_target; }
  d3d_texture_c* Buffer(int _index) const { return renderer_.postprocess_buffers[_index]; }
  IDirect3DSurface9* CurrentTarget() const { return renderer_.CurrentTarget(); }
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
  bool RunsPixelShader(int _shader) const {
    return d3d9_test::PixelShader(renderer_.GetDevice()) == renderer_.pixel_shaders[_shader];
  }
  // The four floats of a named constant of built-in vertex shader n.
  std::vector<float> VertexConstant(int _shader, const char* _name) const {
    ID3DXConstantTable* table = renderer_.vertex_constant_tables[_shader];
    D3DXHANDLE handle = table ? table->GetConstantByName(nullptr, _name) : nullptr;
    D3DXCONSTANT_DESC desc;
    UINT count = 1;
    if (!handle || FAILED(table->GetConstantDesc(handle, &desc, &count))) return {};
    return d3d9_test::VertexConstant(renderer_.GetDevice(), desc.RegisterIndex);
  }
  // After the test drew on the device itself: the cache knows nothing, so the renderer sends every state again.
  void ForgetStates() { std::memset(&renderer_.cache, 0x55, sizeof(renderer_.cache)); }
  void SetShadowLight(light_c* _light) { renderer_.shadow_light = _light; }
  void DrawShadowVolume(geom_object_c* _object) { renderer_.DrawShadowVolume(_object); }
  void DarkenShadows() { renderer_.DarkenShadows(renderer_.shadow_light); }

 private:
  d3d_renderer_c& renderer_;
};

// A renderer test with a scene being rendered: a camera at the origin looking along +z.
class scene_renderer_test_c : public renderer_fixture::renderer_test_c {
 protected:
  void MakeScene(d3d_renderer_c* _r, const char* _name) {
    scene = std::make_unique<scene_c>(_name, _r);
    scene->AddCamera(new camera_c("eye"));
    probe = std::make_unique<d3d_renderer_probe_c>(*_r);
    probe->SetScene(scene.get());
  }
  // Processed and prepared, with the camera's projection on the device.
  void PrepareScene(float _time) {
    scene->Process(_time, true);
    scene->Prepare();
    probe->SetProjection(scene->GetCurrentCamera()->GetProjection());
  }
  void TearDown() override {
    scene.reset();
    probe.reset();
    renderer_test_c::TearDown();
  }

  std::unique_ptr<scene_c> scene;
  std::unique_ptr<d3d_renderer_probe_c> probe;
};
