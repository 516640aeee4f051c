// LightWave envelope files over arbitrary text after "{ Envelope", read through the engine's envelope reader:
// load, evaluate, save.
#include <cstdint>
#include <memory>
#include <string>

#include "core/core_startup.h"
#include "core/ifs_file.h"
#include "core/ofs_file.h"
#include "z3k/envelope.h"
#include "z3k/import/import_startup.h"
#include "z3k/z3k_startup.h"

// Completes the input into an envelope text, loads it, evaluates it at times before, within and
// far beyond a small range, and saves it. The startups run once, before the first input.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  CoreStartup();
  Z3kStartup();
  ImportStartup();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* _data, size_t _size) {
  if (_size > (1u << 20)) return 0;
  std::string text = "{ Envelope";
  text.append(reinterpret_cast<const char*>(_data), _size);
  ifs_file_c in(text.data(), static_cast<uint32_t>(text.size()));
  std::unique_ptr<envelope_c> envelope(envelope_c::Load(in));
  // The reader must return an envelope and use up the whole text: 5 input bytes after the
  // 10-character prefix must leave the position at 15.
  if (!envelope || in.GetPosition() != in.GetSize()) __builtin_trap();
  for (float time : {-7.5f, 0.0f, 0.5f, 1.0f, 3.25f, 1e6f}) envelope->Evaluate(time);
  ofs_file_c out;
  envelope->Save(out);
  return 0;
}
