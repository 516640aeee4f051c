// Reading out of an RLX archive: one 64 MiB compressed entry through the loader and a memory file, against reading
// the same stored bytes from the file and zlib's uncompress; and opening 10,000 small entries by name.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/archive_access.h"
#include "core/byte_order.h"
#include "core/ifs_file.h"

namespace {

constexpr uint32_t k_big_size = 64u << 20;
constexpr int k_small_count = 10000;

void PutLe32(std::vector<uint8_t>& _out, size_t _at, uint32_t _v) { ::PutLe32(_out.data() + _at, _v); }

// Word soup: compresses about as well as game text and tables do.
std::vector<uint8_t> Content(size_t _size, uint32_t _seed) {
  static const char* const k_words[] = {"object ", "plane ", "size=10 ", "color={ 255 128 0 } ", "\r\n",
                                        "weapon ", "0.25 ",  "speed ",   "texture\\rock.png ",   "#include ",
                                        "mesh "};
  std::mt19937 random(_seed);
  std::vector<uint8_t> out;
  out.reserve(_size + 32);
  while (out.size() < _size) {
    const char* w = k_words[random() % (sizeof(k_words) / sizeof(k_words[0]))];
    out.insert(out.end(), w, w + strlen(w));
    if (random() % 4 == 0) out.push_back(uint8_t('0' + random() % 10));
  }
  out.resize(_size);
  return out;
}

struct fixture_t {
  std::string path;
  uint32_t big_offset = 0;
  uint32_t big_stored = 0;
  std::vector<std::string> small_names;
  std::unique_ptr<archive_access_c> archive;

  fixture_t() {
    char dir[] = "/tmp/bench_archive_XXXXXX";
    if (!mkdtemp(dir)) abort();
    path = std::string(dir) + "/bench.rlx";

    struct item_t {
      std::string name;
      uint32_t size;
      std::vector<uint8_t> stored;
    };
    std::vector<item_t> items;
    const std::vector<uint8_t> big = Content(k_big_size, 1);
    uLongf bound = compressBound(big.size());
    std::vector<uint8_t> packed(bound);
    compress2(packed.data(), &bound, big.data(), big.size(), 6);
    packed.resize(bound);
    items.push_back({"data\\big.bin", k_big_size, packed});
    for (int i = 0; i < k_small_count; ++i) {
      char name[64];
      snprintf(name, sizeof(name), "data\\small\\entry%05d.txt", i);
      small_names.push_back(name);
      std::vector<uint8_t> bytes = Content(200 + i % 300, 100 + i);
      items.push_back({name, uint32_t(bytes.size()), bytes});
    }

    std::vector<uint8_t> directory;
    for (const item_t& item : items) {
      const size_t at = directory.size();
      const uint32_t length = uint32_t(16 + item.name.size() + 1 + 3) & ~3u;
      directory.resize(at + length, 0);
      PutLe32(directory, at, length);
      PutLe32(directory, at + 4, item.size);
      PutLe32(directory, at + 8, uint32_t(item.stored.size()));
      memcpy(directory.data() + at + 16, item.name.c_str(), item.name.size());
    }
    uint32_t offset = uint32_t(16 + directory.size());
    size_t at = 0;
    for (const item_t& item : items) {
      PutLe32(directory, at + 12, offset);
      if (&item == &items[0]) {
        big_offset = offset;
        big_stored = uint32_t(item.stored.size());
      }
      offset += uint32_t(item.stored.size());
      at += uint32_t(16 + item.name.size() + 1 + 3) & ~3u;
    }
    std::vector<uint8_t> header(16);
    memcpy(header.data(), "RLX4", 4);
    PutLe32(header, 4, offset);
    PutLe32(header, 8, uint32_t(directory.size()));
    PutLe32(header, 12, uint32_t(items.size()));
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) abort();
    fwrite(header.data(), 1, header.size(), f);
    fwrite(directory.data(), 1, directory.size(), f);
    for (const item_t& item : items) fwrite(item.stored.data(), 1, item.stored.size(), f);
    fclose(f);
    archive.reset(new archive_access_c(path.c_str()));
  }
};

fixture_t& Fixture() {
  static fixture_t fixture;
  return fixture;
}

void BM_ArchiveCompressedEntry(benchmark::State& _state) {
  Fixture();
  for (auto _ : _state) {
    ifs_file_c file("data\\big.bin");
    if (file.GetSize() != k_big_size) _state.SkipWithError("wrong size");
    benchmark::DoNotOptimize(file.GetData());
  }
  _state.SetBytesProcessed(int64_t(_state.iterations()) * k_big_size);
}

// The peer: the stored bytes read from the archive file, then one uncompress call.
void BM_ReadAndUncompress(benchmark::State& _state) {
  fixture_t& fixture = Fixture();
  for (auto _ : _state) {
    const int fd = open(fixture.path.c_str(), O_RDONLY);
    std::vector<uint8_t> stored(fixture.big_stored);
    if (pread(fd, stored.data(), stored.size(), fixture.big_offset) != ssize_t(stored.size()))
      _state.SkipWithError("short read");
    close(fd);
    std::unique_ptr<uint8_t[]> out(new uint8_t[k_big_size]);
    uLongf out_size = k_big_size;
    if (uncompress(out.get(), &out_size, stored.data(), stored.size()) != Z_OK || out_size != k_big_size)
      _state.SkipWithError("uncompress failed");
    benchmark::DoNotOptimize(out.get());
  }
  _state.SetBytesProcessed(int64_t(_state.iterations()) * k_big_size);
}

void BM_OpenSmallEntriesByName(benchmark::State& _state) {
  fixture_t& fixture = Fixture();
  for (auto _ : _state) {
    for (const std::string& name : fixture.small_names) {
      ifs_file_c file(name.c_str());
      benchmark::DoNotOptimize(file.GetData());
    }
  }
  _state.SetItemsProcessed(int64_t(_state.iterations()) * k_small_count);
}

BENCHMARK(BM_ArchiveCompressedEntry)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_ReadAndUncompress)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_OpenSmallEntriesByName)->Unit(benchmark::kMillisecond)->MinTime(3.0);

}  // namespace

BENCHMARK_MAIN();
