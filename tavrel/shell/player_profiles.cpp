/*
 * Keeps the player list between runs as one block of fixed-size records, with its count, record
 * size and current index beside it in the registry. Load decodes the block, settles the index and
 * sorts; Save encodes the list in its present order. The current index is a position and not an
 * identity, so code that reorders the records must move it too, as SortByScore does.
 */
#include "shell/player_profiles.h"

#include <cstdio>
#include <cstring>
#include <utility>

#include "core/registry_key.h"
#include "crt/text.h"
#include "shell/game_settings.h"

namespace {

uint32_t ReadU32(const uint8_t* _bytes) {
  // Widening before the shift keeps a high byte of 0x80 or more out of an int's sign bit. Low byte
  // first: 01 02 00 00 reads as 513.
  return uint32_t{_bytes[0]} | uint32_t{_bytes[1]} << 8 | uint32_t{_bytes[2]} << 16 | uint32_t{_bytes[3]} << 24;
}

void WriteU32(uint8_t* _bytes, uint32_t _value) {
  for (int i = 0; i < 4; ++i) _bytes[i] = static_cast<uint8_t>(_value >> (8 * i));
}

}  // namespace

// Unsigned addition makes overflow well defined: scores of 0xFFFFFFFF and 5 give 4, the same as -1
// + 5.
int32_t player_record_t::TotalScore() const {
  uint32_t total = 0;  // wraps as the signed sum does
  for (uint32_t score : scores) total += score;
  return static_cast<int32_t>(total);
}

// The buffer must hold k_size bytes: the name fills 0 to 63, the two mission numbers 64 to 71, and
// the scores start at 72, the last of them at 132. Decode reads the same offsets, so both change
// together.
void player_record_t::Encode(uint8_t* _bytes) const {
  for (int i = 0; i < k_name_length; ++i) {
    _bytes[2 * i] = static_cast<uint8_t>(name[i]);
    _bytes[2 * i + 1] = static_cast<uint8_t>(name[i] >> 8);
  }
  WriteU32(_bytes + 64, last_mission);
  WriteU32(_bytes + 68, selected_mission);
  for (int i = 0; i < k_missions; ++i) WriteU32(_bytes + 72 + 4 * i, scores[i]);
}

player_record_t player_record_t::Decode(const uint8_t* _bytes) {
  player_record_t record;
  for (int i = 0; i < k_name_length; ++i)
    record.name[i] = static_cast<char16_t>(_bytes[2 * i] | _bytes[2 * i + 1] << 8);
  record.last_mission = ReadU32(_bytes + 64);
  record.selected_mission = ReadU32(_bytes + 68);
  for (int i = 0; i < k_missions; ++i) record.scores[i] = ReadU32(_bytes + 72 + 4 * i);
  return record;
}

// Stored records are appended to the list, which is not cleared first.
void player_profiles_c::Load() {
  const std::string path = GameRegistryKey();
  const registry_reader_c key(HKEY_CURRENT_USER, path.c_str());
  uint32_t stored_count;
  if (key.IsOpen() && key.ReadDword("players cnt", &stored_count)) {
    uint32_t size;
    key.ReadDword("player size", &size);
    const int32_t count = static_cast<int32_t>(stored_count);
    // The data is read only when it has exactly the stored length, so no stored number sizes an allocation.
    const uint64_t total = uint64_t{stored_count} * size;
    const uint32_t stored_bytes = key.BinarySize("players data");
    // A stored count above 0x7FFFFFFF is negative here and passes this bound, but the loading
    // branch asks for a count above 0.
    if (count > k_max_records) {
      std::printf("[%s] %d players refused, at most %d are kept\n", path.c_str(), count, k_max_records);
    } else if (stored_bytes != total || (stored_count && !size)) {
      // Profiles would come out blank or be lost: the store is as damaged as one we cannot read, and is kept.
      std::printf("[%s] %u players of %u bytes over %u bytes of data: unreadable profiles\n", path.c_str(),
                  stored_count, size, stored_bytes);
      RegistryStoreRefuse();
    } else if (count > 0) {
      std::vector<uint8_t> data(static_cast<size_t>(total));
      if (!key.ReadBinary("players data", data.data(), static_cast<uint32_t>(total))) data.clear();
      // The stored size sets the stride, the smaller size what is copied. Records of 72 bytes load
      // with their scores at 0; of 140-byte records the last 4 bytes are ignored.
      const uint32_t copied = size < player_record_t::k_size ? size : player_record_t::k_size;
      for (int32_t i = 0; i < count && !data.empty(); ++i) {
        uint8_t bytes[player_record_t::k_size] = {};
        std::memcpy(bytes, data.data() + uint64_t{static_cast<uint32_t>(i)} * size, copied);
        records.push_back(player_record_t::Decode(bytes));
      }
    }
  }
  uint32_t current;
  current_index = key.ReadDword("current player", &current) ? static_cast<int32_t>(current) : 0;
  // Settled before the sort, which then carries the index along with its record.
  if (current_index < 0 || current_index >= static_cast<int32_t>(records.size()))
    current_index = records.empty() ? -1 : 0;
  SortByScore();
}

void player_profiles_c::Save() const {
  // The count and the records go together or not at all: a count without its data loads as blank profiles.
  registry_save_c save;
  const registry_writer_c key(HKEY_CURRENT_USER, GameRegistryKey().c_str());
  const char* refused = nullptr;
  // An empty list writes just the index; its -1 is stored as 0xFFFFFFFF and turns back into -1 in
  // Load.
  if (key.IsOpen() && !records.empty()) {
    std::vector<uint8_t> data(records.size() * player_record_t::k_size);
    for (size_t i = 0; i < records.size(); ++i) records[i].Encode(data.data() + i * player_record_t::k_size);
    // The first refusal ends the chain and also skips the index below.
    if (!key.WriteDword("players cnt", static_cast<uint32_t>(records.size())))
      refused = "the store refused \"players cnt\"";
    else if (!key.WriteDword("player size", player_record_t::k_size))
      refused = "the store refused \"player size\"";
    else if (!key.WriteBinary("players data", data.data(), static_cast<uint32_t>(data.size())))
      refused = "the store refused \"players data\"";
  }
  if (!refused && key.IsOpen() && !key.WriteDword("current player", static_cast<uint32_t>(current_index)))
    refused = "the store refused \"current player\"";
  if (refused)
    save.Abandon("Player profiles", refused);
  else
    save.Commit("Player profiles");
}

void player_profiles_c::AddPlayer(const char16_t* _name) {
  player_record_t record;
  // Stops after 31 characters; the array starts zeroed, so the terminator is already there. A null
  // name gives an empty one.
  for (int i = 0; _name && _name[i] && i < player_record_t::k_name_length - 1; ++i) record.name[i] = _name[i];
  // The whole name is compared, not the cut copy. Mission 15 is the last of the 16.
  if (_name && wcsicmp(_name, unlock_name_.c_str()) == 0) {
    record.last_mission = 15;
    record.selected_mission = 0;
  }
  records.push_back(record);
}

// Each pass sinks the lowest remaining total to the end, so the next can stop one earlier. Totals
// 10, 30, 20 with index 0 become 30, 20, 10 with index 2.
void player_profiles_c::SortByScore() {
  const size_t n = records.size();
  for (size_t pass = 1; pass < n; ++pass) {
    for (size_t i = 0; i + pass < n; ++i) {
      if (records[i + 1].TotalScore() <= records[i].TotalScore()) continue;
      std::swap(records[i], records[i + 1]);
      if (current_index == static_cast<int32_t>(i))
        current_index = static_cast<int32_t>(i + 1);
      else if (current_index == static_cast<int32_t>(i + 1))
        current_index = static_cast<int32_t>(i);
    }
  }
}
