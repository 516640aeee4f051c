// The lens-flare painter: a full 512 x 512 flare (fill, four round elements and 90 rays), the flare object's default
// 128 x 128 texture, and one pass of an element against one fill of the same image.
#include <benchmark/benchmark.h>

#include "core/ofs_file.h"
#include "image/image.h"
#include "image/texture_image.h"
#include "level/flare_def.h"
#include "level/flare_image_local.h"

namespace {

void SetColor(float* _color, float _r, float _g, float _b) { _color[0] = _r, _color[1] = _g, _color[2] = _b; }

void BM_MakeFlareEverything512(benchmark::State& _state) {
  const flare_def_c def = FlareWithEverything();
  image_c image(512, 512, bgr);
  ResetFlareStreaks();
  for (auto _ : _state) {
    image.MakeFlare(def);
    benchmark::DoNotOptimize(image.Data());
  }
}
BENCHMARK(BM_MakeFlareEverything512)->Unit(benchmark::kMillisecond);

// What the flare object does at its default size: paint, mip levels, DDS bytes (kept in memory here).
void BM_GenerateTexture128(benchmark::State& _state) {
  const flare_def_c def = _state.range(0) ? FlareWithEverything() : flare_def_c();
  for (auto _ : _state) {
    texture_image_c texture(128, 128, bgr, false, false);
    texture.Image(0, 0).MakeFlare(def);
    texture.CreateMipmaps();
    ofs_file_c file;
    texture.SaveDDS(file);
    benchmark::DoNotOptimize(file.GetData());
  }
}
BENCHMARK(BM_GenerateTexture128)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_Fill512(benchmark::State& _state) {
  image_c image(512, 512, bgr);
  for (auto _ : _state) {
    image.Fill(bgra_c(0, 0, 0, 0));
    benchmark::DoNotOptimize(image.Data());
  }
}
BENCHMARK(BM_Fill512)->Unit(benchmark::kMicrosecond);

// The fill and one element: 0 the glow, 1 one primary ray, 2 the disc.
void BM_FillAndOnePass512(benchmark::State& _state) {
  flare_def_c def;
  switch (_state.range(0)) {
    case 0:
      SetColor(def.color, 1.0f, 0.8f, 0.5f);
      SetColor(def.glow_color, 1.0f, 0.3f, 0.1f);
      break;
    case 1:
      SetColor(def.color, 1.0f, 0.8f, 0.5f);
      def.primary_rays = 1;
      break;
    default:
      SetColor(def.disc_color, 0.15f, 0.1f, 0.05f);
      break;
  }
  image_c image(512, 512, bgr);
  for (auto _ : _state) {
    image.MakeFlare(def);
    benchmark::DoNotOptimize(image.Data());
  }
}
BENCHMARK(BM_FillAndOnePass512)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
