// One tick of the menu state on the page "main" of the example content set (examples/game/make_content.py), with
// the game's own systems: the full-screen renderer headless at 1024 × 768 on EGL, the sound system on the null
// output, the content archive mounted. Beside the whole tick: the menu manager's Process, the manager's drawing,
// and the renderer's frame alone (clear, begin, end, present).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "audio/audio_output.h"
#include "bench_scratch.h"
#include "core/archive_access.h"
#include "core/core_startup.h"
#include "core/vector.h"
#include "menu/menu_manager.h"
#include "shell/application.h"
#include "shell/state_menu.h"
#include "win32/registry_api.h"
#include "win32/window_api.h"
#include "world/class_id.h"
#include "z3k/renderer.h"
#include "z3k/z3k_startup.h"

namespace {

class front_end_c {
 public:
  front_end_c() {
    const std::string game = bench_scratch::Path("game");
    const std::string command = std::string(Z_PYTHON) + " " + FRONT_END_DIR + "/make_content.py " + TAVREL_PROGRAM +
                                " " + QUILLMESH_PROGRAM + " " + game;
    if (std::system(command.c_str()) != 0) std::abort();
    std::filesystem::current_path(game);
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
    win32_registry_seam::UseStoreFile(bench_scratch::Path("registry.txt"));
    win32_window_seam::SetMode(win32_window_seam::mode_e::headless);
    SetAudioSink(audio_sink_null);
    archive = std::make_unique<archive_access_c>("data.rlx");
    WNDCLASSEXA type{};
    type.lpfnWndProc = DefWindowProcA;
    type.lpszClassName = "Bench front end";
    RegisterClassExA(&type);
    window = CreateWindowExA(0, "Bench front end", "", WS_POPUP, 0, 0, 1024, 768, nullptr, nullptr, nullptr, nullptr);
    application = std::make_unique<application_c>(app_startup_t{nullptr, window, false});
    menu = std::make_unique<state_menu_c>(MakeClassId("menu"));
    application->SwitchState(MakeClassId("menu"), "");
    // "main" comes in over half a second.
    for (int i = 0; i < 60; ++i) Tick();
  }
  ~front_end_c() {
    menu.reset();
    application.reset();
    DestroyWindow(window);
    archive.reset();
  }
  void Tick() {
    time += 1.0f / 60.0f;
    application->time = time;
    menu->Tick(time);
  }
  renderer_c* Renderer() { return application->GetSystems()->GetRenderer(); }

  std::unique_ptr<archive_access_c> archive;
  HWND window = nullptr;
  std::unique_ptr<application_c> application;
  std::unique_ptr<state_menu_c> menu;
  float time = 1.0f;
};

front_end_c& FrontEnd() {
  static front_end_c front_end;
  return front_end;
}

void BM_MenuTickOnMain(benchmark::State& _state) {
  front_end_c& f = FrontEnd();
  for (auto _ : _state) f.Tick();
}
BENCHMARK(BM_MenuTickOnMain)->Unit(benchmark::kMillisecond);

void BM_MenuManagerProcess(benchmark::State& _state) {
  front_end_c& f = FrontEnd();
  for (auto _ : _state) {
    f.time += 1.0f / 60.0f;
    f.menu->menu_manager->Process(f.time);
  }
}
BENCHMARK(BM_MenuManagerProcess)->Unit(benchmark::kMillisecond);

// The tick's drawing with the manager's Render, and without it.
void Draw(front_end_c& _f, bool _menus) {
  renderer_c* renderer = _f.Renderer();
  renderer->SetViewportFraction(0.0f, 0.0f, 1.0f, 1.0f, 1.0f);
  renderer->Clear(vector3_c(0.0f, 0.0f, 0.0f), 0.0f, true, true, true);
  renderer->BeginRender();
  if (_menus) _f.menu->menu_manager->Render(true);
  renderer->EndRender();
  renderer->Swap(false);
}

void BM_MenuManagerDraw(benchmark::State& _state) {
  front_end_c& f = FrontEnd();
  for (auto _ : _state) Draw(f, true);
}
BENCHMARK(BM_MenuManagerDraw)->Unit(benchmark::kMillisecond);

void BM_RendererFrameAlone(benchmark::State& _state) {
  front_end_c& f = FrontEnd();
  for (auto _ : _state) Draw(f, false);
}
BENCHMARK(BM_RendererFrameAlone)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int _argc, char** _argv) {
  CoreStartup();
  Z3kStartup();
  benchmark::Initialize(&_argc, _argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
