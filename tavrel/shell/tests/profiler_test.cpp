#include "shell/profiler.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "support.h"

namespace {

uint64_t g_now = 0;
uint64_t TestClock() { return g_now; }

// Runs a block of the given length around whatever _inside does, which may move the clock further.
template <typename F>
void Block(profiler_c& _profiler, const std::string& _label, uint64_t _before, uint64_t _after, F _inside) {
  _profiler.BeginBlock(_label);
  g_now += _before;
  _inside();
  g_now += _after;
  _profiler.EndBlock();
}
void Block(profiler_c& _profiler, const std::string& _label, uint64_t _ticks) {
  Block(_profiler, _label, _ticks, 0, [] {});
}

class Profiler : public ::testing::Test {
 protected:
  void SetUp() override {
    g_now = 0;
    old_dir_ = std::filesystem::current_path();
    std::filesystem::current_path(test_support::ScratchDir());
  }
  void TearDown() override { std::filesystem::current_path(old_dir_); }

  std::filesystem::path old_dir_;
};

std::map<std::string, profile_block_t> ByLabel(const std::vector<profile_block_t>& _blocks) {
  std::map<std::string, profile_block_t> out;
  for (const profile_block_t& b : _blocks) out[b.label] = b;
  return out;
}

TEST_F(Profiler, PercentsAndStatistics) {
  profiler_c profiler;
  profiler.SetClock(TestClock);
  std::vector<profile_block_t> frame;
  Block(profiler, "outer", 10, 30, [&] {
    Block(profiler, "inner a", 20);
    Block(profiler, "inner b", 40);
  });
  Block(profiler, "second", 300);
  profiler.EndFrame(frame);
  ASSERT_EQ(frame.size(), 4u);
  EXPECT_EQ(frame[0].label, "outer");  // opening order
  EXPECT_EQ(frame[1].id, 1u);
  auto blocks = ByLabel(frame);
  EXPECT_EQ(blocks["outer"].ticks, 100u);
  EXPECT_EQ(blocks["outer"].percent, 25.0f);
  EXPECT_EQ(blocks["second"].percent, 75.0f);
  EXPECT_EQ(blocks["inner a"].percent, 20.0f);
  EXPECT_EQ(blocks["inner b"].level, 1u);
  EXPECT_EQ(blocks["inner b"].percent, 40.0f);

  // A label twice in a frame counts twice; a block across 2^32 of the counter is measured whole.
  g_now = 0xFFFFFF00u;
  Block(profiler, "outer", 0x100, 0x100, [&] {
    Block(profiler, "inner a", 0);
    Block(profiler, "inner a", 0x80);
  });
  profiler.EndFrame(frame);
  blocks = ByLabel(frame);
  EXPECT_EQ(frame[0].ticks, 0x280u);
  EXPECT_EQ(frame[0].percent, 100.0f);
  const auto stats = ByLabel(profiler.Statistics());
  EXPECT_EQ(stats.at("inner a").calls, 3u);
  EXPECT_EQ(stats.at("inner a").minimum_percent, 0.0f);
  EXPECT_EQ(stats.at("inner a").maximum_percent, 20.0f);
  EXPECT_EQ(stats.at("outer").calls, 2u);
  EXPECT_EQ(stats.at("outer").average_percent, 62.5f);

  // A label first seen later keeps the level it had then; a frame without blocks leaves the caller's copy alone.
  Block(profiler, "late", 5, 0, [&] { Block(profiler, "second", 5); });
  profiler.EndFrame(frame);
  EXPECT_EQ(ByLabel(profiler.Statistics()).at("second").level, 0u);
  std::vector<profile_block_t> untouched(1);
  profiler.EndFrame(untouched);
  EXPECT_EQ(untouched.size(), 1u);
  EXPECT_EQ(profiler.Statistics().size(), 5u);
}

// A block longer than 2^32 ticks (the load frame on a slow machine) holds its field at the largest value; its
// share and the times over the run come from its ticks in full.
TEST_F(Profiler, ABlockLongerThanItsFieldHoldsItsLargestValue) {
  const uint64_t k_2_32 = uint64_t{1} << 32;
  {
    profiler_c profiler;
    profiler.SetClock(TestClock);
    std::vector<profile_block_t> frame;
    Block(profiler, "state_game_c::Tick()", k_2_32 / 2 + 5, 0, [&] { Block(profiler, "warm-up", k_2_32 / 2); });
    Block(profiler, "Camera", 3 * k_2_32);
    profiler.EndFrame(frame);
    auto blocks = ByLabel(frame);
    EXPECT_EQ(blocks["state_game_c::Tick()"].ticks, 0xFFFFFFFFu);
    EXPECT_EQ(blocks["Camera"].ticks, 0xFFFFFFFFu);
    EXPECT_EQ(blocks["warm-up"].ticks, 1u << 31);
    EXPECT_EQ(blocks["state_game_c::Tick()"].percent, 25.0f);
    EXPECT_EQ(blocks["Camera"].percent, 75.0f);
    EXPECT_EQ(blocks["warm-up"].percent, 50.0f);
    Block(profiler, "state_game_c::Tick()", 10);
    profiler.EndFrame(frame);
    const auto& stats = profiler.Statistics();
    ASSERT_EQ(stats.size(), 3u);
    EXPECT_EQ(stats[0].label, "state_game_c::Tick()");
    EXPECT_EQ(profiler.TotalTicks()[0], k_2_32 + 15);
    EXPECT_EQ(profiler.FirstTicks()[0], k_2_32 + 5);
  }
  const std::vector<uint8_t> bytes = test_support::ReadBytes("profiler_times.txt");
  EXPECT_NE(std::string(bytes.begin(), bytes.end())
                .find("                state_game_c::Tick() |     0 |     2 |           4294967311 |           "
                      "4294967301\n"),
            std::string::npos);
}

TEST_F(Profiler, UnbalancedCallsAndEmptyParentsGiveZero) {
  profiler_c profiler;
  profiler.SetClock(TestClock);
  profiler.EndBlock();  // nothing open
  std::vector<profile_block_t> frame;
  Block(profiler, "empty", 0, 0, [&] { Block(profiler, "child", 0); });
  profiler.EndBlock();
  profiler.EndFrame(frame);
  ASSERT_EQ(frame.size(), 2u);
  EXPECT_EQ(frame[0].percent, 0.0f);
  EXPECT_EQ(frame[1].percent, 0.0f);
  // A block whose parent is still open at the end of the frame has no parent to share.
  profiler.BeginBlock("still open");
  Block(profiler, "orphan", 4);
  profiler.EndFrame(frame);
  ASSERT_EQ(frame.size(), 1u);
  EXPECT_EQ(frame[0].level, 1u);
  EXPECT_EQ(frame[0].percent, 0.0f);
}

TEST_F(Profiler, TheReportMatchesAnIndependentModel) {
  const std::string long_label = "a label much longer than thirty-six characters, written whole";
  std::vector<std::vector<profile_block_t>> frames;
  {
    profiler_c profiler;
    profiler.SetClock(TestClock);
    for (int round = 0; round < 5; ++round) {
      std::vector<profile_block_t> frame;
      const uint32_t r = static_cast<uint32_t>(round);
      Block(profiler, "state_game_c::Tick()", 7, 3 + r, [&] {
        Block(profiler, "Menu Processing", 11 + 5 * r, 0, [&] { Block(profiler, long_label, 3 + r); });
        Block(profiler, "Z3K rendering", 1000 + 77 * r);
        Block(profiler, "Collisions", 13 * (r + 1));
      });
      Block(profiler, "Camera", 2 * r);
      // First seen in a later frame, with an id no earlier line has, so the report's order is fixed.
      if (round >= 2) Block(profiler, "Sound system", 333, 0, [&] { Block(profiler, "Menu Processing", 1 + r); });
      profiler.EndFrame(frame);
      frames.push_back(frame);
    }
  }  // the destructor writes the report

  std::ofstream blocks("blocks.txt");
  for (const auto& frame : frames) {
    for (const profile_block_t& b : frame) blocks << b.label << '\t' << b.level << '\t' << b.ticks << '\n';
    blocks << "--\n";
  }
  blocks.close();
  ASSERT_EQ(test_support::RunPython(TAVREL_SHELL_TEST_DIR "/profiler_model.py", {"blocks.txt", "model.txt"}), 0);
  const std::vector<uint8_t> ours = test_support::ReadBytes("profiler.txt");
  const std::vector<uint8_t> model = test_support::ReadBytes("model.txt");
  EXPECT_EQ(std::string(ours.begin(), ours.end()), std::string(model.begin(), model.end()));
  EXPECT_NE(std::string(ours.begin(), ours.end()).find(long_label + " |     2 |     5 | "), std::string::npos);
}

// Slots of one frame serve the next: a shorter frame hands back only its own blocks, under their own labels.
TEST_F(Profiler, AFrameReusesTheSlotsOfTheLastOne) {
  profiler_c profiler;
  profiler.SetClock(TestClock);
  std::vector<profile_block_t> frame;
  Block(profiler, "generated game objects Process()", 4, 1, [&] {
    Block(profiler, "throwing out generated game objects", 6);
    Block(profiler, "gog_c::GenerateObjectsInVF()", 9);
  });
  profiler.EndFrame(frame);
  ASSERT_EQ(frame.size(), 3u);
  Block(profiler, "Camera", 2);
  profiler.EndFrame(frame);
  ASSERT_EQ(frame.size(), 1u);
  EXPECT_EQ(frame[0].label, "Camera");
  EXPECT_EQ(frame[0].id, 0u);
  EXPECT_EQ(frame[0].ticks, 2u);
  EXPECT_EQ(frame[0].level, 0u);
  EXPECT_EQ(frame[0].percent, 100.0f);
  // A frame that the playing state resets halfway starts its slots again from the first.
  profiler.BeginBlock("dropped");
  profiler.Reset();
  Block(profiler, "Scheduler", 3, 0, [&] { Block(profiler, "Testcolls", 1); });
  profiler.EndFrame(frame);
  ASSERT_EQ(frame.size(), 2u);
  EXPECT_EQ(frame[0].label, "Scheduler");
  EXPECT_EQ(frame[1].label, "Testcolls");
  EXPECT_EQ(frame[1].level, 1u);
  EXPECT_EQ(ByLabel(profiler.Statistics()).count("dropped"), 0u);
}

// Beside the shares, each label's ticks over the run and those of its first block: what the speed budget reads.
TEST_F(Profiler, TheTimesFileHoldsEachLabelsTicks) {
  {
    profiler_c profiler;
    profiler.SetClock(TestClock);
    std::vector<profile_block_t> frame;
    for (uint32_t round = 0; round < 3; ++round) {
      Block(profiler, "state_game_c::Tick()", 10, 0, [&] {
        Block(profiler, "mission_script_c::Process()", 5 + round);
        Block(profiler, "hud_c::Render()", 7);
        Block(profiler, "hud_c::Render()", 1);
      });
      profiler.EndFrame(frame);
    }
    const auto& stats = profiler.Statistics();
    ASSERT_EQ(profiler.TotalTicks().size(), stats.size());
    std::map<std::string, uint64_t> ticks;
    for (size_t i = 0; i < stats.size(); ++i) ticks[stats[i].label] = profiler.TotalTicks()[i];
    EXPECT_EQ(ticks["mission_script_c::Process()"], 18u);
    EXPECT_EQ(ticks["hud_c::Render()"], 24u);
    EXPECT_EQ(ticks["state_game_c::Tick()"], 30u + 18u + 24u);
  }
  const std::vector<uint8_t> bytes = test_support::ReadBytes("profiler_times.txt");
  const std::string text(bytes.begin(), bytes.end());
  EXPECT_EQ(text.rfind("Ticks a millisecond: ", 0), 0u);
  EXPECT_NE(text.find("\n                               Label | Level | Calls | Ticks                | First\n"
                      "-------------------------------------+-------+-------+----------------------+------------"
                      "---------\n"
                      "                state_game_c::Tick() |     0 |     3 |                   72 |          "
                      "         23\n"
                      "         mission_script_c::Process() |     1 |     3 |                   18 |          "
                      "          5\n"
                      "                     hud_c::Render() |     1 |     6 |                   24 |          "
                      "          7\n"),
            std::string::npos)
      << text;
}

}  // namespace
