// The renderer's resource uploads against the same uploads issued directly in GL on the same context: a 2048x2048
// DXT1 chain, and 1,000 meshes of 1,000 vertices (positions, normals, one uv set, 16-bit indices). Also the frame
// operations at 640x480.
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "d3d9/d3d_mesh.h"
#include "d3d9/d3d_renderer.h"
#include "d3d_renderer_bench.h"
#include "d3d9/d3d_texture.h"
#include "image/texture_image.h"
#include "z3k/geometry_def.h"
#include "z3k/texture_def.h"

namespace {

// Times texture and mesh loading through the renderer's resource classes against hand-written GL
// calls, then times clear, swap and screen grab. Both sides of a comparison read the same source
// data, built once on first use and before the timed loop, so only the upload path differs.
// Renderer() has to run before any GL call because the direct variants work on its context. A
// glFinish inside the timed loops of the uploads, the clear and the swap makes the measured time
// include work the driver would otherwise leave queued.
constexpr int k_meshes = 1000, k_vertices = 1000;

d3d_renderer_c& Renderer() { return d3d9_bench::BenchRenderer(640, 480); }

// The static holds a pointer that is never deleted, so the chain lives until the process ends and
// no destructor runs at exit.
texture_def_c& Chain() {
  static texture_def_c* chain = [] {
    texture_def_c* made = new texture_def_c("chain", dxt1, true);
    texture_image_c* image = new texture_image_c(2048, 2048, dxt1, true, false);
    uint32_t seed = 1;
    for (int l = 0; l < image->Levels(); ++l) {
      image_c& level = image->Image(l);
      // A linear congruential generator supplies the bytes, starting from 1: the first step gives
      // 2745024, and shifting that right by 16 gives 41. The seed runs on from level to level, so
      // the content is the same in every run without the levels repeating each other.
      for (size_t i = 0; i < level.Size(); ++i) level.Data()[i] = uint8_t((seed = seed * 214013u + 2531011u) >> 16);
    }
    made->SetImage(image);
    return made;
  }();
  return *chain;
}

std::vector<geometry_def_c>& Meshes() {
  static std::vector<geometry_def_c>* meshes = [] {
    auto* made = new std::vector<geometry_def_c>();
    for (int m = 0; m < k_meshes; ++m) {
      made->emplace_back("mesh");
      // This reference is valid only until the next emplace_back, which may move the vector's
      // elements.
      geometry_def_c& g = made->back();
      g.vertex_format = vertex_format_t(1, 0, 0, 1, 0, 1);
      mesh_data_c* part = new mesh_data_c(k_triangle_list);
      g.parts.emplace_back(part);
      for (int v = 0; v < k_vertices; ++v) {
        part->points.emplace_back(float(v), float(m), 0.0f);
        part->normals.emplace_back(0.0f, 0.0f, 1.0f);
        part->uv_sets[0].emplace_back(float(v) / k_vertices, 0.5f);
        // 7 and 1000 share no factor, so the indices visit all 1,000 vertices once in a scattered
        // order: v = 143 gives 1001 % 1000 = 1. The largest is 999, which fits 16 bits.
        part->indices.push_back(uint32_t((v * 7) % k_vertices));
      }
    }
    return made;
  }();
  return *meshes;
}

void BM_TextureChainThroughRenderer(benchmark::State& _state) {
  IDirect3DDevice9* device = Renderer().GetDevice();
  texture_def_c& chain = Chain();
  for (auto _ : _state) {
    // Constructed inside the loop, so the texture's destruction is timed too, like
    // glDeleteTextures in the direct variant.
    d3d_texture_c texture{string_c("chain")};
    if (!texture.Load(device, chain, D3DFMT_UNKNOWN, false, nullptr)) std::abort();
    glFinish();
  }
}

void BM_TextureChainDirectGl(benchmark::State& _state) {
  // Called only for its GL context; the reference is not needed.
  Renderer();
  const texture_image_c& image = *Chain().GetImage();
  for (auto _ : _state) {
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    for (int l = 0; l < image.Levels(); ++l) {
      const image_c& level = image.Image(l);
      // GL checks the byte count against the level's dimensions. DXT1 takes 8 bytes per 4x4 block,
      // so level 0 needs 512 * 512 * 8 = 2,097,152 bytes.
      glCompressedTexImage2D(GL_TEXTURE_2D, l, GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, level.Width(), level.Height(), 0,
                             GLsizei(level.Size()), level.Data());
    }
    glFinish();
    glDeleteTextures(1, &texture);
  }
}

void BM_MeshesThroughRenderer(benchmark::State& _state) {
  IDirect3DDevice9* device = Renderer().GetDevice();
  std::vector<geometry_def_c>& meshes = Meshes();
  for (auto _ : _state) {
    // Keeps all the meshes of an iteration alive together; they are destroyed at its end, within
    // the timing.
    std::vector<std::unique_ptr<d3d_mesh_c>> loaded;
    for (const geometry_def_c& g : meshes) {
      loaded.emplace_back(new d3d_mesh_c(string_c("mesh")));
      if (!loaded.back()->Load(device, g, false, false)) std::abort();
    }
    glFinish();
  }
}

void BM_MeshesDirectGl(benchmark::State& _state) {
  Renderer();
  std::vector<geometry_def_c>& meshes = Meshes();
  // Two buffer names per mesh: 2 * m for vertices and 2 * m + 1 for indices, so mesh 3 uses
  // entries 6 and 7.
  std::vector<GLuint> buffers(2 * meshes.size());
  for (auto _ : _state) {
    glGenBuffers(GLsizei(buffers.size()), buffers.data());
    for (size_t m = 0; m < meshes.size(); ++m) {
      const mesh_data_c& part = *meshes[m].parts[0];
      // The same interleaved layout and stride: position, normal, uv, padded to 32 bytes.
      std::vector<uint8_t> vertices(part.points.size() * 32);
      // The copies fill offsets 0, 12 and 24 with 12, 12 and 8 bytes, which is the full 32-byte
      // stride.
      for (size_t v = 0; v < part.points.size(); ++v) {
        uint8_t* at = vertices.data() + v * 32;
        std::memcpy(at, &part.points[v], 12);
        std::memcpy(at + 12, &part.normals[v], 12);
        std::memcpy(at + 24, &part.uv_sets[0][v], 8);
      }
      std::vector<uint16_t> indices(part.indices.begin(), part.indices.end());
      glBindBuffer(GL_ARRAY_BUFFER, buffers[2 * m]);
      glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(vertices.size()), vertices.data(), GL_STATIC_DRAW);
      // Indices are uploaded through GL_ARRAY_BUFFER as well: the target does not tie a buffer to
      // one use, and the element array binding would belong to a vertex array object.
      glBindBuffer(GL_ARRAY_BUFFER, buffers[2 * m + 1]);
      glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(indices.size() * 2), indices.data(), GL_STATIC_DRAW);
    }
    glFinish();
    glDeleteBuffers(GLsizei(buffers.size()), buffers.data());
  }
}

void BM_Clear(benchmark::State& _state) {
  d3d_renderer_c& r = Renderer();
  for (auto _ : _state) {
    r.Clear(vector3_c(0.5f, 0.25f, 0.125f), 0.0f, true, true, false);
    glFinish();
  }
}

void BM_Swap(benchmark::State& _state) {
  d3d_renderer_c& r = Renderer();
  for (auto _ : _state) {
    if (!r.Swap(true)) std::abort();
    glFinish();
  }
}

void BM_GrabScreen(benchmark::State& _state) {
  d3d_renderer_c& r = Renderer();
  r.Swap(true);
  image_c grab;
  // The same image receives each grab, so its construction and destruction stay outside the
  // timing.
  for (auto _ : _state) r.GrabScreen(grab);
}

// Wall-clock time is reported because time spent waiting in glFinish need not show up as CPU time.
BENCHMARK(BM_TextureChainThroughRenderer)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TextureChainDirectGl)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MeshesThroughRenderer)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MeshesDirectGl)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Clear)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_Swap)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_GrabScreen)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
