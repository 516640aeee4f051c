// The career's mission list over arbitrary text: the input is a set of files (see input_files.h) whose "main" is
// read by LoadMissionList, "#include" lines reaching the others. A list or an exception, never a fault.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>

#include "input_files.h"
#include "shell/mission.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* _data, size_t _size) {
  if (_size > (1u << 16)) return 0;
  input_files_c files(reinterpret_cast<const char*>(_data), _size);
  mission_list_t missions;
  try {
    LoadMissionList(missions, "main");
  } catch (const std::exception&) {
    return 0;
  }
  for (const auto& mission : missions)
    if (!mission || !mission->script.IsValid() || !mission->map.IsValid() || !mission->voice.IsValid()) std::abort();
  return 0;
}
