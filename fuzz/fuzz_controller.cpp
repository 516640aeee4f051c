// Channel controller records (envelopes and expressions) over arbitrary bytes: load, evaluate, save.
#include "core/core_startup.h"
#include "core/ifs_file.h"
#include "core/ofs_file.h"
#include "z3k/channel_controller.h"
#include "z3k/z3k_startup.h"

#include <cstdint>
#include <memory>

// Loads up to four controllers in a row from one input stream, then evaluates and saves each.
// libFuzzer calls the initializer once, ahead of the first input, so both startups have run before
// anything is loaded.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  CoreStartup();
  Z3kStartup();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* _data, size_t _size) {
  if (_size > (1u << 20)) return 0;
  ifs_file_c in(_data, static_cast<uint32_t>(_size));
  for (int i = 0; i < 4; ++i) {
    std::unique_ptr<channel_controller_c> controller(LoadChannelController(in));
    // A null result only skips this pass; the next one loads again from the same stream.
    if (!controller) continue;
    float values[16] = {};
    controller->Evaluate(values, 0.5f);
    controller->Evaluate(values, -3.0f);
    controller->Evaluate(values, 1e6f);
    ofs_file_c out;
    controller->Save(out);
  }
  return 0;
}
