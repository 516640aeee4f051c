/*
 * Turns parameter-script lines into effect records and finds them again by name, with one shared
 * default to fall back on.
 */
#include "world/effect_params.h"

#include "core/script_loader.h"
#include "world/record_find.h"

void effect_params_t::Read(std::vector<effect_params_t>& _list, const script_command_c& _line) {
  effect_params_t record;
  if (const char* file = _line.FindValue("file")) record.file = file;
  if (const char* name = _line.FindValue("name")) record.name = name;
  record.time = _line.GetFloat("time", record.time);
  record.camera_shock_duration = _line.GetFloat("camera_shock_duration", record.camera_shock_duration);
  // Any integer but 0 counts as true.
  record.high_priority = _line.GetInt("high_priority", record.high_priority ? 1 : 0) != 0;
  _list.push_back(std::move(record));
}

const effect_params_t* FindEffectParams(const std::vector<effect_params_t>& _list, const char* _name) {
  // The result may point into _list, so a later Read into the same list can invalidate it.
  return FindRecordByName(_list, _name, GetDefaultEffectParams());
}

const effect_params_t& GetDefaultEffectParams() {
  static const effect_params_t k_default;
  return k_default;
}
