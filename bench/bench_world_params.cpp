// Parameter lookups as objects make them (the set of a class and a parameter-set id, then one value) over 1,000 sets
// of 20 float values, against one std::unordered_map keyed by the three ids. Also a pooled model handed out and given
// back when a free copy is waiting.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <unordered_map>
#include <vector>

#include "core/ofs_file.h"
#include "world/param_registry.h"
#include "world/testing/recording_world_systems.h"
#include "z3k/geom_object.h"

namespace {

constexpr int k_sets = 1000, k_values = 20, k_lookups = 4096;

struct key_t {
  uint32_t type, set, value;
  bool operator==(const key_t& _other) const {
    return type == _other.type && set == _other.set && value == _other.value;
  }
};
struct key_hash_t {
  size_t operator()(const key_t& _key) const {
    uint64_t h = (uint64_t(_key.type) << 32 | _key.set) * 0x9E3779B97F4A7C15ull;
    return size_t((h ^ _key.value) * 0xC2B2AE3D27D4EB4Full >> 16);
  }
};

// Four classes of 250 sets each; ids as the type files make them.
uint32_t TypeId(int _set) { return MakeClassId(std::string(1, char('a' + _set % 4)).append("typ").c_str()); }
uint32_t SetId(int _set) {
  const std::string name = {char('a' + _set % 26), char('a' + _set / 26 % 26), char('0' + _set / 676), 'x'};
  return MakeClassId(name.c_str());
}
uint32_t ValueId(int _value) { return MakeClassId(("v" + std::to_string(_value)).c_str()); }

// A fixed scattered order of (set, value) pairs.
std::vector<key_t> Lookups() {
  std::vector<key_t> keys;
  uint32_t seed = 1;
  for (int i = 0; i < k_lookups; ++i) {
    seed = seed * 214013u + 2531011u;
    const int set = int(seed >> 8) % k_sets, value = int(seed >> 20) % k_values;
    keys.push_back({TypeId(set), SetId(set), ValueId(value)});
  }
  return keys;
}

void BM_ParamRegistry(benchmark::State& _state) {
  param_registry_c& registry = GetParamRegistry();
  registry.Clear();
  for (int s = 0; s < k_sets; ++s)
    for (int v = 0; v < k_values; ++v) registry.GetParams(TypeId(s), SetId(s))->AddFloat(ValueId(v), float(v));
  const std::vector<key_t> keys = Lookups();
  float sum = 0.0f;
  for (auto _ : _state)
    for (const key_t& k : keys) sum += GetParamRegistry().GetParams(k.type, k.set)->GetFloat(k.value);
  benchmark::DoNotOptimize(sum);
  _state.SetItemsProcessed(_state.iterations() * k_lookups);
  registry.Clear();
}
BENCHMARK(BM_ParamRegistry);

void BM_UnorderedMap(benchmark::State& _state) {
  std::unordered_map<key_t, float, key_hash_t> map;
  for (int s = 0; s < k_sets; ++s)
    for (int v = 0; v < k_values; ++v) map[{TypeId(s), SetId(s), ValueId(v)}] = float(v);
  const std::vector<key_t> keys = Lookups();
  float sum = 0.0f;
  for (auto _ : _state)
    for (const key_t& k : keys) sum += map.find(k)->second;
  benchmark::DoNotOptimize(sum);
  _state.SetItemsProcessed(_state.iterations() * k_lookups);
}
BENCHMARK(BM_UnorderedMap);

void BM_PooledModel(benchmark::State& _state) {
  char dir[] = "/tmp/bench_world_XXXXXX";
  if (!mkdtemp(dir)) std::abort();
  const std::string path = std::string(dir) + "/m.z3k";
  {
    geom_object_c object("m", nullptr);
    ofs_file_c file(path.c_str());
    object.Save(file);
    file.Close();
  }
  recording_world_systems_c systems;
  resource_registry_tmpl_c& resources = systems.resources;
  resources.ReserveNullObject(path.c_str(), &systems.renderer, 1);
  for (auto _ : _state) {
    null_object_c* copy = resources.GetNullObject(path.c_str(), &systems.renderer);
    benchmark::DoNotOptimize(copy);
    resources.ReturnCopy(copy);
  }
  resources.ReleaseAll();
  unlink(path.c_str());
  rmdir(dir);
}
BENCHMARK(BM_PooledModel);

}  // namespace

BENCHMARK_MAIN();
