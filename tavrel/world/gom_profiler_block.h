// A labelled block of the profiler of the current world systems, closed when it leaves scope, so that an exception
// passing through leaves the profiler's nesting whole.
#pragma once

#include "world/world_systems.h"

class gom_profiler_block_t {
 public:
  explicit gom_profiler_block_t(const char* _label) : systems_(GetWorldSystems()) {
    if (systems_) systems_->BeginBlock(_label);
  }
  ~gom_profiler_block_t() { End(); }
  gom_profiler_block_t(const gom_profiler_block_t&) = delete;
  gom_profiler_block_t& operator=(const gom_profiler_block_t&) = delete;

  void End() {
    if (systems_) systems_->EndBlock();
    systems_ = nullptr;
  }

 private:
  world_systems_c* systems_;
};
