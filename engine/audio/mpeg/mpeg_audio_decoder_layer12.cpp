// Layer I and Layer II: bit allocation, scale factors and requantised subband samples.
#include "audio/mpeg/mpeg_audio_decoder.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

struct quant_class_t {
  int levels;  // 0: ungrouped
  int bits;
  // Subtracted from a code to centre it on zero: with 3 levels the codes 0, 1, 2 become -1, 0, 1.
  int offset;
  float factor;
};

struct layer12_tables_t {
  // 2^(1 - k/3): index 0 gives 2.0, index 3 gives 1.0; index 63 is set to 0 and silences its
  // subband.
  float scale[64];
  // Step for an allocation value b, whose samples have b + 1 bits: b = 1 gives 2/3, b = 2 gives
  // 2/7.
  float layer1_factor[16];
  quant_class_t classes[17];
};

const layer12_tables_t& Tables() {
  static const layer12_tables_t tables = [] {
    layer12_tables_t t{};
    for (int k = 0; k < 63; ++k) t.scale[k] = float(std::pow(2.0, 1.0 - k / 3.0));
    t.scale[63] = 0;
    for (int b = 0; b < 16; ++b) t.layer1_factor[b] = float(2.0 / (std::ldexp(1.0, b + 1) - 1));
    t.classes[0] = {3, 5, 1, float(2.0 / 3)};
    t.classes[1] = {5, 7, 2, float(2.0 / 5)};
    t.classes[2] = {9, 10, 4, float(2.0 / 9)};
    // The index equals the bit count, which the allocation rows rely on. For 3 bits the offset is
    // 3 and the factor 2/7, so codes 0 to 6 span -6/7 to 6/7.
    for (int bits = 3; bits <= 16; ++bits)
      t.classes[bits] = {0, bits, (1 << (bits - 1)) - 1, float(2.0 / (std::ldexp(1.0, bits) - 1))};
    return t;
  }();
  return tables;
}

// Allocation rows: the bits of the allocation field and the class of each allocation value (-1: none; 0..2
// the grouped classes; 3..16 the ungrouped class of that many bits).
struct allocation_row_t {
  int bits;
  int8_t classes[16];
};

constexpr int8_t N = -1;
// Quantisation classes by their number of levels: 3, 5, 9 grouped; 2^b - 1 levels ungrouped of b bits.
constexpr allocation_row_t k_row_a_low = {4, {N, 0, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}};
constexpr allocation_row_t k_row_a_mid = {4, {N, 0, 1, 3, 2, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 16}};
constexpr allocation_row_t k_row_a_high = {3, {N, 0, 1, 3, 2, 4, 5, 16}};
constexpr allocation_row_t k_row_a_top = {2, {N, 0, 1, 16}};
constexpr allocation_row_t k_row_c_low = {4, {N, 0, 1, 2, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}};
constexpr allocation_row_t k_row_c_high = {3, {N, 0, 1, 2, 4, 5, 6, 7}};
constexpr allocation_row_t k_row_lsf_low = {4, {N, 0, 1, 3, 2, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}};
constexpr allocation_row_t k_row_lsf_mid = {3, {N, 0, 1, 2, 4, 5, 6, 7}};
constexpr allocation_row_t k_row_lsf_high = {2, {N, 0, 1, 2}};

struct allocation_table_t {
  // Number of coded subbands. Row pointers from here on are null in the shorter tables, so loops
  // over the rows must stop at the limit.
  int limit;
  const allocation_row_t* rows[30];
};

#define A3(r) &r, &r, &r
#define A4(r) &r, &r, &r, &r
#define A8(r) A4(r), A4(r)
const allocation_table_t k_table_a = {
    27, {A3(k_row_a_low), A8(k_row_a_mid), A8(k_row_a_high), A4(k_row_a_high), A4(k_row_a_top)}};
const allocation_table_t k_table_b = {
    30, {A3(k_row_a_low), A8(k_row_a_mid), A8(k_row_a_high), A4(k_row_a_high), A4(k_row_a_top), A3(k_row_a_top)}};
#define A2(r) &r, &r
const allocation_table_t k_table_c = {8, {A2(k_row_c_low), A4(k_row_c_high), A2(k_row_c_high)}};
const allocation_table_t k_table_d = {12, {A2(k_row_c_low), A8(k_row_c_high), A2(k_row_c_high)}};
const allocation_table_t k_table_lsf = {30,
                                        {A4(k_row_lsf_low), A4(k_row_lsf_mid), A3(k_row_lsf_mid), A8(k_row_lsf_high),
                                         A8(k_row_lsf_high), A3(k_row_lsf_high)}};
#undef A2
#undef A3
#undef A4
#undef A8

// Chooses by sampling rate and bitrate per channel. MPEG-1 stereo at 192 kbit/s gives x = 96,
// which selects table b at 44.1 and 32 kHz but table a at 48 kHz (index 1). No Layer II bitrate
// gives an x between 80 and 96, so the last line sees values below 56.
const allocation_table_t& SelectTable(const mpeg_frame_header_t& _header, int _channels) {
  if (_header.version != 0) return k_table_lsf;
  const int x = MpegBitrateKbps(0, 1, _header.bitrate_index) / _channels;
  if (_header.sampling_index == 1) return x >= 56 ? k_table_a : k_table_c;
  if (x >= 56 && x <= 80) return k_table_a;
  if (x >= 96) return k_table_b;
  return _header.sampling_index == 0 ? k_table_c : k_table_d;
}

// Split by arithmetic: a damaged codeword above levels^3 - 1 still gives three digits. The constant divisor
// turns the divisions into multiplications.
template <uint32_t L>
inline void SplitCodeword(uint32_t _code, float* _value) {
  // The first sample is the lowest digit. With L = 3, code 14 has the digits 2, 1, 1, which centre
  // to 1, 0, 0.
  constexpr int offset = int(L / 2);
  for (int i = 0; i < 3; ++i) {
    _value[i] = float(int(_code % L) - offset);
    _code /= L;
  }
}

// Three requantised values of a class before scaling.
inline void ReadTriple(mpeg_bit_reader_c& _bits, const quant_class_t& _q, float* _value) {
  if (!_q.levels) {
    for (int i = 0; i < 3; ++i) _value[i] = float(int(_bits.Get(_q.bits)) - _q.offset);
    return;
  }
  const uint32_t code = _bits.Get(_q.bits);
  if (_q.levels == 3)
    SplitCodeword<3>(code, _value);
  else if (_q.levels == 5)
    SplitCodeword<5>(code, _value);
  else
    SplitCodeword<9>(code, _value);
}

}  // namespace

void mpeg_audio_decoder_c::InitLayer12Tables() { Tables(); }

// Fills slots 0-11, 12-23 and 24-35 from consecutive frames. The header of the first is expected
// in header_ already; the other two are parsed here.
void mpeg_audio_decoder_c::DecodeLayer1Unit() {
  for (int frame = 0; frame < 3; ++frame) {
    if (frame > 0) ParseMpegFrameHeader(false);
    DecodeLayer1Frame(frame);
  }
}

void mpeg_audio_decoder_c::DecodeLayer1Frame(int _frame) {
  const int first = _frame * 12;
  if (header_.bitrate_index == 0) {
    ZeroSlots(first, 12);
    return;
  }
  const layer12_tables_t& t = Tables();
  const int64_t bitrate = int64_t(MpegBitrateKbps(header_.version, 0, header_.bitrate_index)) * 1000;
  const int64_t rate = MpegSamplingRate(header_.version, header_.sampling_index);
  const int64_t end = int64_t(HeaderStart()) + (12 * bitrate / rate) * 32 + (header_.padding ? 32 : 0);
  const int channels = header_.mode == 3 ? 1 : 2;
  // First subband whose samples the channels share. Joint stereo gives 4, 8, 12 or 16; mono gives
  // 0, so that every subband takes the shared path and reads a single field.
  const int bound = header_.mode == 1 ? header_.mode_extension * 4 + 4 : header_.mode == 3 ? 0 : 32;

  for (int sb = 0; sb < k_subbands; ++sb) {
    if (sb < bound) {
      for (int ch = 0; ch < channels; ++ch) allocation_[ch][sb] = int(bits_.Get(4));
    } else {
      allocation_[0][sb] = allocation_[1][sb] = int(bits_.Get(4));
    }
  }
  // Unallocated subbands carry no scale factor and keep an old value in scale_, which never shows
  // because their samples come out as 0.
  for (int sb = 0; sb < k_subbands; ++sb)
    for (int ch = 0; ch < channels; ++ch)
      if (allocation_[ch][sb]) scale_[ch][sb][0] = t.scale[bits_.Get(6)] * t.layer1_factor[allocation_[ch][sb]];

  for (int slot = 0; slot < 12; ++slot) {
    float* out[2] = {samples_[0][first + slot], samples_[1][first + slot]};
    for (int sb = 0; sb < k_subbands; ++sb) {
      if (sb < bound) {
        for (int ch = 0; ch < channels; ++ch) {
          const int b = allocation_[ch][sb];
          // With b = 1 the 2-bit codes 0, 1, 2 become -1, 0, 1 before scaling.
          out[ch][sb] = b ? float(int(bits_.Get(b + 1)) - (1 << b) + 1) * scale_[ch][sb][0] : 0.0f;
        }
      } else {
        const int b = allocation_[0][sb];
        const float value = b ? float(int(bits_.Get(b + 1)) - (1 << b) + 1) : 0.0f;
        for (int ch = 0; ch < channels; ++ch) out[ch][sb] = value * scale_[ch][sb][0];
      }
    }
    if (channels == 1) std::memset(out[1], 0, sizeof(float) * k_subbands);
  }
  // The frame length, not the number of bits read, decides where reading goes on, so data behind
  // the samples is passed over.
  MoveToBit(end);
}

void mpeg_audio_decoder_c::DecodeLayer2Unit() {
  if (header_.bitrate_index == 0) {
    ZeroSlots(0, k_slots);
    return;
  }
  const layer12_tables_t& t = Tables();
  const int64_t bitrate = MpegBitrateKbps(header_.version, 1, header_.bitrate_index);
  const int64_t rate = MpegSamplingRate(header_.version, header_.sampling_index);
  // Layer II lengths count bytes: 192 kbit/s at 44.1 kHz gives 626, plus one with padding.
  const int64_t end = int64_t(HeaderStart()) + (144000 * bitrate / rate + header_.padding) * 8;
  const int channels = header_.mode == 3 ? 1 : 2;
  const allocation_table_t& table = SelectTable(header_, channels);
  const int limit = table.limit;
  // A bound past the table's limit reads nothing beyond it.
  const int bound = std::min(limit, header_.mode == 1 ? header_.mode_extension * 4 + 4 : header_.mode == 3 ? 0 : 32);

  for (int sb = 0; sb < limit; ++sb) {
    const allocation_row_t& row = *table.rows[sb];
    if (sb < bound) {
      for (int ch = 0; ch < channels; ++ch) allocation_[ch][sb] = row.classes[bits_.Get(row.bits)];
    } else {
      allocation_[0][sb] = allocation_[1][sb] = row.classes[bits_.Get(row.bits)];
    }
  }
  // Class 0 is a real class here, so the test is >= 0, unlike Layer I, where 0 means no samples.
  // The selectors of all subbands precede the first scale factor in the stream, hence the separate
  // loop.
  for (int sb = 0; sb < limit; ++sb)
    for (int ch = 0; ch < channels; ++ch)
      if (allocation_[ch][sb] >= 0) scfsi_[ch][sb] = int(bits_.Get(2));
  for (int sb = 0; sb < limit; ++sb) {
    for (int ch = 0; ch < channels; ++ch) {
      const int cls = allocation_[ch][sb];
      if (cls < 0) continue;
      int s[3];
      // Tells which of the three parts of 12 slots share a 6-bit index; a shared one is sent once,
      // so case 2 takes 6 bits instead of 18.
      switch (scfsi_[ch][sb]) {
        case 0:
          s[0] = int(bits_.Get(6));
          s[1] = int(bits_.Get(6));
          s[2] = int(bits_.Get(6));
          break;
        case 1:
          s[0] = s[1] = int(bits_.Get(6));
          s[2] = int(bits_.Get(6));
          break;
        case 2:
          s[0] = s[1] = s[2] = int(bits_.Get(6));
          break;
        default:
          s[0] = int(bits_.Get(6));
          s[1] = s[2] = int(bits_.Get(6));
          break;
      }
      for (int part = 0; part < 3; ++part) scale_[ch][sb][part] = t.scale[s[part]] * t.classes[cls].factor;
    }
  }

  for (int group = 0; group < 12; ++group) {
    const int part = group / 4;
    float* out[2][3];
    for (int ch = 0; ch < 2; ++ch)
      for (int i = 0; i < 3; ++i) out[ch][i] = samples_[ch][group * 3 + i];
    for (int sb = 0; sb < bound; ++sb) {
      for (int ch = 0; ch < channels; ++ch) {
        const int cls = allocation_[ch][sb];
        float value[3] = {0, 0, 0};
        if (cls >= 0) ReadTriple(bits_, t.classes[cls], value);
        // scale_ may still hold another frame's values where nothing is allocated, so the class
        // decides on zero.
        for (int i = 0; i < 3; ++i) out[ch][i][sb] = cls >= 0 ? value[i] * scale_[ch][sb][part] : 0.0f;
      }
    }
    // Above the bound one triple serves both channels.
    for (int sb = bound; sb < limit; ++sb) {
      const int cls = allocation_[0][sb];
      float value[3] = {0, 0, 0};
      if (cls >= 0) ReadTriple(bits_, t.classes[cls], value);
      for (int c = 0; c < channels; ++c)
        for (int i = 0; i < 3; ++i) out[c][i][sb] = cls >= 0 ? value[i] * scale_[c][sb][part] : 0.0f;
    }
    // samples_ is reused from unit to unit: subbands from the limit up, and the whole second
    // channel of a mono frame, would otherwise repeat old samples.
    for (int ch = 0; ch < 2; ++ch)
      for (int i = 0; i < 3; ++i) {
        if (ch >= channels)
          std::memset(out[ch][i], 0, sizeof(float) * k_subbands);
        else
          std::memset(out[ch][i] + limit, 0, sizeof(float) * size_t(k_subbands - limit));
      }
  }
  MoveToBit(end);
}
