/*
 * Loads and saves the game's options as registry DWORDs. One table pairs value names with members,
 * and Load and Save both walk it, turning each member into 32 bits and back; the renderer and
 * display parts store themselves. The stored version guards the layout: Load deletes a key of
 * another version and keeps the defaults, so a Save has to follow to write them.
 */
#include "shell/game_settings.h"

#include <cstdio>
#include <cstring>
#include <variant>

#include "core/registry_key.h"
#include "win32/display_api.h"
#include "z3k/mesh.h"

namespace {

using field_t = std::variant<bool game_settings_c::*, int32_t game_settings_c::*, float game_settings_c::*>;

// Holds a pointer to a member rather than to a variable, so one table serves whichever settings
// object is loaded or saved.
struct value_t {
  const char* name;
  field_t field;
};

// The values after the renderer's subkey, in the order they are read and written.
const value_t k_values[] = {
    {"glow", &game_settings_c::glow},
    {"blur", &game_settings_c::blur},
    {"texture_quality", &game_settings_c::texture_quality},
    {"lod_quality", &game_settings_c::detail_quality},
    {"sec_cam", &game_settings_c::secondary_camera},
    {"gamma", &game_settings_c::gamma},
    {"music_volume", &game_settings_c::music_volume},
    {"sound_volume", &game_settings_c::sound_volume},
    {"mouse_sensitivity", &game_settings_c::mouse_sensitivity},
    {"invert_x_axis", &game_settings_c::invert_x_axis},
    {"invert_y_axis", &game_settings_c::invert_y_axis},
    {"sound_system", &game_settings_c::sound_system},
    {"frequency", &game_settings_c::sound_frequency},
    {"bits", &game_settings_c::sound_bits},
    {"software_mixing", &game_settings_c::software_mixing},
    {"refresh frequency", &game_settings_c::sound_refresh_frequency},
    {"show_planes_info", &game_settings_c::show_planes_info},
    {"tips_unlocked", &game_settings_c::tips_unlocked},
};

// Flags are 0 or 1 and floats their bit pattern.
uint32_t ToBits(const game_settings_c& _settings, const field_t& _field) {
  // get_if gives a pointer to the member pointer: the second star follows it, and the dot with the
  // first star applies the result to the object.
  if (auto flag = std::get_if<bool game_settings_c::*>(&_field)) return _settings.**flag ? 1u : 0u;
  if (auto word = std::get_if<int32_t game_settings_c::*>(&_field)) return static_cast<uint32_t>(_settings.**word);
  uint32_t bits;
  // Copies the bits, since a numeric cast would lose the fraction: 0.5f is stored as 0x3F000000,
  // where a cast would store 0.
  std::memcpy(&bits, &(_settings.*std::get<float game_settings_c::*>(_field)), 4);
  return bits;
}

// The inverse of ToBits. Any nonzero word makes a flag true.
void FromBits(game_settings_c& _settings, const field_t& _field, uint32_t _bits) {
  if (auto flag = std::get_if<bool game_settings_c::*>(&_field)) {
    _settings.** flag = _bits != 0;
  } else if (auto word = std::get_if<int32_t game_settings_c::*>(&_field)) {
    _settings.** word = static_cast<int32_t>(_bits);
  } else {
    std::memcpy(&(_settings.*std::get<float game_settings_c::*>(_field)), &_bits, 4);
  }
}

}  // namespace

std::string GameRegistryKey() { return std::string("Software\\") + k_company_name + '\\' + k_product_name; }

game_settings_c::game_settings_c() {
  render_config.Reset();
  render_config.SetFlag(d3d_render_config_c::k_stencil_buffer, true);
  display_config.Clear();
  // Matches the default of detail_quality, so the level in force and the option agree before
  // anything is loaded.
  SetDetailLevel(1);
}

void game_settings_c::Load() {
  const std::string path = GameRegistryKey();
  registry_reader_c key(HKEY_CURRENT_USER, path.c_str());

  DEVMODEA desktop{};
  desktop.dmSize = sizeof desktop;
  // The desktop's size is in place first, so it stays when the key or its version is missing.
  if (EnumDisplaySettingsA(nullptr, ENUM_CURRENT_SETTINGS, &desktop)) {
    display_config.width = desktop.dmPelsWidth;
    display_config.height = desktop.dmPelsHeight;
  }
  display_config.color_bits = 32;
  if (!key.IsOpen()) return;

  uint32_t version;
  // No version means nothing was saved yet: the defaults stay and nothing is deleted.
  if (!key.ReadDword("version", &version)) return;
  if (version != k_version) {
    // An old layout goes whole, profiles and bindings with it; the save that follows writes the defaults.
    key.Close();
    // Deletes the subkeys too; the reader's handle is closed first.
    SHDeleteKeyA(HKEY_CURRENT_USER, path.c_str());
    std::printf("[%s] Settings of version %u deleted\n", path.c_str(), version);
    return;
  }

  uint32_t bits;
  key.ReadDword("always_on_top", &bits);
  always_on_top = bits != 0;
  render_config.Load(k_company_name, k_product_name);
  display_config.Load(k_company_name, k_product_name);
  // Set again because the load may have brought in another depth. The antialiasing flag below is
  // likewise cleared whatever was stored.
  display_config.color_bits = 32;
  render_config.SetFlag(d3d_render_config_c::k_antialiasing, false);
  // A value missing from a key of the current version does not keep its default: without "gamma"
  // the option becomes 0.0, not one third.
  for (const value_t& value : k_values) {
    key.ReadDword(value.name, &bits);  // missing or malformed reads 0
    FromBits(*this, value.field, bits);
    // The variants are equal only when type and member both match, so this runs for the one row,
    // right after its value was stored.
    if (value.field == field_t(&game_settings_c::detail_quality)) SetDetailLevel(detail_quality);
  }
}

void game_settings_c::Save() const {
  // One replace of the store for all the values, the renderer's subkey with them.
  registry_save_c save;
  const registry_writer_c key(HKEY_CURRENT_USER, GameRegistryKey().c_str());
  key.WriteDword("version", k_version);
  key.WriteDword("always_on_top", always_on_top ? 1 : 0);
  render_config.Save(k_company_name, k_product_name);
  display_config.Save(k_company_name, k_product_name);
  // A row added to the table is both written here and read by Load. A stored value whose meaning
  // changes needs a new k_version, or old data would be read as the new kind.
  for (const value_t& value : k_values) key.WriteDword(value.name, ToBits(*this, value.field));
  save.Commit("Settings");
}
