// The grass field's blade rebuild over a window of 41 x 41 cells at 20 blades a cell, against the same blades
// appended to plain vectors; an update that stays in its cell; one follow step of the game camera controller.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "core/core_startup.h"
#include "core/random.h"
#include "hud/game_camera_controller.h"
#include "hud/grass.h"
#include "image/image.h"
#include "z3k/camera.h"
#include "z3k/geom_object.h"
#include "z3k/geometry_def.h"
#include "z3k/mesh.h"
#include "z3k/mesh_data.h"
#include "z3k/scene.h"
#include "z3k/z3k_startup.h"

namespace {

// 128 x 128 cells of side 1 over a flat area; every cell grows 20 blades of kind 0; radius 20 cells: R = 20.
constexpr int k_cells = 128;
// With 20 cells each way plus the eye's own cell the window is 41 x 41 = 1,681 cells, at most
// 33,620 blades. Around cell 64 it spans cells 44 to 84, so the edge of the field never cuts it.
constexpr float k_radius = 20.0f;

struct field_t {
  field_t() : scene("level", nullptr) {
    CoreStartup();
    Z3kStartup();
    char dir[] = "/tmp/bench_grass_XXXXXX";
    // mkdtemp writes the final name over the X's in place, which is why the template is a local
    // array and not a literal.
    folder = mkdtemp(dir);
    image_c density(k_cells, k_cells, bgr);
    density.Fill(bgra_c(0, 0, 255, 0));
    density.Save((folder + "/density.png").c_str());
    image_c height(k_cells + 1, k_cells + 1, grayscale);
    height.Fill(bgra_c(40, 40, 40, 0));
    height.Save((folder + "/height.png").c_str());
    grass = std::make_unique<grass_c>(20.0f, (folder + "/density.png").c_str(), (folder + "/height.png").c_str(),
                                      bounding_box_c(vector3_c(0, 0, 0), vector3_c(k_cells, 5, k_cells)), k_radius,
                                      0.5f, 1.0f, "grass.fx");
    camera = scene.AddCamera(new camera_c("eye"));
  }
  ~field_t() {
    std::remove((folder + "/density.png").c_str());
    std::remove((folder + "/height.png").c_str());
    // std::remove deletes a folder only when it is empty, so both images have to go first.
    std::remove(folder.c_str());
  }
  void MoveTo(float _x, float _z) {
    camera->SetPosition(vector3_c(_x, 2.0f, _z));
    grass->Update(nullptr, &scene);
  }
  const mesh_data_c& Part() const { return *grass->GetObject()->GetCurrentMesh()->GetGeometryDef().parts[0]; }

  std::string folder;
  scene_c scene;
  camera_c* camera;
  std::unique_ptr<grass_c> grass;
};

void BM_GrassRebuild(benchmark::State& _state) {
  field_t field;
  bool left = false;
  for (auto _ : _state) {
    // The two x values are the centres of neighbouring cells, so each update crosses a cell border
    // and has to rebuild the window.
    field.MoveTo(left ? 64.5f : 65.5f, 64.5f);
    left = !left;
  }
  // A blade is a quad of four points of its own.
  _state.counters["blades"] = float(field.Part().points.size() / 4);
}
BENCHMARK(BM_GrassRebuild)->Unit(benchmark::kMillisecond);

// The same blades, already placed and turned, appended to plain vectors.
void BM_GrassPlainVectors(benchmark::State& _state) {
  field_t field;
  field.MoveTo(64.5f, 64.5f);
  const mesh_data_c& built = field.Part();
  struct blade_t {
    vector3_c position;
    int turn;
  };
  std::vector<blade_t> blades;
  // The third and fourth points of a quad are its lower pair, and their midpoint is the blade's
  // root. The turn is not read back from the mesh but numbered through the 1,024 steps: point
  // 4,100 belongs to blade 1,025, which gets turn 1.
  for (size_t i = 0; i < built.points.size(); i += 4)
    blades.push_back({(built.points[i + 2] + built.points[i + 3]) * 0.5f, int(i / 4 % 1024)});
  std::vector<vector3_c> points;
  std::vector<vector2_c> uvs;
  std::vector<uint32_t> indices;
  for (auto _ : _state) {
    // clear() keeps the capacity, so after the first pass the appends no longer pay for growing
    // the vectors.
    points.clear();
    uvs.clear();
    indices.clear();
    for (const blade_t& b : blades) {
      float s, c;
      grass_c::FastSinCos(b.turn, &s, &c);
      const uint32_t base = uint32_t(points.size());
      // The upper pair goes in before the lower one, the order the indices below rely on. The ends
      // lie 0.25 to either side of the root, turned about the vertical axis.
      for (float x : {-0.25f, 0.25f}) points.push_back(b.position + vector3_c(c * x, 1.0f, -s * x));
      for (float x : {-0.25f, 0.25f}) points.push_back(b.position + vector3_c(c * x, 0.0f, -s * x));
      uvs.insert(uvs.end(), {{0.0f, 0.0f}, {0.333333f, 0.0f}, {0.0f, 1.0f}, {0.333333f, 1.0f}});
      // Two triangles share the diagonal from the second point to the third: for base 4 they are
      // 4, 5, 6 and 5, 7, 6.
      indices.insert(indices.end(), {base, base + 1, base + 2, base + 1, base + 3, base + 2});
    }
    benchmark::DoNotOptimize(points.data());
  }
  _state.counters["blades"] = float(blades.size());
}
BENCHMARK(BM_GrassPlainVectors)->Unit(benchmark::kMillisecond);

void BM_GrassUpdateInCell(benchmark::State& _state) {
  field_t field;
  // This first update builds the window outside the timing; the loop then moves between 64.3 and
  // 64.7, both inside cell 64.
  field.MoveTo(64.5f, 64.5f);
  bool left = false;
  for (auto _ : _state) {
    field.MoveTo(left ? 64.3f : 64.7f, 64.5f);
    left = !left;
  }
}
BENCHMARK(BM_GrassUpdateInCell)->Unit(benchmark::kMicrosecond);

void BM_CameraFollow(benchmark::State& _state) {
  scene_c scene("level", nullptr);
  game_camera_controller_c controller;
  controller.CreateCamera(&scene);
  controller.script_pose = {vector3_c(0, 2, -10), euler_c(), 5.0f};
  float t = 0.0f;
  for (auto _ : _state) {
    // The target pose moves and turns on each step, so the controller never gets to rest on a
    // fixed goal.
    t += 0.016f;
    controller.SetTargetPose({vector3_c(t, 10, 2 * t), euler_c(0.3f + 0.01f * t, 0.1f, 0.05f), 1.0f});
    controller.Process(0.016f);
  }
  benchmark::DoNotOptimize(controller.camera->GetPosition());
  controller.DestroyCamera();
}
BENCHMARK(BM_CameraFollow)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
