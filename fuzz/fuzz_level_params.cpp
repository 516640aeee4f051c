// The level's parameter file over arbitrary text: the input is a set of files (see input_files.h) whose "main" is
// read as "common_params.txt", "#include" lines reaching the others. Every value stays within its range, or the
// reader raises; never a fault.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>

#include "game/level_params.h"
#include "input_files.h"

namespace {

void Check(float _value, float _maximum) {
  if (!(_value >= 0.0f && _value <= _maximum)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* _data, size_t _size) {
  if (_size > (1u << 16)) return 0;
  input_files_c files(reinterpret_cast<const char*>(_data), _size);
  level_params_t params;
  level_setup_params_t setup;
  try {
    ReadLevelParams("main", params, setup);
  } catch (const std::exception&) {
    return 0;
  }
  Check(params.min_dispersion, 1000.0f);
  Check(params.max_dispersion, 1000.0f);
  Check(params.global_force_easy, 1.0f);
  Check(params.max_angle_delta, 10.0f);
  Check(params.glow_intensity, 100.0f);
  Check(params.blur_intensity_factor, 1.0f);
  Check(setup.camera_doppler_factor, 1000.0f);
  Check(setup.rolloff_factor, 1000.0f);
  if (setup.max_simultaneous_sounds < 0 || setup.max_simultaneous_sounds > 100) std::abort();
  RestoreLevelParams(params);
  Check(params.glow_intensity, 100.0f);
  return 0;
}
