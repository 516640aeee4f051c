// Sound records: one sound a game object makes (its sample files, volume, distances, pitch, cut behaviour, 3-D flag
// and offset from the object), read one per parameter-script line, and the ordered sets that hold them.
#pragma once

#include <vector>

#include "core/string.h"
#include "core/vector.h"

class script_command_c;

struct sound_desc_t {
  string_c name;
  std::vector<string_c> files;
  float volume = 0.0f;  // decibels
  float nominal_dist = 100.0f;
  float cut_dist = 200.0f;
  float doppler_coef = 1.0f;
  float priority = 0.5f;
  float pitch = 1.0f;
  bool symmetrical_cut = true;
  bool is_3d = true;
  vector3_c position_offset{0.0f, 0.0f, 0.0f};
};

class sound_params_c {
 public:
  sound_params_c() = default;
  sound_params_c(const sound_params_c&) = default;
  sound_params_c& operator=(const sound_params_c&) = default;
  virtual ~sound_params_c() = default;

  // Appends one record from the line's keys; absent keys keep their defaults, the command word is not looked at.
  virtual void Read(const script_command_c& _line);

  // The first record named _name (letter case ignored, null as ""), else the first unnamed one, else the shared
  // default. Never null; a later Read may move the records.
  const sound_desc_t* Find(const char* _name) const;

  const std::vector<sound_desc_t>& GetRecords() const { return records_; }
  std::vector<sound_desc_t>& GetRecords() { return records_; }

 private:
  std::vector<sound_desc_t> records_;
};

// The read-only record with every default and no files.
const sound_desc_t& GetDefaultSoundDesc();
