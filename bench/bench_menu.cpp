// A page's frame work on 100 buttons (body scene, caption, sounds off) through the recording renderer: Process,
// the state snapshot, and drawing.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/core_startup.h"
#include "core/ofs_file.h"
#include "menu/button_control.h"
#include "z3k/camera.h"
#include "z3k/scene.h"
#include "z3k/testing/recording_renderer.h"

namespace {

struct buttons_t {
  buttons_t() {
    CoreStartup();
    char pattern[] = "/tmp/bench_menu_XXXXXX";
    dir = mkdtemp(pattern);
    {
      scene_c scene("body", nullptr);
      scene.AddCamera(new camera_c("eye"));
      ofs_file_c file((dir + "/body.scn").c_str());
      scene.Save(file);
      file.Close();
    }
    std::ofstream(dir + "/button.txt") << "BodyFile " << dir << "/body.scn\n"
                                       << "Disabled start=0 end=1 loop=0\n"
                                          "Enabled start=1 end=2 loop=1\n"
                                          "MouseOver start=2 end=3 loop=0\n"
                                          "Action start=3 end=3.5 loop=0\n"
                                          "Charset name=Sans height=0.03 bold=0 italic=0 underline=0 strikeout=0\n"
                                          "MouseOver_Charset Color=0,1,0 DeltaX=0 DeltaY=0\n";
    renderer.SetResolution(800, 600, 800, 600);
    for (int i = 0; i < 100; ++i) {
      auto button = std::make_unique<button_control_c>("b", (dir + "/button.txt").c_str(), &renderer, nullptr);
      button->left = 0.1f * static_cast<float>(i % 10);
      button->top = 0.1f * static_cast<float>(i / 10);
      button->right = button->left + 0.08f;
      button->bottom = button->top + 0.08f;
      button->caption = "Caption";
      // A few hovered, so both hover paths run.
      button->MouseMove(0.45f, 0.45f, 0, 0);
      list.push_back(std::move(button));
    }
  }
  ~buttons_t() {
    std::remove((dir + "/body.scn").c_str());
    std::remove((dir + "/button.txt").c_str());
    std::remove(dir.c_str());
  }
  std::string dir;
  recording_renderer_c renderer;
  std::vector<std::unique_ptr<button_control_c>> list;
};

buttons_t& Buttons() {
  static buttons_t buttons;
  return buttons;
}

void BM_ButtonsProcess(benchmark::State& _state) {
  buttons_t& b = Buttons();
  float time = 0.0f;
  for (auto _ : _state) {
    time += 0.016f;
    for (auto& button : b.list) {
      button->now = time;
      button->Process(time);
    }
  }
  _state.SetItemsProcessed(_state.iterations() * 100);
}
BENCHMARK(BM_ButtonsProcess);

void BM_ButtonsGetState(benchmark::State& _state) {
  buttons_t& b = Buttons();
  menu_ret_c ret;
  for (auto _ : _state) {
    for (auto& button : b.list) {
      ret.Reset();
      button->GetState(ret);
    }
    benchmark::DoNotOptimize(ret.index);
  }
  _state.SetItemsProcessed(_state.iterations() * 100);
}
BENCHMARK(BM_ButtonsGetState);

void BM_ButtonsRender(benchmark::State& _state) {
  buttons_t& b = Buttons();
  for (auto _ : _state) {
    for (auto& button : b.list) button->Render();
    b.renderer.calls.clear();
  }
  _state.SetItemsProcessed(_state.iterations() * 100);
}
BENCHMARK(BM_ButtonsRender);

}  // namespace

BENCHMARK_MAIN();
