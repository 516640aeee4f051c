// The registry's store over four sizes of each shape that once grew faster than the store: one deep key read and
// saved, many values of one key read, one change in a store of many keys, and one large value set. Each should
// cost in proportion to its size.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_scratch.h"
#include "win32/registry_api.h"

namespace {

// In memory where there is a memory file system: the store syncs every save.
std::string StoreFolder() {
  static const std::string folder = [] {
    std::string path = std::filesystem::is_directory("/dev/shm") ? "/dev/shm/bench_registry_" + std::to_string(getpid())
                                                                 : bench_scratch::Path("registry");
    std::filesystem::create_directories(path);
    return path;
  }();
  return folder;
}

struct store_folder_remover_t {
  ~store_folder_remover_t() {
    std::error_code ignored;
    std::filesystem::remove_all(StoreFolder(), ignored);
  }
} g_store_folder_remover;

void WriteStore(const std::string& _text) {
  const std::string folder = StoreFolder();
  for (const auto& entry : std::filesystem::directory_iterator(folder)) std::filesystem::remove(entry.path());
  std::ofstream(folder + "/registry.txt", std::ios::binary) << _text;
}

HKEY CreateKey(const char* _path) {
  HKEY key = nullptr;
  RegCreateKeyExA(HKEY_CURRENT_USER, _path, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key,
                  nullptr);
  return key;
}

void SetDword(HKEY _key, const char* _name, DWORD _value) {
  RegSetValueExA(_key, _name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&_value), 4);
}

void PeakMemory(benchmark::State& _state) {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  _state.counters["peak_MB"] = double(usage.ru_maxrss) / 1024.0;
}

// A store holding one key of N components, read and then saved once.
void BM_DeepKey(benchmark::State& _state) {
  std::string text = "[a";
  for (int64_t i = 1; i < _state.range(0); ++i) text += "\\a";
  text += "]\n\"v\"=dword:00000001\n\n";
  for (auto _ : _state) {
    _state.PauseTiming();
    WriteStore(text);
    _state.ResumeTiming();
    win32_registry_seam::UseStoreFile(StoreFolder() + "/registry.txt");
    HKEY key = CreateKey("Software\\Vellorin\\Pelmar");
    SetDword(key, "version", 4);
    RegCloseKey(key);
  }
  _state.SetBytesProcessed(int64_t(_state.iterations()) * int64_t(text.size()));
  PeakMemory(_state);
}
BENCHMARK(BM_DeepKey)->Arg(1000)->Arg(2000)->Arg(4000)->Arg(8000)->Unit(benchmark::kMillisecond);

// A store of one key with N values of distinct names, read.
void BM_ManyValues(benchmark::State& _state) {
  std::string text = "[Software\\K]\n";
  char line[64];
  for (int64_t i = 0; i < _state.range(0); ++i) {
    std::snprintf(line, sizeof line, "\"value %lld\"=dword:%08llx\n", static_cast<long long>(i),
                  static_cast<long long>(i));
    text += line;
  }
  text += '\n';
  WriteStore(text);
  for (auto _ : _state) {
    win32_registry_seam::UseStoreFile(StoreFolder() + "/registry.txt");
    benchmark::DoNotOptimize(RegistryStoreParsed());
  }
  _state.SetBytesProcessed(int64_t(_state.iterations()) * int64_t(text.size()));
  PeakMemory(_state);
}
BENCHMARK(BM_ManyValues)->Arg(5000)->Arg(10000)->Arg(20000)->Arg(40000)->Unit(benchmark::kMillisecond);

// One value changed in a store of N keys of one value each.
void BM_ChangeInLargeStore(benchmark::State& _state) {
  std::string text;
  char line[96];
  for (int64_t i = 0; i < _state.range(0); ++i) {
    std::snprintf(line, sizeof line, "[Software\\Keys\\key %lld]\n\"v\"=dword:00000001\n\n", static_cast<long long>(i));
    text += line;
  }
  WriteStore(text);
  win32_registry_seam::UseStoreFile(StoreFolder() + "/registry.txt");
  HKEY key = CreateKey("Software\\Keys\\key 0");
  DWORD n = 0;
  for (auto _ : _state) SetDword(key, "v", ++n);
  RegCloseKey(key);
  _state.SetBytesProcessed(int64_t(_state.iterations()) * int64_t(text.size()));
  PeakMemory(_state);
}
BENCHMARK(BM_ChangeInLargeStore)->Arg(10000)->Arg(20000)->Arg(40000)->Arg(80000)->Unit(benchmark::kMillisecond);

// One value of N bytes set in a small store.
void BM_LargeValue(benchmark::State& _state) {
  WriteStore("");
  win32_registry_seam::UseStoreFile(StoreFolder() + "/registry.txt");
  HKEY key = CreateKey("Software\\K");
  std::vector<BYTE> data(static_cast<size_t>(_state.range(0)));
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<BYTE>(i * 7);
  for (auto _ : _state) {
    ++data[0];
    RegSetValueExA(key, "blob", 0, REG_BINARY, data.data(), static_cast<DWORD>(data.size()));
  }
  RegCloseKey(key);
  _state.SetBytesProcessed(int64_t(_state.iterations()) * int64_t(data.size()));
  PeakMemory(_state);
}
BENCHMARK(BM_LargeValue)->Arg(256 << 10)->Arg(512 << 10)->Arg(1 << 20)->Arg(2 << 20)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
