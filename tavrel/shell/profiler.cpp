/*
 * Times nested blocks frame by frame and folds them into one statistics line per label. BeginBlock
 * takes a slot and pushes its id, EndBlock pops it and turns the slot's start into a duration, and
 * EndFrame works out shares and merges them. The first BeginBlock after EndFrame resets the frame,
 * so callers need not. The statistics and their total and first ticks are parallel vectors that
 * must grow together and keep the same order. Destruction writes the reports.
 */
#include "shell/profiler.h"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iomanip>

#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
#endif

namespace {

// A block's start: the read is taken before any of the timed code starts (the LFENCE after it holds the code back).
uint64_t ReadCounterAtStart() {
#if defined(__x86_64__) || defined(__i386__)
  const uint64_t now = __rdtsc();
  _mm_lfence();
  return now;
#else
  return static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
#endif
}

// A block's end: RDTSCP waits for the timed code to have run before it reads. CPUID would serialise too, but a
// virtual machine traps it (microseconds a read).
uint64_t ReadCounterAtEnd() {
#if defined(__x86_64__) || defined(__i386__)
  unsigned int processor;
  // The instruction also hands back a processor id, which goes unused.
  return __rdtscp(&processor);
#else
  return static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
#endif
}

// The steady clock never steps back, so differences of two readings are valid elapsed times.
int64_t SteadyNanoseconds() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

bool ById(const profile_block_t& _a, const profile_block_t& _b) { return _a.id < _b.id; }

}  // namespace

// Both clocks are read back to back, so they mark nearly the same moment for the later rate.
profiler_c::profiler_c() : start_counter_(ReadCounterAtStart()), start_nanoseconds_(SteadyNanoseconds()) {}

profiler_c::~profiler_c() { WriteReport(); }

// A clock set by SetClock serves both ends of a block, so it must not be swapped while one is
// open: the difference would mix two counters.
uint64_t profiler_c::StartTicks() const { return clock_ ? clock_() : ReadCounterAtStart(); }
uint64_t profiler_c::EndTicks() const { return clock_ ? clock_() : ReadCounterAtEnd(); }

// The slots and the statistics are left alone; next_id going back to 0 is what makes the slots
// available again.
void profiler_c::Reset() {
  id_stack.clear();
  next_id = 0;
  depth = 0;
  frame_open = true;
}

template <typename label_t>
void profiler_c::Open(const label_t& _label) {
  if (!frame_open) Reset();
  const uint32_t id = next_id++;
  // Ids rise by one, so a missing slot is always the next one and a single append to both vectors
  // is enough.
  if (id == frame_blocks.size()) {
    frame_blocks.emplace_back();
    frame_ticks_.push_back(0);
  }
  profile_block_t& block = frame_blocks[id];
  block.id = id;
  block.label = _label;
  block.level = static_cast<uint32_t>(depth++);
  id_stack.push_back(id);
  // Read last, so that storing the label and growing the vectors are not charged to this block.
  frame_ticks_[id] = StartTicks();
}

void profiler_c::BeginBlock(const std::string& _label) { Open(_label); }
void profiler_c::BeginBlock(const char* _label) { Open(_label); }

void profiler_c::EndBlock() {
  // Read before the bookkeeping, for the same reason; with no open block the reading is dropped.
  const uint64_t now = EndTicks();
  if (id_stack.empty()) return;
  const uint32_t id = id_stack.back();
  id_stack.pop_back();
  --depth;
  uint64_t& ticks = frame_ticks_[id];
  ticks = now - ticks;
  frame_blocks[id].ticks = static_cast<uint32_t>(std::min<uint64_t>(ticks, 0xFFFFFFFFu));
}

void profiler_c::EndFrame(std::vector<profile_block_t>& _last_frame) {
  if (!frame_open) return;
  // Blocks still open when the frame ends have no time and are left out; the slots are already in opening order.
  // The open ones' ids rise up the stack.
  _last_frame.resize(next_id - id_stack.size());
  last_ticks_.resize(_last_frame.size());
  size_t closed = 0, open = 0;
  // With ids 0 to 4 and 0 and 3 still open, the stack is 0, 3 and the blocks handed back are 1, 2
  // and 4.
  for (uint32_t id = 0; id < next_id; ++id) {
    if (open < id_stack.size() && id_stack[open] == id) {
      ++open;
      continue;
    }
    last_ticks_[closed] = frame_ticks_[id];
    _last_frame[closed++] = frame_blocks[id];
  }
  // Shares come from the ticks in full, so a block past the field's largest value still has its share.
  float total = 0.0f;
  // Deeper blocks run inside these, so adding them would count their time twice.
  for (size_t i = 0; i < _last_frame.size(); ++i)
    if (_last_frame[i].level == 0) total += static_cast<float>(last_ticks_[i]);
  for (size_t i = 0; i < _last_frame.size(); ++i) {
    profile_block_t& block = _last_frame[i];
    const float ticks = static_cast<float>(last_ticks_[i]);
    // A share of nothing, or of a parent that is not there, is 0.
    block.percent = 0.0f;
    if (block.level == 0) {
      if (total > 0.0f) block.percent = ticks / total * 100.0f;
      continue;
    }
    // In opening order a closed parent is the nearest earlier block one level up. For levels 0, 1,
    // 2, 1 the last block steps back past two slots to the first; 50 ticks of its 200 give 25
    // percent.
    for (size_t j = i; j-- > 0;) {
      if (_last_frame[j].level != block.level - 1) continue;
      if (last_ticks_[j]) block.percent = ticks * 100.0f / static_cast<float>(last_ticks_[j]);
      break;
    }
  }
  for (size_t i = 0; i < _last_frame.size(); ++i) {
    const profile_block_t& block = _last_frame[i];
    // The label alone decides: blocks sharing one are merged even at different levels, and the
    // line keeps the id and level of the first.
    auto line = std::find_if(statistics.begin(), statistics.end(),
                             [&](const profile_block_t& _line) { return _line.label == block.label; });
    if (line == statistics.end()) {
      profile_block_t fresh = block;
      fresh.calls = 1;
      fresh.minimum_percent = fresh.maximum_percent = fresh.average_percent = block.percent;
      statistics.push_back(std::move(fresh));
      total_ticks_.push_back(last_ticks_[i]);
      first_ticks_.push_back(last_ticks_[i]);
      continue;
    }
    total_ticks_[static_cast<size_t>(line - statistics.begin())] += last_ticks_[i];
    const uint32_t n = ++line->calls;
    line->minimum_percent = std::min(line->minimum_percent, block.percent);
    line->maximum_percent = std::max(line->maximum_percent, block.percent);
    // n already counts this block: an average of 20 over two calls and a new share of 50 give (20
    // * 2 + 50) / 3 = 30.
    line->average_percent = (line->average_percent * static_cast<float>(n - 1) + block.percent) / static_cast<float>(n);
  }
  // Blocks left open stay on the stack until the next reset; closing one late changes its slot but
  // not the statistics.
  frame_open = false;
}

double profiler_c::TicksPerMillisecond() const {
  const double milliseconds = static_cast<double>(SteadyNanoseconds() - start_nanoseconds_) * 1e-6;
  // Too short a span would give a meaningless rate, or divide by zero.
  if (milliseconds < 1.0) return 0.0;
  return static_cast<double>(ReadCounterAtEnd() - start_counter_) / milliseconds;
}

void profiler_c::WriteReport() const {
  std::ofstream out("profiler.txt");
  if (!out) return;
  out << "                               Label | Level | Calls | Min %       | Max %       | Avg %\n"
      << "-------------------------------------+-------+-------+-------------+-------------+-------------\n";
  // Sorting a copy keeps the statistics lined up with the tick vectors.
  std::vector<profile_block_t> lines = statistics;
  std::sort(lines.begin(), lines.end(), ById);
  std::vector<profile_block_t> level_one;
  for (const profile_block_t& line : lines) {
    out << std::setw(36) << line.label << " | " << std::setw(5) << line.level << " | " << std::setw(5) << line.calls
        << " | " << std::setw(10) << line.minimum_percent << "% | " << std::setw(10) << line.maximum_percent << "% | "
        << std::setw(10) << line.average_percent << "%\n";
    if (line.level == 1) level_one.push_back(line);
  }
  out << "\n\n\n"
      << "Level 1 blocks sorted by average time taken.\n"
      << "                               Label | Min %       | Max %       | Avg %\n"
      << "-------------------------------------+-------------+-------------+-------------\n";
  std::sort(level_one.begin(), level_one.end(), [](const profile_block_t& _a, const profile_block_t& _b) {
    return _a.average_percent > _b.average_percent;
  });
  for (const profile_block_t& line : level_one)
    out << std::setw(36) << line.label << " | " << std::setw(10) << line.minimum_percent << "% | " << std::setw(10)
        << line.maximum_percent << "% | " << line.average_percent << "%\n";

  out.close();
  WriteTimes();
}

void profiler_c::WriteTimes() const {
  std::ofstream out("profiler_times.txt");
  if (!out) return;
  out << "Ticks a millisecond: " << std::fixed << std::setprecision(0) << TicksPerMillisecond() << "\n"
      << "                               Label | Level | Calls | Ticks                | First\n"
      << "-------------------------------------+-------+-------+----------------------+---------------------\n";
  // Indices are sorted instead of lines, so one index reaches the line and both of its tick
  // counts.
  std::vector<size_t> order(statistics.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  // Ids restart with each frame, so labels first seen in different frames can share one; the
  // stable sort keeps those in order of first appearance.
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t _a, size_t _b) { return statistics[_a].id < statistics[_b].id; });
  for (size_t i : order) {
    const profile_block_t& line = statistics[i];
    out << std::setw(36) << line.label << " | " << std::setw(5) << line.level << " | " << std::setw(5) << line.calls
        << " | " << std::setw(20) << total_ticks_[i] << " | " << std::setw(20) << first_ticks_[i] << "\n";
  }
}
