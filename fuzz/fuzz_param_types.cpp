// Parameter type files over arbitrary text: the input is a set of files (see input_files.h) whose "main" is read by
// param_registry_c::Load; "geom" lines reserve their model files, among them the input's own, in the resource
// registry of recording systems. Every failure must leave as an exception.
#include <cstddef>
#include <cstdint>
#include <stdexcept>

#include "input_files.h"
#include "world/param_registry.h"
#include "world/testing/recording_world_systems.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* _data, size_t _size) {
  if (_size > (1u << 16)) return 0;
  input_files_c files(reinterpret_cast<const char*>(_data), _size);
  // Fresh per input, so that nothing the renderer keeps grows over a run.
  recording_world_systems_c systems;
  try {
    GetParamRegistry().Load("main");
  } catch (const std::exception&) {
  }
  GetParamRegistry().Clear();
  return 0;
}
