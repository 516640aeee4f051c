// LightWave objects over arbitrary bytes: import every layer into an aggregate, then load each listed layer into
// an object of its own.
#include <cstdint>
#include <memory>
#include <vector>

#include "core/core_startup.h"
#include "core/ifs_file.h"
#include "z3k/aggregate.h"
#include "z3k/geom_object.h"
#include "z3k/import/import_startup.h"
#include "z3k/import/lwo_file.h"
#include "z3k/z3k_startup.h"

#include "no_files.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  CoreStartup();
  Z3kStartup();
  ImportStartup();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* _data, size_t _size) {
  if (_size > (1u << 20)) return 0;
  no_files_c::MakeCurrent();
  ifs_file_c in(_data, static_cast<uint32_t>(_size));
  lwo_file_c lwo(in);
  if (!lwo.IsLwo2()) return 0;
  aggregate_c aggregate("(Unnamed)", nullptr);
  lwo.Import(&aggregate, nullptr);
  std::vector<string_c> names;
  lwo.GetLayers(names);
  for (uint32_t layer = 0; layer < names.size(); ++layer) {
    if (names[layer].IsEmpty()) continue;
    geom_object_c object("(Unnamed)", nullptr);
    lwo.LoadLayer(&object, layer, nullptr);
  }
  return 0;
}
