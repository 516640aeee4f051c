// A channel index lent to a test class for one scope; the class that owns the index gets it back afterwards.
#pragma once

#include <cstdint>

#include "z3k/channel_animation.h"

class scoped_field_range_c {
 public:
  scoped_field_range_c(uint32_t _index, channel_field_f _field)
      : index(_index), previous(GetChannelFieldRange(_index)) {
    SetChannelFieldRange(index, index, _field);
  }
  ~scoped_field_range_c() { SetChannelFieldRange(index, index, previous); }
  scoped_field_range_c(const scoped_field_range_c&) = delete;
  scoped_field_range_c& operator=(const scoped_field_range_c&) = delete;

 private:
  uint32_t index;
  channel_field_f previous;
};
