// The menu system's frame work through the recording renderer (sounds off): Process, the state snapshot and drawing
// of 100 buttons (body scene, caption); loading a 20-page menu set; Process and Render of a 40-control page.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/core_startup.h"
#include "core/ofs_file.h"
#include "menu/any_menu.h"
#include "menu/button_control.h"
#include "menu/local_strings.h"
#include "menu/menu_manager.h"
#include "z3k/camera.h"
#include "z3k/scene.h"
#include "z3k/testing/recording_renderer.h"

namespace {

// Times the menu code on files it writes itself: a scratch folder gets a body scene and the
// button, check box, page and set descriptions that name it. One buttons_t, built at the first
// call of Buttons(), owns that folder, the renderer, the 100 buttons and the text table, and the
// benchmarks share it. The page benchmarks load their own any_menu_c from the same folder and draw
// through the same renderer. The renderer records its calls, so the render loops empty the list
// after each pass to stop it growing.
struct buttons_t {
  buttons_t() {
    CoreStartup();
    char pattern[] = "/tmp/bench_menu_XXXXXX";
    // mkdtemp fills in the X's of the local array and returns a pointer to it; dir takes a copy
    // that outlives the array.
    dir = mkdtemp(pattern);
    {
      scene_c scene("body", nullptr);
      scene.AddCamera(new camera_c("eye"));
      ofs_file_c file((dir + "/body.scn").c_str());
      scene.Save(file);
      file.Close();
    }
    // The stream is a temporary, so it is flushed and closed at the end of the statement, before
    // the first button reads the file.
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
      // Ten columns by ten rows with a gap of 0.02: button 37 starts at left 0.7, top 0.3. Button
      // 44 spans 0.4 to 0.48 both ways, so its rectangle is the one that holds the point 0.45,
      // 0.45.
      button->left = 0.1f * static_cast<float>(i % 10);
      button->top = 0.1f * static_cast<float>(i / 10);
      button->right = button->left + 0.08f;
      button->bottom = button->top + 0.08f;
      button->caption = "Caption";
      // A few hovered, so both hover paths run.
      button->MouseMove(0.45f, 0.45f, 0, 0);
      list.push_back(std::move(button));
    }
    WritePages();
  }
  ~buttons_t() {
    // The folder can be removed only once it is empty, so a new file written by this struct has to
    // be added to this list.
    for (const char* name : {"body.scn", "button.txt", "check.txt", "page.txt", "set.txt"})
      std::remove((dir + "/" + name).c_str());
    std::remove(dir.c_str());
  }
  // A page of 40 controls, 30 buttons and 10 check boxes, and a set of 20 such pages.
  void WritePages() {
    std::ofstream(dir + "/check.txt") << "BorderFile " << dir << "/body.scn\nCheckFile " << dir
                                      << "/body.scn\nSize x=0.03 y=0.03\n";
    std::ofstream page(dir + "/page.txt");
    for (int i = 0; i < 40; ++i) {
      // Eight columns by five rows. Control 19 lands at x 0.3, y 0.2 and, as 19 % 4 is 3, becomes
      // a check box.
      const float x = 0.1f * static_cast<float>(i % 8), y = 0.1f * static_cast<float>(i / 8);
      if (i % 4 == 3)
        page << "CheckBoxControl c" << i << " " << dir << "/check.txt x=" << x << " y=" << y << "\n";
      else
        page << "ButtonControl b" << i << " " << dir << "/button.txt x=" << x << " y=" << y << " w=0.08 h=0.08\n";
    }
    page.close();
    std::ofstream set(dir + "/set.txt");
    set << "BackgroundScene " << dir << "/body.scn\n";
    // The 20 entries differ in name but point to the same page file.
    for (int i = 0; i < 20; ++i) set << "AddMenu page" << i << " " << dir << "/page.txt\n";
  }
  std::string dir;
  recording_renderer_c renderer;
  // Declared after the renderer so that the buttons, which were given its address, are destroyed
  // before it.
  std::vector<std::unique_ptr<button_control_c>> list;
  local_strings_c texts;
};

buttons_t& Buttons() {
  static buttons_t buttons;
  return buttons;
}

void BM_ButtonsProcess(benchmark::State& _state) {
  buttons_t& b = Buttons();
  float time = 0.0f;
  for (auto _ : _state) {
    // Steps of 16 ms, about one frame at 60 Hz. The button gets the same time twice, in its now
    // field and as the argument.
    time += 0.016f;
    for (auto& button : b.list) {
      button->now = time;
      button->Process(time);
    }
  }
  // The factor is the number of buttons made in buttons_t and has to change with it.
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
    // Clearing happens inside the timed loop, so its cost is part of the result.
    b.renderer.calls.clear();
  }
  _state.SetItemsProcessed(_state.iterations() * 100);
}
BENCHMARK(BM_ButtonsRender);

void BM_LoadMenuSet(benchmark::State& _state) {
  buttons_t& b = Buttons();
  const std::string set = b.dir + "/set.txt";
  for (auto _ : _state) {
    // A new manager for each pass, so building and destroying it are timed along with the load.
    menu_manager_c manager(&b.renderer, nullptr);
    manager.Load(set.c_str(), 0, b.texts);
    benchmark::DoNotOptimize(manager.pages.size());
  }
}
BENCHMARK(BM_LoadMenuSet)->Unit(benchmark::kMillisecond);

struct page_t {
  // Calling Buttons() here finishes the shared state before the page is complete. Statics are
  // destroyed in reverse order, so a static page_t goes before the renderer it points to.
  page_t() : page("page", &Buttons().renderer, nullptr) {
    page.LoadDescription((Buttons().dir + "/page.txt").c_str(), 0, Buttons().texts);
    // The point falls in control 36, a button at 0.4, 0.4 that is 0.08 wide and high.
    page.MouseMove(0.45f, 0.45f, 0, 0);
  }
  any_menu_c page;
};

void BM_PageProcess(benchmark::State& _state) {
  static page_t p;
  float time = 0.0f;
  for (auto _ : _state) p.page.Process(time += 0.016f);
  _state.SetItemsProcessed(_state.iterations() * 40);
}
BENCHMARK(BM_PageProcess);

void BM_PageRender(benchmark::State& _state) {
  static page_t p;
  // One Process at a fixed time before the loop; the loop itself then times drawing alone.
  p.page.Process(1.0f);
  for (auto _ : _state) {
    p.page.Render();
    Buttons().renderer.calls.clear();
  }
  _state.SetItemsProcessed(_state.iterations() * 40);
}
BENCHMARK(BM_PageRender);

}  // namespace

BENCHMARK_MAIN();
