// The window thread's message round trip (post, peek, dispatch) and a lookup in a table of 5,000 localized texts,
// which walks the table as the game does.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "menu/local_strings.h"
#include "win32/window_api.h"

namespace {

int g_dispatched = 0;
LRESULT CountingProc(HWND, UINT, WPARAM, LPARAM) { return ++g_dispatched; }

void BM_MessageRoundTrip(benchmark::State& _state) {
  win32_window_seam::SetMode(win32_window_seam::mode_e::headless);
  win32_window_seam::Reset();
  WNDCLASSEXA type{};
  type.lpfnWndProc = CountingProc;
  type.lpszClassName = "Bench";
  RegisterClassExA(&type);
  HWND window = CreateWindowExA(0, "Bench", "", WS_POPUP, 0, 0, 640, 480, nullptr, nullptr, nullptr, nullptr);
  MSG message;
  for (auto _ : _state) {
    for (int i = 0; i < 1000000; ++i) {
      PostMessageA(window, WM_USER + 2, 0, 0);
      PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE);
      DispatchMessageA(&message);
    }
  }
  benchmark::DoNotOptimize(g_dispatched);
  win32_window_seam::Reset();
}
BENCHMARK(BM_MessageRoundTrip)->Unit(benchmark::kMillisecond);

void BM_LocalStringLookup(benchmark::State& _state) {
  std::vector<uint8_t> file = {0xFF, 0xFE};
  auto put = [&](const std::string& _text) {
    for (char c : _text) {
      file.push_back(static_cast<uint8_t>(c));
      file.push_back(0);
    }
  };
  for (int i = 0; i < 5000; ++i) put("key_" + std::to_string(i) + " \"text number " + std::to_string(i) + "\"\r\n");
  local_strings_c table;
  table.Parse(file.data(), file.size());
  // An entry in the middle of the table: half a walk.
  for (auto _ : _state) benchmark::DoNotOptimize(table.Get("key_2500"));
}
BENCHMARK(BM_LocalStringLookup);

}  // namespace

BENCHMARK_MAIN();
