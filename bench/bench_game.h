// What the game benchmarks share: a class table of their own, every class made by the manager (flag 2), and
// parameter scripts written to the scratch folder.
#pragma once

#include <fstream>
#include <initializer_list>
#include <string>
#include <utility>

#include "bench_scratch.h"
#include "world/class_registry.h"
#include "world/param_registry.h"

inline class_registry_t MakeBenchClasses(std::initializer_list<std::pair<class_id_t, create_function_t>> _classes) {
  class_registry_t registry;
  for (const auto& entry : _classes) registry.RegisterClass(entry.first, {entry.second, 2});
  return registry;
}

// Writes _text to the scratch file _file and names it as the script of the set (_class, _set), once.
inline void WriteBenchScript(class_id_t _class, class_id_t _set, const char* _file, const char* _text) {
  const std::string path = bench_scratch::Path(_file);
  std::ofstream(path) << _text;
  param_set_c* params = GetParamRegistry().GetParams(_class, _set);
  if (!params->GetCount()) params->AddString(MakeClassId("scr "), path.c_str());
}
