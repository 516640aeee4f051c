// Labelled nested blocks timed in processor ticks; statistics per label over the whole run go to "profiler.txt".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct profile_block_t {
  uint32_t id = 0xFFFFFFFFu;  // order of BeginBlock in the frame
  std::string label;
  uint32_t ticks = 0;
  uint32_t level = 0;    // 0 for an outermost block
  float percent = 0.0f;  // of the parent's ticks, or of the frame's for level 0
  float minimum_percent = 100.0f;
  float maximum_percent = 0.0f;
  float average_percent = 0.0f;
  uint32_t calls = 0;
};

class profiler_c {
 public:
  // The low 32 bits of a tick counter.
  using tick_clock_t = uint32_t (*)();

  profiler_c() = default;
  profiler_c(const profiler_c&) = delete;
  profiler_c& operator=(const profiler_c&) = delete;
  ~profiler_c();

  void BeginBlock(const std::string& _label);
  // Closes the innermost open block; nothing when none is open.
  void EndBlock();
  // Folds the frame into the statistics and hands back its blocks in opening order; nothing without an open frame.
  void EndFrame(std::vector<profile_block_t>& _last_frame);
  void Reset();
  void WriteReport() const;

  const std::vector<profile_block_t>& Statistics() const { return statistics; }
  // Tests time blocks with a clock of their own.
  void SetClock(tick_clock_t _clock) { clock_ = _clock; }

 private:
  uint32_t next_id = 0;
  int32_t depth = 0;
  bool frame_open = false;
  std::vector<uint32_t> id_stack;
  std::vector<std::string> label_stack;
  std::vector<uint32_t> start_stack;
  std::vector<profile_block_t> frame_blocks;
  std::vector<profile_block_t> statistics;
  tick_clock_t clock_ = nullptr;
};
