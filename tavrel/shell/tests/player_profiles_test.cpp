/*
 * Checks that player profiles survive the trip into the registry and back, and what becomes of
 * them when stored values disagree or a save fails. The tests either write raw values with
 * StoreData and the fixture's Store or fill a list and call Save, then read the outcome through
 * the Load of another list. The fixture keeps the registry in a scratch file, file_, so its bytes
 * can be compared, set aside or denied room. Calling UseStoreFile again on the same path makes the
 * next Load see what a new start of the game would see.
 */
#include "shell/player_profiles.h"

#include <cstring>

#include "shell_fixture.h"

namespace {

using PlayerProfiles = shell_test_c;

// Writes only the record bytes. The count and the record size are separate values, which lets a
// test make the three disagree. A failed ASSERT here leaves this helper but not the test that
// called it.
void StoreData(const std::vector<uint8_t>& _data) {
  ASSERT_TRUE(registry_writer_c(HKEY_CURRENT_USER, GameRegistryKey().c_str())
                  .WriteBinary("players data", _data.data(), static_cast<uint32_t>(_data.size())));
}

// Reads up to the first zero, so it relies on a terminator inside the name array.
std::u16string Name(const player_record_t& _record) { return std::u16string(_record.name); }

TEST_F(PlayerProfiles, StoredRecordsLoadAsWrittenAndSorted) {
  const std::string data_file = test_support::ScratchDir() + "/players.bin";
  ASSERT_EQ(test_support::RunPython(TAVREL_SHELL_TEST_DIR "/players_data.py", {data_file}), 0);
  StoreData(test_support::ReadBytes(data_file));
  Store("players cnt", 4);
  Store("player size", 136);
  Store("current player", 0);  // Ann

  player_profiles_c profiles;
  profiles.Load();
  ASSERT_EQ(profiles.records.size(), 4u);
  // Börje and Dee tie at 500 and keep their stored order; Chi's scores sum to -1.
  EXPECT_EQ(Name(profiles.records[0]), u"B\u00f6rje \u263a");
  EXPECT_EQ(Name(profiles.records[1]), u"Dee");
  EXPECT_EQ(Name(profiles.records[2]), u"Ann");
  EXPECT_EQ(Name(profiles.records[3]), u"Chi");
  // Scores are stored unsigned but their total is signed. Read as unsigned, -1 would be the
  // largest total and put Chi first instead of last.
  EXPECT_EQ(profiles.records[3].TotalScore(), -1);
  // Ann was stored at index 0 and is third after sorting, so Load has to move the index along with
  // her.
  EXPECT_EQ(profiles.current_index, 2);
  EXPECT_EQ(profiles.records[0].last_mission, 7u);
  EXPECT_EQ(profiles.records[2].scores[1], 20u);

  // Saved back, the bytes are the same records in their new order.
  profiles.Save();
  player_profiles_c again;
  again.Load();
  ASSERT_EQ(again.records.size(), 4u);
  for (size_t i = 0; i < 4; ++i) {
    // The buffers start uninitialised, so this comparison also needs Encode to write all 136
    // bytes.
    uint8_t a[136], b[136];
    profiles.records[i].Encode(a);
    again.records[i].Encode(b);
    EXPECT_EQ(std::memcmp(a, b, 136), 0) << i;
  }
  // Loading sorts again. The list is already in order and the tie at 500 stays put, so the index
  // must not move a second time.
  EXPECT_EQ(again.current_index, 2);
}

TEST_F(PlayerProfiles, StoredSizesAndCountsNeverReachPastARecord) {
  player_record_t full;
  // Fills 31 of the 32 characters and leaves the last one as the terminator that the name check
  // below looks for.
  for (int i = 0; i < 31; ++i) full.name[i] = u'a' + static_cast<char16_t>(i % 26);
  full.last_mission = 9;
  for (uint32_t& score : full.scores) score = 0x01010101;
  std::vector<uint8_t> slot(300, 0);
  full.Encode(slot.data());
  // Marks everything behind the record, so that a copy running past byte 136 would carry 0xEE
  // instead of zeros.
  for (size_t i = 136; i < slot.size(); ++i) slot[i] = 0xEE;

  // stored_bytes is the length really written, whatever count and size claim; records is how many
  // Load should accept.
  struct {
    uint32_t count, size;
    size_t stored_bytes;
    size_t records;
  } const k_cases[] = {
      {2, 100, 200, 2},           // the first 100 bytes of each slot
      {1, 300, 300, 1},           // longer slots copy 136 bytes
      {2, 136, 100, 0},           // wrongly sized data: an unreadable store
      {0, 136, 136, 0},           // none
      {0xFFFFFFFF, 136, 136, 0},  // negative
      {0x80000000, 136, 136, 0},  // 2^31 reads negative
      {1025, 136, 136, 0},        // more than any store holds
      {1000, 0x7FFFFFFF, 136, 0},
  };
  for (const auto& c : k_cases) {
    SCOPED_TRACE(testing::Message() << c.count << " x " << c.size);
    // Each case gets a store file of its own, named by its index in the table, so no value is left
    // over from the case before.
    win32_registry_seam::UseStoreFile(file_ + std::to_string(&c - k_cases));
    std::vector<uint8_t> data;
    while (data.size() < c.stored_bytes) data.insert(data.end(), slot.begin(), slot.begin() + std::min<size_t>(c.size, 300));
    // The loop adds whole slots and can overshoot. For 2 x 136 over 100 bytes it adds one slot of
    // 136, which is cut to 100 here.
    data.resize(c.stored_bytes);
    StoreData(data);
    Store("players cnt", c.count);
    Store("player size", c.size);
    Store("current player", 5000);
    testing::internal::CaptureStdout();
    player_profiles_c profiles;
    profiles.Load();
    const std::string log = testing::internal::GetCapturedStdout();
    // Every count that does not match its data is logged.
    EXPECT_EQ(log.empty(), c.stored_bytes == uint64_t{c.count} * c.size) << log;
    ASSERT_EQ(profiles.records.size(), c.records);
    // A current player that names no record becomes the first, or none.
    EXPECT_EQ(profiles.current_index, c.records ? 0 : -1);
    // Without records there is nothing at index 0 to look at.
    if (!c.records) continue;
    const player_record_t& r = profiles.records[0];
    const bool read = c.stored_bytes == uint64_t{c.count} * c.size;
    EXPECT_EQ(r.name[0], read ? u'a' : 0);
    EXPECT_EQ(r.name[31], 0);
    // Scores begin at byte 72, so 100 bytes hold seven whole ones: 72 + 7 * 4 = 100. scores[7]
    // would start exactly at the cut and must stay zero.
    if (c.size == 100) {
      EXPECT_EQ(r.scores[6], 0x01010101u);  // bytes 96-99
      EXPECT_EQ(r.scores[7], 0u);
    } else if (read) {
      // The last score ends at 72 + 16 * 4 = 136, so a longer slot still fills the record
      // completely.
      EXPECT_EQ(r.scores[15], 0x01010101u);
      EXPECT_EQ(r.last_mission, 9u);
    }
  }
}

// A count over the data of fewer records would give blank profiles and lose the saved ones at the next save.
TEST_F(PlayerProfiles, ACountThatDoesNotMatchItsDataMakesTheStoreUnreadable) {
  player_profiles_c two;
  two.AddPlayer(u"Alice");
  two.records[0].scores[0] = 500;
  two.AddPlayer(u"Bob");
  two.current_index = 1;
  two.Save();
  // Claims 3 * 136 = 408 bytes while the data written by Save holds 2 * 136 = 272.
  Store("players cnt", 3);
  // Taken after the count was changed, because this mismatched state is what the .bad file must
  // preserve.
  const std::vector<uint8_t> stored = test_support::ReadBytes(file_);

  testing::internal::CaptureStdout();
  player_profiles_c loaded;
  loaded.Load();
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "[" + GameRegistryKey() + "] 3 players of 136 bytes over 272 bytes of data: unreadable profiles\n");
  EXPECT_TRUE(loaded.records.empty());
  EXPECT_EQ(loaded.current_index, -1);
  // The file itself is well formed; the mismatch found by Load is enough for the store to count as
  // not parsed.
  EXPECT_FALSE(RegistryStoreParsed());

  // The next save keeps the store's bytes aside before it writes the new profiles.
  loaded.AddPlayer(u"Carol");
  loaded.current_index = 0;
  testing::internal::CaptureStdout();
  loaded.Save();
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "[" + file_ + "] Unreadable registry store, kept as " + file_ + ".bad\n");
  EXPECT_EQ(test_support::ReadBytes(file_ + ".bad"), stored);
  // Opens the file again, so the check covers what reached the disk.
  win32_registry_seam::UseStoreFile(file_);
  player_profiles_c again;
  again.Load();
  ASSERT_EQ(again.records.size(), 1u);
  EXPECT_EQ(Name(again.records[0]), u"Carol");
}

TEST_F(PlayerProfiles, SavingWithoutRecordsKeepsTheStoredList) {
  StoreData(std::vector<uint8_t>(136, 0));
  Store("players cnt", 1);
  Store("player size", 136);
  player_profiles_c profiles;
  // No record has this index. Save still writes it, which shows that an empty list holds back the
  // records and their count but not the current player.
  profiles.current_index = 3;
  profiles.Save();
  uint32_t value;
  ASSERT_TRUE(Stored("players cnt", &value));
  EXPECT_EQ(value, 1u);
  ASSERT_TRUE(Stored("current player", &value));
  EXPECT_EQ(value, 3u);
}

TEST_F(PlayerProfiles, NewPlayers) {
  player_profiles_c profiles;
  profiles.AddPlayer(u"TuLiPfOx");
  profiles.AddPlayer(u"tulipfoxes");
  profiles.AddPlayer(u"0123456789012345678901234567890123456789");
  // Replaces the earlier unlock name instead of adding one: "tulipfox" in any case gives 15 before
  // this call and 0 after it.
  profiles.SetUnlockName(u"open sesame");
  profiles.AddPlayer(u"Open Sesame");
  profiles.AddPlayer(u"tulipfox");
  ASSERT_EQ(profiles.records.size(), 5u);
  // Adding players selects none of them; the caller has to set the index.
  EXPECT_EQ(profiles.current_index, -1);
  // Only a whole name matches, regardless of case. "tulipfoxes" merely begins with the unlock name
  // and gets 0.
  const uint32_t k_last[] = {15, 0, 0, 15, 0};
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(profiles.records[i].last_mission, k_last[i]) << i;
    EXPECT_EQ(profiles.records[i].selected_mission, 0u) << i;
    EXPECT_EQ(profiles.records[i].TotalScore(), 0) << i;
  }
  // Of the 40 characters given, 31 are kept, which leaves room for the terminator.
  EXPECT_EQ(Name(profiles.records[2]), u"0123456789012345678901234567890");
}

TEST_F(PlayerProfiles, SortingMovesTheCurrentIndexWithItsPlayer) {
  player_profiles_c profiles;
  for (uint32_t total : {1u, 5u, 5u, 9u, 0u}) {
    player_record_t record;
    record.scores[3] = total;
    // Tags each record with its total and its place of insertion, giving 10, 51, 52, 93 and 4, so
    // that the two equal totals can be told apart after sorting.
    record.last_mission = total * 10 + static_cast<uint32_t>(profiles.records.size());
    profiles.Append(record);
  }
  profiles.current_index = 2;  // the second 5
  profiles.SortByScore();
  std::vector<uint32_t> order;
  for (const player_record_t& r : profiles.records) order.push_back(r.last_mission);
  EXPECT_EQ(order, (std::vector<uint32_t>{93, 51, 52, 10, 4}));
  // Compares the tag, since the other 5 has the same total and would pass a check by score.
  EXPECT_EQ(profiles.records[profiles.current_index].last_mission, 52u);
}

TEST_F(PlayerProfiles, AFailedSaveKeepsTheStoredProfilesByteForByte) {
  {
    player_profiles_c two;
    two.AddPlayer(u"Alice");
    two.records[0].scores[0] = 500;
    two.AddPlayer(u"Bob");
    two.records[1].scores[3] = 300;
    two.current_index = 1;
    const int replaces = win32_registry_seam::StoreReplaces();
    two.Save();
    // Count, size, data and current player go out in one replace of the file, so a failure cannot
    // leave some of them new and others old.
    EXPECT_EQ(win32_registry_seam::StoreReplaces(), replaces + 1);
  }
  const std::vector<uint8_t> before = test_support::ReadBytes(file_);
  player_profiles_c many;
  many.Load();
  while (many.records.size() < 42) many.AddPlayer(u"Extra");

  for (const store_failure_e failure : {full_disk, file_size_limit}) {
    SCOPED_TRACE(failure == full_disk ? "full disk" : "file size limit");
    const int replaces = win32_registry_seam::StoreReplaces();
    // Leaves more room than the old file takes but too little for 42 records, so the write fails
    // for lack of space with the old file still in place.
    WithoutRoom(failure, before.size() + 200, [&] { many.Save(); });
    // The counter includes attempts that fail.
    EXPECT_EQ(win32_registry_seam::StoreReplaces(), replaces + 1);
    EXPECT_EQ(test_support::ReadBytes(file_), before);
    // As the running game sees the store, and as the next start reads it.
    for (const bool reread : {false, true}) {
      if (reread) win32_registry_seam::UseStoreFile(file_);
      player_profiles_c loaded;
      loaded.Load();
      ASSERT_EQ(loaded.records.size(), 2u);
      EXPECT_EQ(Name(loaded.records[0]), u"Alice");
      EXPECT_EQ(loaded.records[0].TotalScore(), 500);
      EXPECT_EQ(Name(loaded.records[1]), u"Bob");
      EXPECT_EQ(loaded.records[1].TotalScore(), 300);
      EXPECT_EQ(loaded.current_index, 1);
    }
  }
  // A list longer than a value of the store may hold is refused whole, its count with it.
  {
    player_profiles_c huge;
    // 21000 records of 136 bytes make 2856000 bytes for a single value.
    huge.records.assign(21000, many.records.back());
    huge.current_index = 0;
    const int replaces = win32_registry_seam::StoreReplaces();
    testing::internal::CaptureStdout();
    huge.Save();
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "[" + file_ + "] Player profiles were not saved: the store refused \"players data\"\n");
    // The refusal comes before the file is touched, so not even an attempted replace is counted.
    EXPECT_EQ(win32_registry_seam::StoreReplaces(), replaces);
    player_profiles_c loaded;
    loaded.Load();
    EXPECT_EQ(loaded.records.size(), 2u);
    EXPECT_EQ(loaded.current_index, 1);
  }
  // With room again the 42 are saved, in one replace.
  const int replaces = win32_registry_seam::StoreReplaces();
  // The failed saves left the list in memory whole, so the same object can simply be saved again.
  many.Save();
  EXPECT_EQ(win32_registry_seam::StoreReplaces(), replaces + 1);
  player_profiles_c loaded;
  loaded.Load();
  EXPECT_EQ(loaded.records.size(), 42u);
}

TEST_F(PlayerProfiles, AFailedSaveSaysWhereAndWhy) {
  player_profiles_c profiles;
  profiles.AddPlayer(u"Alice");
  profiles.current_index = 0;
  // The helper copies the store file and measures its size, so one successful save has to come
  // first.
  profiles.Save();
  profiles.AddPlayer(u"Bob");
  ExpectRefusedSavesLogged("Player profiles", [&] { profiles.Save(); });
}

}  // namespace
