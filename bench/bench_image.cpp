// Image scaling and blur; bicubic upscaling is measured against Pillow's resize on the same pixels.
#include <benchmark/benchmark.h>

#include "image/image.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// A picture with smooth gradients and some noise, so the filters see both.
const image_c& Picture(int _side) {
  static image_c pictures[2];
  image_c& picture = pictures[_side > 1024 ? 1 : 0];
  if (!picture.IsValid()) {
    picture.Create(_side, _side, bgra);
    uint32_t seed = 1;
    for (int y = 0; y < _side; ++y)
      for (int x = 0; x < _side; ++x) {
        seed = seed * 214013 + 2531011;
        uint8_t* p = picture.Data() + (size_t(y) * _side + x) * 4;
        p[0] = uint8_t(x * 255 / _side);
        p[1] = uint8_t(y * 255 / _side);
        p[2] = uint8_t((x ^ y) + (seed >> 28));
        p[3] = uint8_t(seed >> 24);
      }
  }
  return picture;
}

// Arguments: source side, destination side, filter.
void BM_Scale(benchmark::State& _state) {
  const image_c& source = Picture(int(_state.range(0)));
  const int side = int(_state.range(1));
  for (auto _ : _state) {
    image_c scaled(source, side, side, resample_e(_state.range(2)));
    benchmark::DoNotOptimize(scaled.Data());
  }
}
// Bicubic up, the case compared with Pillow; bicubic down keeps its four taps (Pillow widens its filter there, so
// there is no like-for-like peer); bilinear up.
BENCHMARK(BM_Scale)
    ->Args({1024, 2048, resample_bicubic})
    ->Args({2048, 1024, resample_bicubic})
    ->Args({1024, 2048, resample_bilinear})
    ->Unit(benchmark::kMillisecond);

// Pillow on the same 1024 x 1024 four-channel pixels; only the resize calls inside Python are timed. As RGBA,
// Pillow premultiplies the colours by alpha and divides them again around the resize; as RGBX it resizes the four
// channels as they are, as ours does.
void BM_PillowBicubicUp1024To2048(benchmark::State& _state, const char* _mode) {
  const int runs = 20;
  const std::string base = "/tmp/bench_image_" + std::to_string(getpid());
  const image_c& source = Picture(1024);
  std::ofstream(base + ".raw", std::ios::binary)
      .write(reinterpret_cast<const char*>(source.Data()), std::streamsize(source.Size()));
  std::ofstream(base + ".py") << "import sys, time\n"
                                 "from PIL import Image\n"
                                 "data = open(sys.argv[1], 'rb').read()\n"
                                 "image = Image.frombytes(sys.argv[3], (1024, 1024), data)\n"
                                 "image.resize((2048, 2048), Image.BICUBIC)\n"
                                 "for _ in range(int(sys.argv[2])):\n"
                                 "    start = time.perf_counter()\n"
                                 "    image.resize((2048, 2048), Image.BICUBIC)\n"
                                 "    print(time.perf_counter() - start)\n";
  const std::string command =
      std::string(Z_PYTHON) + " " + base + ".py " + base + ".raw " + std::to_string(runs) + " " + _mode;
  std::vector<double> seconds;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    double s;
    while (fscanf(pipe, "%lf", &s) == 1) seconds.push_back(s);
    pclose(pipe);
  }
  std::remove((base + ".raw").c_str());
  std::remove((base + ".py").c_str());
  if (seconds.size() != size_t(runs)) {
    _state.SkipWithError("Pillow did not run");
    return;
  }
  size_t i = 0;
  for (auto _ : _state) _state.SetIterationTime(seconds[i++ % seconds.size()]);
}
BENCHMARK_CAPTURE(BM_PillowBicubicUp1024To2048, rgba, "RGBA")
    ->UseManualTime()
    ->Iterations(20)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PillowBicubicUp1024To2048, rgbx, "RGBX")
    ->UseManualTime()
    ->Iterations(20)
    ->Unit(benchmark::kMillisecond);

// Sigma 2.8 gives the radius 8 (17 taps per pass).
void BM_BlurRadius8(benchmark::State& _state) {
  image_c image(Picture(1024));
  for (auto _ : _state) {
    image.GaussianBlur(2.8f, _state.range(0) != 0);
    benchmark::DoNotOptimize(image.Data());
  }
}
BENCHMARK(BM_BlurRadius8)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
