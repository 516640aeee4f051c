// The player profiles, kept under the game's key, and the score table of the mission being played.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/string.h"

// One profile. Stored as 136 little-endian bytes, read and written by offset.
struct player_record_t {
  static constexpr uint32_t k_size = 136;
  static constexpr int k_name_length = 32;  // 31 characters and the terminator
  static constexpr int k_missions = 16;

  char16_t name[k_name_length] = {};
  uint32_t last_mission = 0;      // missions up to this one are open
  uint32_t selected_mission = 0;  // the mission played next
  uint32_t scores[k_missions] = {};

  // The sum of the scores as signed 32-bit numbers.
  int32_t TotalScore() const;
  void Encode(uint8_t* _bytes) const;
  static player_record_t Decode(const uint8_t* _bytes);
};

struct mission_score_t {
  string_c name;  // the score category
  float points = 0.0f;
};

class player_profiles_c {
 public:
  // More stored records than this are refused as damaged.
  static constexpr int32_t k_max_records = 1024;

  // An absent key gives no records. A count that does not match the stored data gives none either, and the
  // store counts as unreadable: logged, and kept aside before the next save writes over it.
  void Load();
  // A save the store refuses is logged.
  void Save() const;
  // A name longer than 31 characters is cut; the current index is not changed.
  void AddPlayer(const char16_t* _name);
  void Append(const player_record_t& _record) { records.push_back(_record); }
  // Highest total first; equal totals keep their order, and the current index follows its record.
  void SortByScore();

  // The name that opens every mission of the career, compared ignoring letter case.
  void SetUnlockName(const std::u16string& _name) { unlock_name_ = _name; }

  std::vector<player_record_t> records;
  int32_t current_index = -1;
  std::vector<mission_score_t> score_table;

 private:
  std::u16string unlock_name_ = u"tulipfox";
};
