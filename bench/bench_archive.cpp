// Reading out of an RLX archive: one 64 MiB compressed entry through the loader and a memory file, against reading
// the same stored bytes from the file and zlib's uncompress; and opening small entries by name in archives of
// 1,000, 10,000 and 100,000 entries, which should cost the same.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/archive_access.h"
#include "core/byte_order.h"
#include "core/ifs_file.h"

namespace {

constexpr uint32_t k_big_size = 64u << 20;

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

struct item_t {
  std::string name;
  uint32_t size;
  std::vector<uint8_t> stored;
};

// The folder every archive of this run is written to; removed when the run ends.
const std::string& ScratchDir() {
  static const std::string dir = [] {
    char name[] = "/tmp/bench_archive_XXXXXX";
    if (!mkdtemp(name)) abort();
    return std::string(name);
  }();
  return dir;
}

// Writes the items as an archive; returns the offset of each item's bytes.
std::vector<uint32_t> WriteArchive(const std::string& _path, const std::vector<item_t>& _items) {
  std::vector<uint8_t> directory;
  for (const item_t& item : _items) {
    const size_t at = directory.size();
    const uint32_t length = uint32_t(16 + item.name.size() + 1 + 3) & ~3u;
    directory.resize(at + length, 0);
    PutLe32(directory, at, length);
    PutLe32(directory, at + 4, item.size);
    PutLe32(directory, at + 8, uint32_t(item.stored.size()));
    memcpy(directory.data() + at + 16, item.name.c_str(), item.name.size());
  }
  std::vector<uint32_t> offsets;
  uint32_t offset = uint32_t(16 + directory.size());
  size_t at = 0;
  for (const item_t& item : _items) {
    PutLe32(directory, at + 12, offset);
    offsets.push_back(offset);
    offset += uint32_t(item.stored.size());
    at += uint32_t(16 + item.name.size() + 1 + 3) & ~3u;
  }
  std::vector<uint8_t> header(16);
  memcpy(header.data(), "RLX4", 4);
  PutLe32(header, 4, offset);
  PutLe32(header, 8, uint32_t(directory.size()));
  PutLe32(header, 12, uint32_t(_items.size()));
  FILE* f = fopen(_path.c_str(), "wb");
  if (!f) abort();
  fwrite(header.data(), 1, header.size(), f);
  fwrite(directory.data(), 1, directory.size(), f);
  for (const item_t& item : _items) fwrite(item.stored.data(), 1, item.stored.size(), f);
  fclose(f);
  return offsets;
}

// One archive holding a single 64 MiB compressed entry.
struct big_archive_t {
  std::string path = ScratchDir() + "/big.rlx";
  uint32_t offset = 0;
  uint32_t stored = 0;

  big_archive_t() {
    const std::vector<uint8_t> big = Content(k_big_size, 1);
    uLongf bound = compressBound(big.size());
    std::vector<uint8_t> packed(bound);
    compress2(packed.data(), &bound, big.data(), big.size(), 6);
    packed.resize(bound);
    stored = uint32_t(bound);
    offset = WriteArchive(path, {{"data\\big.bin", k_big_size, packed}})[0];
  }
};

const big_archive_t& BigArchive() {
  static const big_archive_t archive;
  return archive;
}

// An archive of _count small stored entries, written once per count.
struct small_archive_t {
  std::string path;
  std::vector<std::string> names;

  explicit small_archive_t(int _count) : path(ScratchDir() + "/small" + std::to_string(_count) + ".rlx") {
    std::vector<item_t> items;
    for (int i = 0; i < _count; ++i) {
      char name[64];
      snprintf(name, sizeof(name), "data\\small\\entry%06d.txt", i);
      names.push_back(name);
      std::vector<uint8_t> bytes = Content(200 + i % 300, 100 + i);
      items.push_back({name, uint32_t(bytes.size()), bytes});
    }
    WriteArchive(path, items);
  }
};

const small_archive_t& SmallArchive(int _count) {
  static std::map<int, std::unique_ptr<small_archive_t>> archives;
  std::unique_ptr<small_archive_t>& archive = archives[_count];
  if (!archive) archive.reset(new small_archive_t(_count));
  return *archive;
}

void BM_ArchiveCompressedEntry(benchmark::State& _state) {
  archive_access_c archive(BigArchive().path.c_str());
  for (auto _ : _state) {
    ifs_file_c file("data\\big.bin");
    if (file.GetSize() != k_big_size) _state.SkipWithError("wrong size");
    benchmark::DoNotOptimize(file.GetData());
  }
  _state.SetBytesProcessed(int64_t(_state.iterations()) * k_big_size);
}

// The peer: the stored bytes read from the archive file, then one uncompress call.
void BM_ReadAndUncompress(benchmark::State& _state) {
  const big_archive_t& big = BigArchive();
  for (auto _ : _state) {
    const int fd = open(big.path.c_str(), O_RDONLY);
    std::vector<uint8_t> stored(big.stored);
    if (pread(fd, stored.data(), stored.size(), big.offset) != ssize_t(stored.size()))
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

// One open by name per iteration, cycling through every entry of an archive of range(0) entries.
void BM_OpenSmallEntryByName(benchmark::State& _state) {
  const small_archive_t& small = SmallArchive(int(_state.range(0)));
  archive_access_c archive(small.path.c_str());
  size_t next = 0;
  for (auto _ : _state) {
    ifs_file_c file(small.names[next].c_str());
    benchmark::DoNotOptimize(file.GetData());
    if (++next == small.names.size()) next = 0;
  }
  _state.SetItemsProcessed(int64_t(_state.iterations()));
}

BENCHMARK(BM_ArchiveCompressedEntry)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_ReadAndUncompress)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_OpenSmallEntryByName)->Unit(benchmark::kMicrosecond)->Arg(1000)->Arg(10000)->Arg(100000);

}  // namespace

int main(int _argc, char** _argv) {
  benchmark::Initialize(&_argc, _argv);
  if (benchmark::ReportUnrecognizedArguments(_argc, _argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::filesystem::remove_all(ScratchDir());
  return 0;
}
