// The profiler's per-block cost (beside its two reads of the counter alone) and its end of frame, saving the
// settings into a store of 200 values (the whole store written to a temporary file and renamed over the old one),
// one application tick around an empty state, and a thousand input messages through the game window's procedure
// (over the recording renderer, without sound).
#include <benchmark/benchmark.h>
#include <unistd.h>
#include <x86intrin.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench_scratch.h"
#include "core/registry_key.h"
#include "shell/app_state.h"
#include "shell/application.h"
#include "shell/entry.h"
#include "shell/game_settings.h"
#include "shell/profiler.h"
#include "win32/registry_api.h"
#include "win32/window_api.h"
#include "world/class_id.h"
#include "z3k/testing/recording_renderer.h"

namespace {

// The profiler writes its report into the current folder when it goes.
void ReportIntoTemp() { std::filesystem::current_path(bench_scratch::Folder()); }

void BM_ProfilerBlock(benchmark::State& _state) {
  ReportIntoTemp();
  profiler_c profiler;
  const std::string label = "Z3K rendering";
  int blocks = 0;
  for (auto _ : _state) {
    profiler.BeginBlock(label);
    profiler.EndBlock();
    // Frames of 50 blocks, as in the game; a new frame costs a few stores, where pausing the timer would cost more
    // than the block.
    if (++blocks == 50) {
      profiler.Reset();
      blocks = 0;
    }
  }
}
BENCHMARK(BM_ProfilerBlock);

// The block's floor: its two reads of the counter as the profiler takes them, the start's held before the code
// after it and the end's after the code before it.
void BM_CounterReadPair(benchmark::State& _state) {
  unsigned int processor;
  for (auto _ : _state) {
    benchmark::DoNotOptimize(__rdtsc());
    _mm_lfence();
    benchmark::DoNotOptimize(__rdtscp(&processor));
  }
}
BENCHMARK(BM_CounterReadPair);

void BM_ProfilerEndFrame(benchmark::State& _state) {
  ReportIntoTemp();
  profiler_c profiler;
  std::vector<std::string> labels;
  for (int i = 0; i < 50; ++i) labels.push_back("block " + std::to_string(i));
  std::vector<profile_block_t> frame;
  for (auto _ : _state) {
    _state.PauseTiming();
    // Ten outer blocks of four inner ones each.
    for (int outer = 0; outer < 10; ++outer) {
      profiler.BeginBlock(labels[outer * 5]);
      for (int inner = 1; inner < 5; ++inner) {
        profiler.BeginBlock(labels[outer * 5 + inner]);
        profiler.EndBlock();
      }
      profiler.EndBlock();
    }
    _state.ResumeTiming();
    profiler.EndFrame(frame);
  }
}
BENCHMARK(BM_ProfilerEndFrame);

void BM_SettingsSave(benchmark::State& _state) {
  const std::string folder = "/tmp/bench_shell_" + std::to_string(getpid());
  std::filesystem::create_directories(folder);
  win32_registry_seam::UseStoreFile(folder + "/registry.txt");
  game_settings_c settings;
  settings.Save();
  // Other values of the game's key, up to 200 in the store.
  const registry_writer_c key(HKEY_CURRENT_USER, GameRegistryKey().c_str());
  for (int i = 0; i < 200 - 25; ++i) key.WriteDword(("other " + std::to_string(i)).c_str(), i);
  for (auto _ : _state) settings.Save();
  win32_registry_seam::UseStoreFile(folder + "/unused.txt");
  std::filesystem::remove_all(folder);
}
BENCHMARK(BM_SettingsSave)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

namespace {

void WriteFile(const std::string& _path, const std::vector<uint8_t>& _bytes) {
  const std::filesystem::path folder = std::filesystem::path(_path).parent_path();
  if (!folder.empty()) std::filesystem::create_directories(folder);
  FILE* file = std::fopen(_path.c_str(), "wb");
  std::fwrite(_bytes.data(), 1, _bytes.size(), file);
  std::fclose(file);
}

void PutLe(std::vector<uint8_t>& _out, uint32_t _value, int _bytes) {
  for (int i = 0; i < _bytes; ++i) _out.push_back(uint8_t(_value >> (8 * i)));
}

// A 16 × 8 cursor of 32-bit pixels.
std::vector<uint8_t> CursorFile() {
  std::vector<uint8_t> dib;
  for (uint32_t v : {40u, 16u, 16u}) PutLe(dib, v, 4);
  PutLe(dib, 1, 2);
  PutLe(dib, 32, 2);
  for (int i = 0; i < 6; ++i) PutLe(dib, 0, 4);
  dib.resize(dib.size() + 16 * 8 * 4, 0x80);
  std::vector<uint8_t> out;
  for (uint32_t v : {0u, 2u, 1u}) PutLe(out, v, 2);
  out.insert(out.end(), {16, 8, 0, 0});
  PutLe(out, 0, 2);
  PutLe(out, 0, 2);
  PutLe(out, uint32_t(dib.size()), 4);
  PutLe(out, 22, 4);
  out.insert(out.end(), dib.begin(), dib.end());
  return out;
}

// The files an application reads, in the scratch folder, which becomes current.
class bench_application_c {
 public:
  bench_application_c() {
    const std::string folder = bench_scratch::Path("application");
    std::filesystem::create_directories(folder);
    std::filesystem::current_path(folder);
    win32_registry_seam::UseStoreFile(folder + "/registry.txt");
    win32_window_seam::SetMode(win32_window_seam::mode_e::headless);
    const std::string missions = "add_mission script=m01.lua map=m01.sce\n";
    WriteFile("data/menu/missions.txt", std::vector<uint8_t>(missions.begin(), missions.end()));
    WriteFile("data/common/game_strings.txt", {0xFF, 0xFE, 'p', 0, ' ', 0, '"', 0, 'x', 0, '"', 0});
    for (const char* name : {"select.cur", "wait.ani", "move.ani", "attack.ani"})
      WriteFile(std::string("movies/") + name, CursorFile());
    std::vector<uint8_t> bindings = {'a', 'c', 'a', 'c'}, body = {'m', 'u', 's', 'S'};
    PutLe(body, 4, 4);
    PutLe(body, 0x43FA0000u, 4);
    body.insert(body.end(), {'n', 'u', 'a', 'c'});
    PutLe(body, 4, 4);
    PutLe(body, 0, 4);
    PutLe(bindings, uint32_t(body.size()), 4);
    bindings.insert(bindings.end(), body.begin(), body.end());
    WriteFile("actions.accfg", bindings);

    game_systems_seam::SetMakers([](HWND, const d3d_render_config_c&,
                                    const d3d_display_config_c&) -> renderer_c* { return new recording_renderer_c; },
                                 [](HWND, const game_settings_c&) -> sound_system_c* { return nullptr; });
    WNDCLASSEXA type{};
    type.lpfnWndProc = DefWindowProcA;
    type.lpszClassName = "Bench game";
    RegisterClassExA(&type);
    window_ = CreateWindowExA(0, "Bench game", "", WS_POPUP, 0, 0, 640, 480, nullptr, nullptr, nullptr, nullptr);
    application = std::make_unique<application_c>(app_startup_t{nullptr, window_, false});
    state = std::make_unique<app_state_c>(MakeClassId("menu"));
    application->SwitchState(MakeClassId("menu"), "");
  }
  ~bench_application_c() {
    state.reset();
    application.reset();
    DestroyWindow(window_);
    game_systems_seam::SetMakers(nullptr, nullptr);
  }
  // The recording renderer's log would grow with every frame.
  void ForgetRendererCalls() {
    static_cast<recording_renderer_c*>(application->GetSystems()->GetRenderer())->calls.clear();
  }

  HWND window_ = nullptr;
  std::unique_ptr<application_c> application;
  std::unique_ptr<app_state_c> state;
};

void BM_ApplicationTick(benchmark::State& _state) {
  bench_application_c game;
  for (auto _ : _state) game.application->Tick();
  game.ForgetRendererCalls();
}
BENCHMARK(BM_ApplicationTick);

void BM_WindowInput1000(benchmark::State& _state) {
  bench_application_c game;
  g_game_application = game.application.get();
  const HWND window = game.window_;
  for (auto _ : _state) {
    for (int i = 0; i < 1000; i += 4) {
      GameWindowProc(window, WM_MOUSEMOVE, 0, MAKELPARAM(i % 640, i % 480));
      GameWindowProc(window, WM_KEYDOWN, WPARAM('A' + i % 26), 1);
      GameWindowProc(window, WM_KEYUP, WPARAM('A' + i % 26), 1);
      GameWindowProc(window, WM_MOUSEWHEEL, WPARAM(120) << 16, 0);
    }
    game.application->input.ClearFrame();
  }
  g_game_application = nullptr;
}
BENCHMARK(BM_WindowInput1000);

}  // namespace
