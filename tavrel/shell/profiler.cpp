#include "shell/profiler.h"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iomanip>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <x86intrin.h>
#endif

namespace {

uint32_t ReadTickCounter() {
#if defined(__x86_64__) || defined(__i386__)
  // CPUID first, so the counter is not read ahead of the code it times.
  unsigned a, b, c, d;
  __cpuid(0, a, b, c, d);
  return static_cast<uint32_t>(__rdtsc());
#else
  return static_cast<uint32_t>(std::chrono::steady_clock::now().time_since_epoch().count());
#endif
}

bool ById(const profile_block_t& _a, const profile_block_t& _b) { return _a.id < _b.id; }

}  // namespace

profiler_c::~profiler_c() { WriteReport(); }

void profiler_c::Reset() {
  id_stack.clear();
  label_stack.clear();
  start_stack.clear();
  frame_blocks.clear();
  next_id = 0;
  depth = 0;
  frame_open = true;
}

void profiler_c::BeginBlock(const std::string& _label) {
  if (!frame_open) Reset();
  ++depth;
  label_stack.push_back(_label);
  id_stack.push_back(next_id++);
  start_stack.push_back((clock_ ? clock_ : ReadTickCounter)());
}

void profiler_c::EndBlock() {
  const uint32_t now = (clock_ ? clock_ : ReadTickCounter)();
  if (start_stack.empty()) return;
  profile_block_t block;
  block.id = id_stack.back();
  block.label = std::move(label_stack.back());
  block.ticks = now - start_stack.back();  // modulo 2^32
  id_stack.pop_back();
  label_stack.pop_back();
  start_stack.pop_back();
  --depth;
  block.level = static_cast<uint32_t>(depth);
  frame_blocks.push_back(std::move(block));
}

void profiler_c::EndFrame(std::vector<profile_block_t>& _last_frame) {
  if (!frame_open) return;
  std::sort(frame_blocks.begin(), frame_blocks.end(), ById);
  float total = 0.0f;
  for (const profile_block_t& block : frame_blocks)
    if (block.level == 0) total += static_cast<float>(block.ticks);
  for (size_t i = 0; i < frame_blocks.size(); ++i) {
    profile_block_t& block = frame_blocks[i];
    // A share of nothing, or of a parent that is not there, is 0.
    block.percent = 0.0f;
    if (block.level == 0) {
      if (total > 0.0f) block.percent = static_cast<float>(block.ticks) / total * 100.0f;
      continue;
    }
    for (size_t j = i; j-- > 0;) {
      if (frame_blocks[j].level != block.level - 1) continue;
      if (frame_blocks[j].ticks)
        block.percent = static_cast<float>(block.ticks) * 100.0f / static_cast<float>(frame_blocks[j].ticks);
      break;
    }
  }
  for (const profile_block_t& block : frame_blocks) {
    auto line = std::find_if(statistics.begin(), statistics.end(),
                             [&](const profile_block_t& _line) { return _line.label == block.label; });
    if (line == statistics.end()) {
      profile_block_t fresh = block;
      fresh.calls = 1;
      fresh.minimum_percent = fresh.maximum_percent = fresh.average_percent = block.percent;
      statistics.push_back(std::move(fresh));
      continue;
    }
    const uint32_t n = ++line->calls;
    line->minimum_percent = std::min(line->minimum_percent, block.percent);
    line->maximum_percent = std::max(line->maximum_percent, block.percent);
    line->average_percent = (line->average_percent * static_cast<float>(n - 1) + block.percent) / static_cast<float>(n);
  }
  _last_frame = frame_blocks;
  frame_open = false;
}

void profiler_c::WriteReport() const {
  std::ofstream out("profiler.txt");
  if (!out) return;
  out << "                               Label | Level | Calls | Min %       | Max %       | Avg %\n"
      << "-------------------------------------+-------+-------+-------------+-------------+-------------\n";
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
}
