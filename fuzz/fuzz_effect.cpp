// The effect text reader over arbitrary bytes, and the program text it would hand to the compiler: that text must
// keep the source's lines and read again as plain declarations and functions, with no techniques left.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "d3d9/effect_parser.h"

namespace {

void Expect(bool _condition) {
  if (!_condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* _data, size_t _size) {
  const char* text = reinterpret_cast<const char*>(_data);
  d3dx9::effect_text_t effect;
  std::string error;
  if (!d3dx9::ParseEffect(text, _size, &effect, &error)) {
    Expect(!error.empty() && error[0] == '(' && effect.parameters.empty() && effect.techniques.empty());
    return 0;
  }
  const std::string& program = effect.program_text;
  Expect(std::count(program.begin(), program.end(), '\n') == std::count(text, text + _size, '\n'));
  d3dx9::effect_text_t again;
  Expect(d3dx9::ParseEffect(program.data(), program.size(), &again, &error));
  Expect(again.techniques.empty() && again.functions == effect.functions);
  return 0;
}
