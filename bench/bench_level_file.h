// What the level loading benches share: a generated level scene file, and their main.
#pragma once

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <string>

#include "core/chunk_saver.h"
#include "core/core_startup.h"
#include "level/control_point_object.h"
#include "level/parameter_scene.h"
#include "level/walk_path.h"
#include "z3k/z3k_startup.h"

namespace bench_level {

// _pairs walk paths, each filled by _fill, and as many control points, written once to _path.
template <class Fill>
std::string WriteLevel(const std::string& _path, const char* _name, int _pairs, Fill _fill) {
  parameter_scene_c scene;
  scene.name = _name;
  for (int i = 0; i < _pairs; ++i) {
    walk_path_c* walk = new walk_path_c();
    walk->name = string_c("path_%d", i);
    walk->key_interpolation = 3;
    _fill(*walk, i);
    scene.objects.push_back(walk);
    control_point_object_c* point = new control_point_object_c();
    point->name = string_c("point_%d", i);
    point->position = vector3_c(float(i), 0.0f, float(-i));
    point->shape_type = uint32_t(i % 3);
    point->CreateParameters(point->parameters, false);
    scene.objects.push_back(point);
  }
  CChunkSaver file;
  file.Open(CChunkSaver::k_write, _path.c_str());
  scene.Serialize(file, nullptr);
  file.Close();
  return _path;
}

// Level-sized blocks come from the heap at every size: otherwise glibc maps those above 32 MiB afresh on every
// load, and page faults (slow in a virtual machine) would decide the growth and the comparisons.
inline int RunLevelBenchmarks(int _argc, char** _argv) {
  mallopt(M_MMAP_THRESHOLD, 256 << 20);
  mallopt(M_TRIM_THRESHOLD, 512 << 20);
  CoreStartup();
  Z3kStartup();
  benchmark::Initialize(&_argc, _argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

}  // namespace bench_level
