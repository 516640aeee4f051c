/*
 * Turns parsed script lines into sound records and looks the records up by name. Read starts from
 * a fresh record, whose own defaults serve as the fallbacks, and moves it to the end of the set.
 * Find passes the shared default record on as its last resort.
 */
#include "world/sound_params.h"

#include <cstdio>

#include "core/script_loader.h"
#include "world/record_find.h"

namespace {
constexpr int k_max_files = 19;
}

void sound_params_c::Read(const script_command_c& _line) {
  sound_desc_t record;
  if (const char* name = _line.FindValue("name")) record.name = name;
  for (int i = 1; i <= k_max_files; ++i) {
    char key[16];
    if (i == 1)
      std::snprintf(key, sizeof key, "file");
    else
      std::snprintf(key, sizeof key, "file%d", i);
    // A missing number leaves no hole and does not end the list: file and file3 without file2 give
    // two files, in number order.
    if (const char* file = _line.FindValue(key)) record.files.emplace_back(file);
  }
  record.volume = _line.GetFloat("volume", record.volume);
  record.nominal_dist = _line.GetFloat("nominal_dist", record.nominal_dist);
  record.cut_dist = _line.GetFloat("cut_dist", record.cut_dist);
  record.doppler_coef = _line.GetFloat("doppler_coef", record.doppler_coef);
  record.priority = _line.GetFloat("priority", record.priority);
  record.pitch = _line.GetFloat("pitch", record.pitch);
  record.symmetrical_cut = _line.GetInt("symmetrical_cut", record.symmetrical_cut ? 1 : 0) != 0;
  record.is_3d = _line.GetInt("is_3d", record.is_3d ? 1 : 0) != 0;
  record.position_offset = _line.GetVector3("position_offset", record.position_offset);
  records_.push_back(std::move(record));
}

const sound_desc_t* sound_params_c::Find(const char* _name) const {
  return FindRecordByName(records_, _name, GetDefaultSoundDesc());
}

const sound_desc_t& GetDefaultSoundDesc() {
  // Built on the first call and kept until the program ends, so Find may hand out its address.
  static const sound_desc_t k_default;
  return k_default;
}
