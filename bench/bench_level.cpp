// The playing state: Enter and Leave of a small level (the parameter files, a mission defining the game area, an
// empty in-game menu set) over the recording renderer without sound, and the physics terrain of a 1025 × 1025
// height map: the arrays alone, and the arrays with the kit's terrain mesh built from them.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "bench_scratch.h"
#include "game/state_game_impl.h"
#include "game/terrain_physics_mesh.h"
#include "image/image.h"
#include "shell/game_systems.h"
#include "win32/registry_api.h"
#include "z3k/testing/recording_renderer.h"

namespace {

void Write(const std::string& _path, const std::string& _text) {
  const std::filesystem::path folder = std::filesystem::path(_path).parent_path();
  if (!folder.empty()) std::filesystem::create_directories(folder);
  std::ofstream(_path) << _text;
}

// The level's files in the scratch folder, which becomes current, and the systems the level runs on.
class bench_level_c {
 public:
  bench_level_c() {
    const std::string folder = bench_scratch::Path("level");
    std::filesystem::create_directories(folder);
    std::filesystem::current_path(folder);
    win32_registry_seam::UseStoreFile(folder + "/registry.txt");
    Write("data/common/weapon_params.txt", "type bull\nparam bul1\nfloat sped 300\n");
    Write("data/common/common_params.txt", "max_dispersion 2\nglow_intensity 0.7\nmax_simultaneous_sounds 20\n");
    Write("data/menu/all_ingame_menus.txt", "");
    Write("mission.lua", "GameArea({-2000, -500, -2000}, {2000, 1500, 2000})\nCameraParams(3, 0.5, 3000)\n");
    game_systems_seam::SetMakers([](HWND, const d3d_render_config_c&,
                                    const d3d_display_config_c&) -> renderer_c* { return new recording_renderer_c; },
                                 [](HWND, const game_settings_c&) -> sound_system_c* { return nullptr; });
    systems = std::make_unique<game_systems_c>(nullptr);
    level = std::make_unique<state_game_impl_c>();
    level->systems = systems.get();
    level->resources = &systems->GetResources();
    level->profiler = systems->GetProfiler();
  }
  ~bench_level_c() {
    level.reset();
    systems.reset();
    game_systems_seam::SetMakers(nullptr, nullptr);
  }

  std::unique_ptr<game_systems_c> systems;
  std::unique_ptr<state_game_impl_c> level;
};

void BM_EnterLeave(benchmark::State& _state) {
  bench_level_c game;
  for (auto _ : _state) {
    game.level->Enter("mission.lua");
    game.level->Leave();
    static_cast<recording_renderer_c*>(game.systems->GetRenderer())->calls.clear();
  }
}
BENCHMARK(BM_EnterLeave)->Unit(benchmark::kMillisecond);

// One frame of the entered level at 1024 x 768; without an application the level's clock stands.
void BM_Frame1024(benchmark::State& _state) {
  bench_level_c game;
  auto* renderer = static_cast<recording_renderer_c*>(game.systems->GetRenderer());
  renderer->SetResolution(1024, 768, 1024, 768);
  game.level->Enter("mission.lua");
  for (auto _ : _state) {
    game.level->Tick(0.0f);
    renderer->calls.clear();
  }
  game.level->Leave();
}
BENCHMARK(BM_Frame1024)->Unit(benchmark::kMicrosecond);

// A rolling grey map, as a real height map is.
image_c HeightMap(int _size) {
  image_c image(_size, _size, grayscale);
  for (int y = 0; y < _size; ++y)
    for (int x = 0; x < _size; ++x)
      image.Data()[size_t(y) * image.Pitch() + size_t(x)] = uint8_t((x * 7 + y * 3 + (x * y) / 97) & 0xFF);
  return image;
}

void BM_TerrainArrays1025(benchmark::State& _state) {
  const image_c image = HeightMap(1025);
  terrain_physics_mesh_t mesh;
  for (auto _ : _state) {
    MakeTerrainPhysicsMesh(image, vector3_c(4000.0f, 300.0f, 4000.0f), mesh);
    benchmark::DoNotOptimize(mesh.triangles.data());
  }
}
BENCHMARK(BM_TerrainArrays1025)->Unit(benchmark::kMillisecond);

void BM_TerrainMesh1025(benchmark::State& _state) {
  const image_c image = HeightMap(1025);
  neSimulator* simulator =
      neSimulator::CreateSimulator(state_game_impl_c::PhysicsSizes(), nullptr, neV3{0.0f, -9.81f, 0.0f, 0.0f});
  terrain_physics_mesh_t mesh;
  for (auto _ : _state) {
    MakeTerrainPhysicsMesh(image, vector3_c(4000.0f, 300.0f, 4000.0f), mesh);
    const neTriangleMesh handed = mesh.View();
    simulator->SetTerrainMesh(&handed);
  }
  neSimulator::DestroySimulator(simulator);
}
BENCHMARK(BM_TerrainMesh1025)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
