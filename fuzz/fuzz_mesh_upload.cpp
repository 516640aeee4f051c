// Engine scene files over arbitrary bytes, loaded with the Direct3D renderer on the headless device: every mesh
// they define goes through the mesh resource's load and every part is drawn.
#include <cstdint>
#include <cstdlib>
#include <memory>

#include <epoxy/gl.h>

#include "core/core_startup.h"
#include "core/ifs_file.h"
#include "d3d9/d3d_mesh.h"
#include "d3d9/d3d_renderer.h"
#include "z3k/aggregate.h"
#include "z3k/emitter.h"
#include "z3k/null_object.h"
#include "z3k/scene_file.h"
#include "z3k/trail.h"
#include "z3k/z3k_startup.h"

#include "no_files.h"

namespace {

d3d_renderer_c* SharedRenderer() {
  static d3d_renderer_c* renderer = [] {
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
    d3d_renderer_c* made = new d3d_renderer_c(d3d_render_config_c());
    made->SetResolution(16, 16, 16, 16);
    if (!made->CreateDevice(nullptr, true)) std::abort();
    return made;
  }();
  return renderer;
}

// A trail's ribbon has room for every segment its record asks for, up to 65,536 vertices in two meshes, and an
// emitter four vertices for each of up to 16,384 particles; filling them is most of a run and reaches nothing a
// short ribbon or a small cloud does not.
constexpr int k_trail_segments = 64;
constexpr uint32_t k_emitter_particles = 64;

void CapUploads(null_object_c* _object) {
  if (auto* trail = dynamic_cast<trail_c*>(_object)) {
    if (trail->GetSegmentCount() > k_trail_segments) trail->SetSegmentCount(k_trail_segments);
  }
  if (auto* emitter = dynamic_cast<emitter_c*>(_object)) {
    if (emitter->GetParticleCount() > k_emitter_particles) emitter->SetParticleCount(k_emitter_particles);
  }
  if (auto* aggregate = dynamic_cast<aggregate_c*>(_object)) {
    for (uint32_t i = 0; i < aggregate->GetObjectCount(); ++i) CapUploads(aggregate->GetObject(i));
  }
}

// The renderer's own sprite quads are the same 256 parts in every run: one of them reaches what all of them would.
void DrawMeshes(d3d_renderer_c* _renderer) {
  IDirect3DDevice9* device = _renderer->GetDevice();
  device->SetFVF(D3DFVF_XYZ);
  for (const linked_ptr_c<d3d_mesh_c>& mesh : _renderer->GetMeshList()) {
    device->SetStreamSource(0, mesh->vertex_buffer, 0, mesh->stride);
    device->SetIndices(mesh->index_buffer);
    if (mesh.Get() == _renderer->GetSpriteGeometry()) {
      mesh->Draw(0);
    } else {
      mesh->DrawAll();
    }
    mesh->Update();
  }
  device->SetStreamSource(0, nullptr, 0, 0);
  device->SetIndices(nullptr);
  // The software rasteriser frees a draw's data on its own threads once the draw is done: waiting for that here
  // keeps each run's allocations within the run, so the fuzzer's leak check is not run after every input.
  glFinish();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  CoreStartup();
  Z3kStartup();
  // The device's own allocations are made here, not in the first run, where they would read as a leak.
  SharedRenderer();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* _data, size_t _size) {
  if (_size > (1u << 20)) return 0;
  no_files_c::MakeCurrent();
  d3d_renderer_c* renderer = SharedRenderer();
  ifs_file_c in(_data, static_cast<uint32_t>(_size));
  for (int i = 0; i < 8; ++i) {
    const uint32_t start = in.GetPosition();
    std::unique_ptr<null_object_c> object(LoadObject(in, renderer));
    if (!object) {
      if (in.GetPosition() == start) break;
      continue;
    }
    CapUploads(object.get());
    object->Prepare();
    DrawMeshes(renderer);
  }
  renderer->PurgeShaders(0);
  renderer->PurgeGeometries(0);
  renderer->PurgeTextures(0);
  renderer->PurgeFonts(0);
  return 0;
}
