// The sliders, the tool tip, the list box, the board, the text window, the text box and the combo box driven by
// arbitrary descriptions and events; the first byte chooses the kind.
#include <cstddef>
#include <cstdint>

#include "menu_kinds.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* _data, size_t _size) {
  if (_size < 1) return 0;
  menu_fuzz::RunKind(static_cast<menu_fuzz::kind_e>(_data[0] % menu_fuzz::k_kind_count), _data + 1, _size - 1);
  return 0;
}
