// Layer III: side information, the main-data store, scale factors, Huffman decoding, requantisation, stereo
// processing and the hybrid synthesis into the subband arrays.
#include "audio/mpeg/mpeg_audio_decoder.h"
#include "audio/mpeg/mpeg_layer3_tables.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Decodes Layer III units of two granules into 36 slots of subband samples. DecodeLayer3Unit
// drives it: side information is read and the frame's main data added to store_, then scale
// factors, Huffman data and scaling follow per channel, stereo processing once both spectra are
// ready, and the hybrid synthesis last. Main data may begin in earlier frames, so the tail of
// store_ is kept between frames, as is overlap_, the second half of the inverse transforms.
// SetFrameGeometryLayer3 has to run first, because it builds the line orders and clears this
// state; PrimeLayer3 rebuilds it from the look-back units.
const int k_store_size = 4096;
const float k_sqrt_half = 0.70710678f;

// MPEG-1 slen1 and slen2 by scalefac_compress.
const uint8_t k_slen[2][16] = {{0, 0, 0, 0, 3, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4},
                               {0, 1, 2, 3, 0, 1, 2, 3, 1, 2, 3, 1, 2, 3, 2, 3}};
// MPEG-2 nr_of_sfb by the scalefac_compress range and the block kind (long, short, mixed).
const uint8_t k_band_counts[6][3][4] = {
    {{6, 5, 5, 5}, {9, 9, 9, 9}, {6, 9, 9, 9}},       {{6, 5, 7, 3}, {9, 9, 12, 6}, {6, 9, 12, 6}},
    {{11, 10, 0, 0}, {18, 18, 0, 0}, {15, 18, 0, 0}}, {{7, 7, 7, 0}, {12, 12, 12, 0}, {6, 15, 12, 0}},
    {{6, 6, 6, 3}, {12, 9, 9, 6}, {6, 12, 9, 6}},     {{8, 8, 5, 0}, {15, 12, 9, 0}, {6, 18, 9, 0}},
};

// The Huffman data of the store through a 64-bit cache, most significant bit first; bytes from the fill on
// read as zeros. Refill before each pair or quadruple: a cache holds at least 57 bits then.
class huffman_bits_c {
 public:
  // Starts at the byte holding the position and drops the bits before it, at most 7, so 57 or more
  // of the 64 loaded bits remain.
  huffman_bits_c(const uint8_t* _base, uint32_t _bytes, uint32_t _position)
      : base_(_base), bytes_(_bytes), next_(_position >> 3) {
    Refill();
    cache_ <<= _position & 7;
    count_ -= int(_position & 7);
  }

  // next_ goes on counting past the fill while zeros are loaded, which keeps Position() right
  // there. Of the 57 bits, two escapes of up to 13 bits and two signs take 28, leaving 29 for a
  // pair's code word.
  void Refill() {
    while (count_ <= 56) {
      cache_ |= uint64_t(next_ < bytes_ ? base_[next_] : 0) << (56 - count_);
      ++next_;
      count_ += 8;
    }
  }
  uint32_t Get1() {
    const uint32_t bit = uint32_t(cache_ >> 63);
    cache_ <<= 1;
    --count_;
    return bit;
  }
  // 1 to 13 bits.
  uint32_t Get(int _count) {
    const uint32_t bits = uint32_t(cache_ >> (64 - _count));
    cache_ <<= _count;
    count_ -= _count;
    return bits;
  }
  // The walk of a decision array from the entry its first 8 bits reach.
  int Decode(const int16_t* _tree, const uint16_t* _jumps) {
    // The low four bits of a jump are the number of bits to consume; the rest is the tree entry to
    // go on from.
    const uint16_t jump = _jumps[cache_ >> 56];
    cache_ <<= jump & 15;
    count_ -= jump & 15;
    return DecodeHuffmanTree(_tree + (jump >> 4), *this);
  }
  // Bits loaded minus bits still cached: a start at bit 13 loads bytes 1 to 8, so 9 * 8 - 59 gives
  // 13.
  uint32_t Position() const { return next_ * 8 - uint32_t(count_); }

 private:
  const uint8_t* base_;
  uint32_t bytes_;
  uint32_t next_;
  uint64_t cache_ = 0;
  int count_ = 0;
};

// A width of 0 means that the scale factors are not sent and count as 0.
inline uint32_t GetBits(mpeg_bit_reader_c& _bits, int _count) { return _count > 0 ? _bits.Get(_count) : 0; }

// A Layer III frame holds 1152 samples per channel in MPEG-1 and 576 in the other versions, hence
// 144 or 72: MPEG-1 at 128 kbit/s and 44.1 kHz gives 417 bytes, plus padding. An unknown sampling
// rate gives 0.
int FrameBytes(const mpeg_frame_header_t& _h) {
  const int64_t bitrate = MpegBitrateKbps(_h.version, 2, _h.bitrate_index);
  const int64_t rate = MpegSamplingRate(_h.version, _h.sampling_index);
  if (rate == 0) return 0;
  return int(bitrate * (_h.version ? 72 : 144) * 1000 / rate) + _h.padding;
}

// Three sampling rates for each of three versions, so MPEG-2 with index 1 uses entry 4; the limits
// keep the reserved value 3 inside the table.
const layer3_bands_t& Bands(const mpeg_frame_header_t& _h) {
  return Layer3Tables().bands[std::min(_h.version, 2) * 3 + std::min(_h.sampling_index, 2)];
}

}  // namespace

void mpeg_audio_decoder_c::InitLayer3Tables() { Layer3Tables(); }

// Works from the stream's reference version and sampling index, not from those of the current
// header. It also switches the line equaliser off, so SetLineEqualizer has to be called
// afterwards.
void mpeg_audio_decoder_c::SetFrameGeometryLayer3() {
  InitLayer3Tables();
  mpeg_frame_header_t h = header_;
  h.version = reference_version_;
  h.sampling_index = reference_sampling_;
  const layer3_bands_t& bands = Bands(h);
  for (int i = 0; i < 576; ++i) line_order_[0][i] = int16_t(i);
  for (int b = 0; b < 13; ++b) {
    const int start = bands.short_start[b] * 3;
    const int width = bands.short_start[b + 1] - bands.short_start[b];
    for (int k = 0; k < 3 * width; ++k) line_order_[1][start + k] = int16_t(start + k / width + 3 * (k % width));
  }
  // Below the first short band of the mixed part the lines keep their order.
  const int mixed_boundary = bands.short_start[3] * 3;
  for (int i = 0; i < 576; ++i) line_order_[2][i] = i < mixed_boundary ? int16_t(i) : line_order_[1][i];
  // Zeroed, so that a main_data_begin reaching before the stored bytes reads the same on every run.
  std::memset(store_, 0, sizeof store_);
  store_fill_ = 0;
  store_bit_ = 0;
  main_bits_.Point(store_, 0, &store_bit_);
  std::memset(overlap_, 0, sizeof overlap_);
  line_equalizer_on_ = false;
}

void mpeg_audio_decoder_c::SetLineEqualizer(const float* _gains) {
  // Gains that are all 1.0 count as no equaliser, which spares a multiplication per line.
  bool neutral = true;
  for (int i = 0; _gains && i < 576; ++i) neutral = neutral && _gains[i] == 1.0f;
  if (!_gains || neutral) {
    line_equalizer_on_ = false;
    return;
  }
  // The 576 gains are spread over the lines left after down-sampling: at quarter rate each of the
  // 144 lines gets the mean of 4 gains. down_sampling_ must therefore be set before.
  const int group = 1 << down_sampling_;
  for (int k = 0; k < (576 >> down_sampling_); ++k) {
    float sum = 0;
    for (int i = 0; i < group; ++i) sum += _gains[k * group + i];
    line_gains_[k] = sum / float(group);
  }
  // A short-block line is as wide as three long ones, and one gain serves that line in all three
  // windows.
  for (int k = 0; k < (192 >> down_sampling_); ++k)
    short_gains_[k] = (line_gains_[3 * k] + line_gains_[3 * k + 1] + line_gains_[3 * k + 2]) / 3.0f;
  line_equalizer_on_ = true;
}

// With null granules the side information is skipped but the main data still goes into the store;
// PrimeLayer3 uses this to fill the store without decoding.
void mpeg_audio_decoder_c::ReadLayer3SideInfo(layer3_granule_t (*_granules)[2]) {
  const mpeg_frame_header_t& h = header_;
  const int channels = h.mode == 3 ? 1 : 2;
  const bool mpeg1 = h.version == 0;
  const int main_data_begin = int(bits_.Get(mpeg1 ? 9 : 8));
  bits_.Skip(mpeg1 ? (channels == 1 ? 5 : 3) : (channels == 1 ? 1 : 2));
  // Reading and skipping both consume exactly this many bytes: MPEG-1 stereo takes 9 + 3 + 244 =
  // 256 bits, which is 32 bytes.
  const int side_bytes = mpeg1 ? (channels == 1 ? 17 : 32) : (channels == 1 ? 9 : 17);
  if (_granules) {
    int scfsi[2][4] = {};
    if (mpeg1)
      for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < 4; ++i) scfsi[ch][i] = int(bits_.Get1());
    const layer3_bands_t& bands = Bands(h);
    uint32_t part_start = 0;
    for (int gr = 0; gr < (mpeg1 ? 2 : 1); ++gr) {
      for (int ch = 0; ch < channels; ++ch) {
        layer3_granule_t& g = _granules[gr][ch];
        g = layer3_granule_t();
        g.granule = gr;
        g.channel = ch;
        g.part2_start = part_start;
        const uint32_t length = bits_.Get(12);
        // Granules lie back to back in the main data, so a start is the sum of the lengths before
        // it.
        g.part3_end = part_start + length;
        part_start = g.part3_end;
        // More than 288 pairs would pass the granule's 576 lines.
        g.big_values = std::min(int(bits_.Get(9)), 288) * 2;
        g.global_gain = int(bits_.Get(8));
        if (mpeg1) {
          g.scalefac_compress = int(bits_.Get(4));
        } else if (ch == 1 && h.mode == 1 && (h.mode_extension & 1)) {
          // The last bit of the 9-bit field selects the intensity ratios here, which leaves 8 bits
          // for the scale factor widths.
          g.scalefac_compress = int(bits_.Get(8));
          g.intensity_scale = int(bits_.Get1());
        } else {
          g.scalefac_compress = int(bits_.Get(9));
        }
        const bool switching = bits_.Get1() != 0;
        if (switching) {
          g.block_type = int(bits_.Get(2));
          g.mixed = int(bits_.Get1());
          g.table[0] = int(bits_.Get(5));
          g.table[1] = int(bits_.Get(5));
          for (int w = 0; w < 3; ++w) g.subblock_gain[w] = int(bits_.Get(3)) * 4;
          // No region counts are sent with window switching, so the split is fixed. The 576 is cut
          // to the big values below, which leaves the third region empty.
          g.region1_start = g.block_type == 2 && !g.mixed ? bands.short_start[3] * 3 : bands.long_start[8];
          g.region2_start = 576;
        } else {
          for (int i = 0; i < 3; ++i) g.table[i] = int(bits_.Get(5));
          const int region0 = int(bits_.Get(4));
          const int region1 = int(bits_.Get(3));
          // The region counts may point past the 22 long bands.
          g.region1_start = bands.long_start[std::min(region0 + 1, 22)];
          g.region2_start = bands.long_start[std::min(region0 + region1 + 2, 22)];
        }
        g.region1_start = std::min(g.region1_start, g.big_values);
        g.region2_start = std::min(g.region2_start, g.big_values);
        if (mpeg1) {
          g.preflag = int(bits_.Get1());
          // Only the second granule can reuse scale factors; the first keeps the zeros from the
          // reset and reads all its bands.
          if (gr == 1 && g.block_type != 2) std::copy(scfsi[ch], scfsi[ch] + 4, g.scfsi);
        } else {
          // Not sent in these versions: it follows from the range of scalefac_compress, which
          // ReadLayer3ScaleFactors splits at 500 too.
          g.preflag = g.intensity_scale == 2 && g.scalefac_compress >= 500;
        }
        g.scalefac_scale = int(bits_.Get1());
        g.count1_table = 32 + int(bits_.Get1());
      }
    }
  } else {
    bits_.Skip(mpeg1 ? (channels == 1 ? 122 : 244) : (channels == 1 ? 63 : 126));
  }

  // The frame's main data behind the last main_data_begin bytes of the store.
  const int size = FrameBytes(h) - (h.crc ? 2 : 0) - side_bytes - 4;
  // With fewer stored bytes than main_data_begin, as after the fill was reset to 0, the source of
  // the move would lie before store_.
  if (store_fill_ < main_data_begin) store_fill_ = main_data_begin;
  std::memmove(store_, store_ + store_fill_ - main_data_begin, size_t(main_data_begin));
  const int32_t from = int32_t(stream_.bit_position >> 3);
  // Limited by the frame, by the bytes present in the input buffer and by the room in the store; a
  // negative size becomes 0. main_data_begin is at most 511, so the room stays positive.
  const int copied = std::clamp(std::min(size, stream_.fill - from), 0, k_store_size - main_data_begin);
  std::memcpy(store_ + main_data_begin, stream_.data + from, size_t(copied));
  store_fill_ = main_data_begin + copied;
  std::memset(store_ + store_fill_, 0, 4);
  main_bits_.Point(store_, uint32_t(store_fill_), &store_bit_);
  store_bit_ = 0;
  // The main data is copied by now, so the input can move to the frame's end although the granules
  // are decoded later.
  MoveToBit(int64_t(HeaderStart()) + int64_t(FrameBytes(h)) * 8);
}

// Long bands go to sf[band], short ones to sf[3 * band + window]. In an MPEG-1 mixed block the
// long part ends at sf[7] and the short part starts at sf[9], so the two do not collide.
void mpeg_audio_decoder_c::ReadLayer3ScaleFactors(const layer3_granule_t& _g) {
  int* sf = scalefactors_[_g.channel];
  // main_bits_ reads at store_bit_, which afterwards marks the start of the Huffman data for
  // DecodeLayer3Spectrum. Setting it from part2_start makes a granule independent of where the
  // previous one stopped.
  store_bit_ = _g.part2_start;
  mpeg_bit_reader_c& bits = main_bits_;
  const bool short_blocks = _g.block_type == 2;
  if (header_.version == 0) {
    const int slen1 = k_slen[0][_g.scalefac_compress], slen2 = k_slen[1][_g.scalefac_compress];
    if (short_blocks) {
      int first = 0;
      if (_g.mixed) {
        for (int b = 0; b < 8; ++b) sf[b] = int(GetBits(bits, slen1));
        first = 3;
      }
      for (int b = first; b < 12; ++b)
        for (int w = 0; w < 3; ++w) sf[3 * b + w] = int(GetBits(bits, b < 6 ? slen1 : slen2));
      // No scale factor is sent for the last short band; the zeros keep an earlier granule's
      // values out of it.
      sf[36] = sf[37] = sf[38] = 0;
      return;
    }
    static const int k_groups[5] = {0, 6, 11, 16, 21};
    for (int group = 0; group < 4; ++group) {
      if (_g.scfsi[group]) continue;  // kept from the first granule
      for (int b = k_groups[group]; b < k_groups[group + 1]; ++b) sf[b] = int(GetBits(bits, group < 2 ? slen1 : slen2));
    }
    sf[21] = sf[22] = sf[23] = 0;
    return;
  }

  int slen[4] = {};
  int range = 0;
  int c = _g.scalefac_compress;
  if (_g.intensity_scale == 2) {
    if (c < 400) {
      // For c = 200, c >> 4 is 12 and gives the widths 2 and 2, and the low four bits, 8, give 2
      // and 0.
      slen[0] = (c >> 4) / 5, slen[1] = (c >> 4) % 5, slen[2] = (c & 15) >> 2, slen[3] = c & 3;
      range = 0;
    } else if (c < 500) {
      c -= 400;
      slen[0] = (c >> 2) / 5, slen[1] = (c >> 2) % 5, slen[2] = c & 3;
      range = 1;
    } else {
      c -= 500;
      slen[0] = c / 3, slen[1] = c % 3;
      range = 2;
    }
  } else if (c < 180) {
    slen[0] = c / 36, slen[1] = (c % 36) / 6, slen[2] = (c % 36) % 6;
    range = 3;
  } else if (c < 244) {
    c -= 180;
    slen[0] = (c % 64) >> 4, slen[1] = (c % 16) >> 2, slen[2] = c % 4;
    range = 4;
  } else {
    c -= 244;
    slen[0] = c / 3, slen[1] = c % 3;
    range = 5;
  }
  const int kind = short_blocks ? (_g.mixed ? 2 : 1) : 0;
  // These versions do not reuse scale factors between granules, so bands without a sent value must
  // read as 0.
  std::fill(sf, sf + 39, 0);
  int n = 0;
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < k_band_counts[range][kind][i]; ++j, ++n) {
      // Mixed blocks: six long bands, then the short bands from band 3 on.
      const int at = kind == 2 && n >= 6 ? n + 3 : n;
      sf[at] = int(GetBits(bits, slen[i]));
    }
  }
}

void mpeg_audio_decoder_c::DecodeLayer3Spectrum(const layer3_granule_t& _g) {
  const layer3_tables_t& t = Layer3Tables();
  float* x = spectrum_[_g.channel];
  const int16_t* order = line_order_[_g.block_type != 2 ? 0 : _g.mixed ? 2 : 1];
  huffman_bits_c bits(store_, uint32_t(store_fill_), store_bit_);
  // Keeps a length beyond the stored data from running the quadruple loop on the zeros behind the
  // fill.
  const uint32_t end = std::min(_g.part3_end, uint32_t(store_fill_) * 8);

  int i = 0;
  for (int region = 0; region < 3; ++region) {
    const int limit = region == 0 ? _g.region1_start : region == 1 ? _g.region2_start : _g.big_values;
    const int16_t* tree = t.trees[_g.table[region]];
    const uint16_t* jumps = t.jumps[_g.table[region]];
    const int linbits = t.linbits[_g.table[region]];
    if (!tree) {
      // Table 0, and the numbers the standard leaves without a table: zero lines, no bits.
      for (; i < limit; ++i) x[order[i]] = 0;
      continue;
    }
    // big_values is even and at most 576, so i + 1 stays inside the spectrum.
    for (; i < limit; i += 2) {
      bits.Refill();
      const int leaf = bits.Decode(tree, jumps);
      int v[2] = {leaf >> 4, leaf & 15};
      float out[2];
      for (int k = 0; k < 2; ++k) {
        // With linbits, 15 marks an escape and the extra bits are added: 15 followed by 9 gives
        // 24. The sign comes after them, and only for a non-zero value.
        if (linbits && v[k] == 15) v[k] += int(bits.Get(linbits));
        out[k] = v[k] ? (bits.Get1() ? -t.power[v[k]] : t.power[v[k]]) : 0.0f;
      }
      x[order[i]] = out[0];
      x[order[i + 1]] = out[1];
    }
  }

  const int16_t* quads = t.trees[_g.count1_table];
  // The number of quadruples is not sent; the end of part 3 stops them. A quadruple dropped by the
  // first break is cleared by the last loop, since i has not advanced.
  while (bits.Position() < end && i < 576) {
    bits.Refill();
    const int leaf = bits.Decode(quads, t.jumps[_g.count1_table]);
    float out[4];
    for (int k = 0; k < 4; ++k) out[k] = (leaf >> (3 - k)) & 1 ? (bits.Get1() ? -1.0f : 1.0f) : 0.0f;
    // Past the end of part 3 the quadruple is not part of the granule.
    if (bits.Position() > end) break;
    // Lines from 576 on are read and dropped.
    for (int k = 0; k < 4 && i + k < 576; ++k) x[order[i + k]] = out[k];
    i += 4;
  }
  store_bit_ = bits.Position();
  i = std::min(i, 576);
  // Short-block lines are stored out of their decoding order.
  nonzero_[_g.channel] = _g.block_type == 2 ? 576 : i;
  for (int j = i; j < 576; ++j) x[order[j]] = 0;
}

void mpeg_audio_decoder_c::ScaleLayer3Spectrum(const layer3_granule_t& _g) {
  const layer3_tables_t& t = Layer3Tables();
  const layer3_bands_t& bands = Bands(header_);
  float* x = spectrum_[_g.channel];
  const int* sf = scalefactors_[_g.channel];
  const float global = t.global[_g.global_gain];
  const int shift = _g.scalefac_scale;
  // For a mixed block both 8 and 6 bands end at the start of short band 3, where the short windows
  // take over.
  const int long_bands = _g.block_type != 2 ? 22 : !_g.mixed ? 0 : header_.version == 0 ? 8 : 6;
  for (int b = 0; b < long_bands; ++b) {
    const int from = bands.long_start[b];
    if (_g.block_type != 2 && from >= nonzero_[_g.channel]) break;
    const int index = (sf[b] + _g.preflag * k_layer3_pretab[b]) << shift;
    const float factor = global * t.halves[std::min(index, 64)];
    for (int i = from; i < bands.long_start[b + 1]; ++i) x[i] *= factor;
  }
  if (_g.block_type != 2) return;
  for (int b = _g.mixed ? 3 : 0; b < 13; ++b) {
    const int start = bands.short_start[b] * 3;
    const int width = bands.short_start[b + 1] - bands.short_start[b];
    for (int w = 0; w < 3; ++w) {
      // subblock_gain holds its field times 4 and so counts in the same steps as the scale
      // factors: a field of 2 and a scale factor of 3 with shift 1 give 8 + 6 = 14.
      const int index = _g.subblock_gain[w] + (sf[3 * b + w] << shift);
      const float factor = global * t.halves[std::min(index, 64)];
      for (int j = 0; j < width; ++j) x[start + w + 3 * j] *= factor;
    }
  }
}

// Needs both channels scaled: it looks for the silent top bands of the right channel and takes
// that channel's scale factors there as intensity positions.
void mpeg_audio_decoder_c::ProcessJointStereo(const layer3_granule_t& _right) {
  const layer3_tables_t& t = Layer3Tables();
  const int n = 576 >> down_sampling_;
  float* l = spectrum_[0];
  float* r = spectrum_[1];
  const bool middle_side = (header_.mode_extension & 2) != 0;
  if (!(header_.mode_extension & 1)) {
    if (middle_side) {
      // Both results mix both channels, so both reach as far as the longer one.
      nonzero_[0] = nonzero_[1] = std::max(nonzero_[0], nonzero_[1]);
      for (int i = 0; i < n; ++i) {
        const float a = l[i], b = r[i];
        l[i] = (a + b) * k_sqrt_half;
        r[i] = (a - b) * k_sqrt_half;
      }
    }
    return;
  }

  const layer3_bands_t& bands = Bands(header_);
  const int* sf = scalefactors_[1];
  // 7 marks a line without an intensity position; such a line goes through middle/side or stays as
  // it is.
  std::memset(intensity_, 7, sizeof intensity_);
  const bool short_blocks = _right.block_type == 2;
  bool long_part = !short_blocks;
  int long_bands = 22;
  if (short_blocks) {
    // Per window: the bands above the window's last non-zero line of the right channel.
    const int first = _right.mixed ? 3 : 0;
    bool short_part_silent = true;
    for (int w = 0; w < 3; ++w) {
      int start_band = first;
      for (int b = 12; b >= first; --b) {
        const int start = bands.short_start[b] * 3;
        const int width = bands.short_start[b + 1] - bands.short_start[b];
        bool any = false;
        for (int j = 0; j < width && !any; ++j) any = r[start + w + 3 * j] != 0;
        if (any) {
          start_band = b + 1;
          short_part_silent = false;
          break;
        }
      }
      for (int b = start_band; b < 13; ++b) {
        // The last band has no scale factor of its own and takes the position of the band below.
        const int position = sf[3 * std::min(b, 11) + w];
        const int start = bands.short_start[b] * 3;
        const int width = bands.short_start[b + 1] - bands.short_start[b];
        for (int j = 0; j < width; ++j) intensity_[start + w + 3 * j] = uint8_t(position);
      }
    }
    // A mixed block whose short part is silent continues into its long bands.
    long_part = _right.mixed && short_part_silent;
    long_bands = header_.version == 0 ? 8 : 6;
  }
  if (long_part) {
    // A silent right channel gives last = -1, and the intensity bands then start at band 0.
    int last = bands.long_start[long_bands] - 1;
    while (last >= 0 && r[last] == 0) --last;
    int start_band = 0;
    while (start_band < long_bands && bands.long_start[start_band] <= last) ++start_band;
    for (int b = start_band; b < long_bands; ++b) {
      const int position = sf[std::min(b, 20)];
      for (int i = bands.long_start[b]; i < bands.long_start[b + 1]; ++i) intensity_[i] = uint8_t(position);
    }
  }

  // Intensity lines of the right channel are made from the left one, so its non-zero range has to
  // grow too; HybridSynthesis would otherwise treat them as silent.
  nonzero_[0] = nonzero_[1] = std::max(nonzero_[0], nonzero_[1]);
  const bool mpeg1 = header_.version == 0;
  const float(*pairs)[2] = t.lsf_ratio[_right.intensity_scale & 1];
  for (int i = 0; i < n; ++i) {
    const int p = intensity_[i];
    const float a = l[i];
    if (p == 7) {
      if (middle_side) {
        const float b = r[i];
        l[i] = (a + b) * k_sqrt_half;
        r[i] = (a - b) * k_sqrt_half;
      }
    } else if (mpeg1) {
      r[i] = t.ratio_r[p & 31] * a;
      l[i] = t.ratio_l[p & 31] * a;
    } else {
      r[i] = pairs[p & 31][1] * a;
      l[i] = pairs[p & 31][0] * a;
    }
  }
}

void mpeg_audio_decoder_c::HybridSynthesis(const layer3_granule_t& _g, int _first_slot) {
  const layer3_tables_t& t = Layer3Tables();
  const int subbands = k_subbands >> down_sampling_;
  float* x = spectrum_[_g.channel];
  const bool short_blocks = _g.block_type == 2;
  const int mixed_boundary = _g.mixed ? Bands(header_).short_start[3] * 3 : 0;

  // Above its last non-zero line and the reach of the alias butterflies a granule is silent.
  const int active = std::min(subbands, (nonzero_[_g.channel] + 8 + 17) / 18);
  // Pure short blocks get no alias reduction; a mixed block gets it at the one boundary between
  // its two long subbands.
  const int alias_boundaries = !short_blocks ? active : _g.mixed ? std::min(2, active) : 0;
  for (int sb = 1; sb < alias_boundaries; ++sb) {
    float* lo = x + 18 * sb - 1;
    float* hi = x + 18 * sb;
    for (int i = 0; i < 8; ++i) {
      const float a = lo[-i], b = hi[i];
      lo[-i] = a * t.alias_cs[i] - b * t.alias_ca[i];
      hi[i] = b * t.alias_cs[i] + a * t.alias_ca[i];
    }
  }
  // The three windows' lines of one frequency are neighbours, so i / 3 finds their common gain.
  if (line_equalizer_on_) {
    for (int i = 0; i < 18 * active; ++i)
      x[i] *= short_blocks && i >= mixed_boundary ? short_gains_[i / 3] : line_gains_[i];
  }

  for (int sb = 0; sb < subbands; ++sb) {
    const float* in = x + 18 * sb;
    float* overlap = overlap_[_g.channel][sb];
    float out[18];
    uint32_t magnitudes[18];
    std::memcpy(magnitudes, in, sizeof magnitudes);
    uint32_t any = 0;
    for (int k = 0; k < 18; ++k) any |= magnitudes[k] << 1;  // -0 is silent too
    // The transform of zeros is zero, so the half kept from the previous granule is the whole
    // output, and nothing is left for the next.
    if (sb >= active || !any) {
      std::memcpy(out, overlap, sizeof out);
      std::memset(overlap, 0, sizeof out);
    } else if (!short_blocks || (_g.mixed && sb < 2)) {
      // A mixed block has type 2, but its two lowest subbands use the normal long window.
      const float* window = t.long_window[short_blocks ? 0 : _g.block_type];
      alignas(16) float u[20] = {};
      for (int k = 0; k < 18; ++k) {
        const float v = in[k];
        const float* row = t.long_imdct[k];
        for (int j = 0; j < 20; ++j) u[j] += v * row[j];
      }
      // The 36 transform outputs are symmetric, the first 18 with opposite signs and the last 18
      // with equal ones, so 18 values in u are enough. An overlap value is read before it is
      // replaced.
      for (int i = 0; i < 9; ++i) {
        out[i] = u[i] * window[i] + overlap[i];
        out[17 - i] = -u[i] * window[17 - i] + overlap[17 - i];
        overlap[i] = u[9 + i] * window[18 + i];
        overlap[17 - i] = u[9 + i] * window[35 - i];
      }
    } else {
      // The three windows of 12 values start at 6, 12 and 18 and overlap by half; the first and
      // last six places of z stay 0.
      float z[36] = {};
      for (int w = 0; w < 3; ++w) {
        float y[12] = {};
        for (int k = 0; k < 6; ++k) {
          const float v = in[3 * k + w];
          for (int i = 0; i < 12; ++i) y[i] += v * t.short_imdct[k][i];
        }
        for (int i = 0; i < 12; ++i) z[6 + 6 * w + i] += y[i];
      }
      for (int i = 0; i < 18; ++i) {
        out[i] = z[i] + overlap[i];
        overlap[i] = z[i + 18];
      }
    }
    // The polyphase filter bank reverses the frequency order within odd subbands; negating their
    // odd slots makes up for it.
    if (sb & 1)
      for (int i = 1; i < 18; i += 2) out[i] = -out[i];
    for (int i = 0; i < 18; ++i) samples_[_g.channel][_first_slot + i][sb] = out[i];
  }
}

// Gives what HybridSynthesis gives for a silent granule, sign changes included. The first call
// plays out the overlap and clears it, so a second one in a row yields silence.
void mpeg_audio_decoder_c::FlushLayer3Overlap(int _first_slot) {
  const int subbands = k_subbands >> down_sampling_;
  for (int ch = 0; ch < StreamChannels(); ++ch) {
    for (int sb = 0; sb < subbands; ++sb) {
      float* overlap = overlap_[ch][sb];
      for (int i = 0; i < 18; ++i) samples_[ch][_first_slot + i][sb] = sb & i & 1 ? -overlap[i] : overlap[i];
      std::memset(overlap, 0, sizeof(float) * 18);
    }
  }
}

// A unit is one MPEG-1 frame of two granules or two frames of the other versions with one each.
// The first header is expected in header_; the second is parsed here.
void mpeg_audio_decoder_c::DecodeLayer3Unit() {
  const int frames = header_.version == 0 ? 1 : 2;
  for (int frame = 0; frame < frames; ++frame) {
    if (frame == 1) ParseMpegFrameHeader(false);
    const int granules = header_.version == 0 ? 2 : 1;
    if (header_.bitrate_index == 0) {
      // No further frame: the overlap tails, then silence.
      for (int gr = frame; gr < 2; ++gr) FlushLayer3Overlap(gr * 18);
      return;
    }
    ReadLayer3SideInfo(granules_);
    const int channels = header_.mode == 3 ? 1 : 2;
    for (int gr = 0; gr < granules; ++gr) {
      for (int ch = 0; ch < channels; ++ch) {
        const layer3_granule_t& g = granules_[gr][ch];
        ReadLayer3ScaleFactors(g);
        DecodeLayer3Spectrum(g);
        ScaleLayer3Spectrum(g);
      }
      // Mode 1 implies two channels, so the right granule was read just before.
      if (header_.mode == 1) ProcessJointStereo(granules_[gr][1]);
      for (int ch = 0; ch < channels; ++ch) HybridSynthesis(granules_[gr][ch], (frame + gr) * 18);
    }
  }
}

// Runs through the look-back units from _skip on. With look_back_ = 3 and _skip = 1, unit 1 just
// feeds the store and unit 2 is decoded for its overlap; with fast_seek_ set, both just feed the
// store.
void mpeg_audio_decoder_c::PrimeLayer3(int _skip) {
  const int prime = fast_seek_ ? 0 : 1;
  // No unit will be decoded in this case, so the old overlap would otherwise sound in the next
  // granule.
  if (_skip >= look_back_ && prime) std::memset(overlap_, 0, sizeof overlap_);
  store_fill_ = 0;
  const int frames = reference_version_ == 0 ? 1 : 2;
  for (int unit = _skip; unit < look_back_; ++unit) {
    if (unit < look_back_ - prime) {
      for (int frame = 0; frame < frames; ++frame) {
        // A header that fails to parse ends the priming early, with the store as filled so far.
        if (!ParseMpegFrameHeader(false)) return;
        ReadLayer3SideInfo(nullptr);
      }
    } else {
      if (!ParseMpegFrameHeader(false)) return;
      DecodeLayer3Unit();
    }
  }
}
