// Labelled nested blocks timed in processor ticks; statistics per label over the whole run go to "profiler.txt",
// and the blocks' own times beside it to "profiler_times.txt".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct profile_block_t {
  uint32_t id = 0xFFFFFFFFu;  // order of BeginBlock in the frame
  std::string label;
  uint32_t ticks = 0;  // held at 0xFFFFFFFF for a longer block
  uint32_t level = 0;    // 0 for an outermost block
  float percent = 0.0f;  // of the parent's ticks, or of the frame's for level 0
  float minimum_percent = 100.0f;
  float maximum_percent = 0.0f;
  float average_percent = 0.0f;
  uint32_t calls = 0;
};

class profiler_c {
 public:
  // A tick counter; blocks are timed in 64 bits, so one longer than 2^32 ticks (2 s at 2 GHz) does not wrap.
  using tick_clock_t = uint64_t (*)();

  profiler_c();
  profiler_c(const profiler_c&) = delete;
  profiler_c& operator=(const profiler_c&) = delete;
  ~profiler_c();

  void BeginBlock(const std::string& _label);
  // The same without a string made for the label.
  void BeginBlock(const char* _label);
  // Closes the innermost open block; nothing when none is open.
  void EndBlock();
  // Folds the frame into the statistics and hands back its blocks in opening order; nothing without an open frame.
  void EndFrame(std::vector<profile_block_t>& _last_frame);
  void Reset();
  // Writes "profiler.txt" and "profiler_times.txt".
  void WriteReport() const;

  const std::vector<profile_block_t>& Statistics() const { return statistics; }
  // Ticks of every block folded into each statistics line, line by line, and of the first block of each.
  const std::vector<uint64_t>& TotalTicks() const { return total_ticks_; }
  const std::vector<uint64_t>& FirstTicks() const { return first_ticks_; }
  // Tests time blocks with a clock of their own.
  void SetClock(tick_clock_t _clock) { clock_ = _clock; }

 private:
  // Takes the next slot of the frame for the block, then starts its clock.
  template <typename label_t>
  void Open(const label_t& _label);
  // The counter read at a block's start and at its end, each fenced on the side of the timed code.
  uint64_t StartTicks() const;
  uint64_t EndTicks() const;
  // Counter ticks a millisecond, measured against the steady clock since construction; 0 when too short to tell.
  double TicksPerMillisecond() const;
  // The ticks of every label over the run, with the counter's rate, for reading times rather than shares.
  void WriteTimes() const;

  uint32_t next_id = 0;
  int32_t depth = 0;
  bool frame_open = false;
  // Ids of the open blocks.
  std::vector<uint32_t> id_stack;
  // One slot a block in opening order, its id the slot's index, and beside it the block's start until it closes,
  // then its ticks in full. Slots stay from frame to frame, so their labels keep their storage and a block
  // allocates nothing.
  std::vector<profile_block_t> frame_blocks;
  std::vector<uint64_t> frame_ticks_;
  // The ticks in full of the blocks handed back by EndFrame.
  std::vector<uint64_t> last_ticks_;
  std::vector<profile_block_t> statistics;
  std::vector<uint64_t> total_ticks_;
  std::vector<uint64_t> first_ticks_;
  tick_clock_t clock_ = nullptr;
  // Where the counter and the steady clock stood at construction.
  uint64_t start_counter_ = 0;
  int64_t start_nanoseconds_ = 0;
};
