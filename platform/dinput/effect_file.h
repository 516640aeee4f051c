// Force-feedback effect files (".ffe"), in a layout of our own. All numbers are little-endian:
//
//   "RIFF" u32 size "FFE "              the form; size counts the bytes after it
//     "effe" u32 size payload [pad]     one chunk per effect; chunks of other ids are skipped; odd sizes pad to even
//
// An effect's payload:
//   GUID     u32, u16, u16, 8 bytes    the effect kind (GUID_ConstantForce, GUID_Sine, ...)
//   u32 ×7   flags, duration (µs), sample period, gain (0..10000), trigger button, trigger repeat, start delay
//   u32      axis count (at most 6), then per axis: u32 axis, i32 direction
//   u32      envelope present (0 or 1), then u32 ×4: attack level, attack time, fade level, fade time
//   u32      size of the kind's parameters (at most 256), then those bytes (DICONSTANTFORCE, DIPERIODIC, ...)
//   u32      name length (at most 259), then the name's bytes
// Anything short, too long or out of bounds makes the whole file unreadable.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dinput/dinput.h"

constexpr uint32_t k_ffe_max_axes = 6;
constexpr uint32_t k_ffe_max_params = 256;
constexpr uint32_t k_ffe_max_name = 259;
constexpr uint32_t k_ffe_max_file = 1u << 20;

struct ffe_effect_t {
  GUID kind{};
  DWORD flags = 0;
  DWORD duration = 0;
  DWORD sample_period = 0;
  DWORD gain = DI_FFNOMINALMAX;
  DWORD trigger_button = 0xFFFFFFFFu;
  DWORD trigger_repeat = 0;
  DWORD start_delay = 0;
  std::vector<DWORD> axes;
  std::vector<int32_t> directions;
  bool has_envelope = false;
  DIENVELOPE envelope{};
  std::vector<uint8_t> params;
  std::string name;
};

// False for bytes that are not an effect file; _effects is then empty.
bool ParseEffectFile(const uint8_t* _data, size_t _size, std::vector<ffe_effect_t>* _effects);
std::vector<uint8_t> EncodeEffectFile(const std::vector<ffe_effect_t>& _effects);

// A DIEFFECT that points into an effect record, valid while the record lives.
class ffe_view_c {
 public:
  explicit ffe_view_c(const ffe_effect_t& _effect);
  ffe_view_c(const ffe_view_c&) = delete;
  ffe_view_c& operator=(const ffe_view_c&) = delete;
  const DIEFFECT* Get() const { return &effect_; }

 private:
  DIEFFECT effect_{};
  DIENVELOPE envelope_{};
  std::vector<DWORD> axes_;
  std::vector<int32_t> directions_;
  std::vector<uint8_t> params_;
};
