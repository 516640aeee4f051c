/*
 * Reads and writes a display mode as four numbers in the current user's registry, with both
 * directions driven by one table that pairs each value name with its field.
 */
#include "d3d9/d3d_display_config.h"

#include "core/registry_key.h"
#include "d3d9/d3d_render_config.h"

namespace {

// A new setting needs only a row here, as Load and Save both walk the table.
struct field_t {
  const char* name;
  uint32_t d3d_display_config_c::*field;
};
constexpr field_t k_fields[] = {{"Width", &d3d_display_config_c::width},
                                {"Height", &d3d_display_config_c::height},
                                {"ColorBits", &d3d_display_config_c::color_bits},
                                {"Frequency", &d3d_display_config_c::frequency}};

}  // namespace

void d3d_display_config_c::Load(const char* _company, const char* _product) {
  const registry_reader_c key(HKEY_CURRENT_USER, d3d_render_config_c::RegistryKey(_company, _product).c_str());
  for (const field_t& f : k_fields) {
    uint32_t value;
    if (key.ReadDword(f.name, &value)) this->*f.field = value;
  }
}

// Stops at the first failed write, so values written before it stay in the registry.
bool d3d_display_config_c::Save(const char* _company, const char* _product) const {
  const registry_writer_c key(HKEY_CURRENT_USER, d3d_render_config_c::RegistryKey(_company, _product).c_str());
  if (!key.IsOpen()) return false;
  for (const field_t& f : k_fields)
    if (!key.WriteDword(f.name, this->*f.field)) return false;
  return true;
}
