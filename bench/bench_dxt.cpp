// DXT5 compression of a 1024 x 1024 image: through the image conversion (block rows on worker threads) against
// libsquish's whole-image call. Debian's libsquish spreads that call over the cores with OpenMP, so the peer is
// serial only under OMP_NUM_THREADS=1. Times are wall-clock: the work is on several threads.
#include <benchmark/benchmark.h>
#include <squish.h>

#include <cstdint>
#include <vector>

#include "image/image.h"

namespace {

const int side = 1024;

image_c Picture() {
  image_c image(side, side, bgra);
  uint32_t seed = 1;
  for (int y = 0; y < side; ++y)
    for (int x = 0; x < side; ++x) {
      seed = seed * 214013 + 2531011;
      uint8_t* p = image.Data() + image.Pitch() * size_t(y) + size_t(x) * 4;
      int noise = int(seed >> 16 & 15);
      p[0] = uint8_t((x * 3 + y + noise) & 255);
      p[1] = uint8_t((x ^ y) + noise);
      p[2] = uint8_t((y * 2 - x / 3) & 255);
      p[3] = uint8_t(x + y < side ? 255 : (x * y) & 255);
    }
  return image;
}

void BM_ImageDxt5(benchmark::State& _state) {
  image_c source = Picture();
  for (auto _ : _state) {
    image_c compressed(source, dxt5);
    benchmark::DoNotOptimize(compressed.Data());
  }
}

void BM_SquishDxt5(benchmark::State& _state) {
  image_c source = Picture();
  // libsquish's own order: red first.
  std::vector<uint8_t> rgba(source.Size());
  for (size_t i = 0; i < rgba.size(); i += 4) {
    rgba[i] = source.Data()[i + 2];
    rgba[i + 1] = source.Data()[i + 1];
    rgba[i + 2] = source.Data()[i];
    rgba[i + 3] = source.Data()[i + 3];
  }
  std::vector<uint8_t> blocks(size_t(squish::GetStorageRequirements(side, side, squish::kDxt5)));
  for (auto _ : _state) {
    squish::CompressImage(rgba.data(), side, side, blocks.data(), squish::kDxt5);
    benchmark::DoNotOptimize(blocks.data());
  }
}

BENCHMARK(BM_ImageDxt5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SquishDxt5)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
