// Layer III tables: the standards' Huffman codes, scale factor bands and small constant tables, and the
// numeric tables and decision arrays built from them.
#pragma once

#include "audio/mpeg/mpeg_bitstream.h"

#include <cstdint>

// One Huffman code table as the standard prints it: per (x, y), x major, the code length and the code.
struct layer3_huffman_code_t {
  int size;  // values per coordinate (the table holds size × size pairs, or 16 quadruples for tables A and B)
  int linbits;
  const uint8_t* lengths;
  const uint16_t* codes;
};

// Tables 0 to 31, then 32 count1 table A and 33 table B. Tables 0, 4 and 14 have no codes (size 0).
const layer3_huffman_code_t& Layer3HuffmanCode(int _table);

// Walks a flat decision array: an entry of 0 or more is the leaf; -k reads a bit and, on 1, skips k entries.
template <class bits_t>
inline int DecodeHuffmanTree(const int16_t* _tree, bits_t& _bits) {
  int i = 0;
  while (_tree[i] < 0) {
    const int skip = -_tree[i];
    i += _bits.Get1() ? skip + 1 : 1;
  }
  return _tree[i];
}

// Band boundaries of one sampling frequency: 23 long (0 .. 576) and 14 short (0 .. 192).
struct layer3_bands_t {
  int16_t long_start[23];
  int16_t short_start[14];
};

struct layer3_tables_t {
  float power[8207];  // x^(4/3)
  float global[256];  // 2^((g - 210) / 4)
  float halves[65];   // 2^(-i / 2)
  float ratio_l[32];  // MPEG-1 intensity, left and right
  float ratio_r[32];
  float lsf_ratio[2][32][2];  // MPEG-2 intensity pairs (left, right) for io = 2^(-1/4) and 2^(-1/2)
  float alias_cs[8];
  float alias_ca[8];
  // The 36-point inverse transform by line: its 18 distinct outputs x[0..8] and x[18..26] (x[17 - i] = -x[i],
  // x[53 - i] = x[i]), rows padded to 20; the windows of block types 0, 1 and 3; the 12-point transform of
  // short windows with its window.
  alignas(32) float long_imdct[18][20];
  alignas(32) float long_window[4][36];
  alignas(32) float short_imdct[6][12];
  layer3_bands_t bands[9];   // by version × 3 + sampling index
  const int16_t* trees[34];  // null for tables without codes
  // Per table and next 8 bits: the entry of the decision array the walk reaches within them (index << 4) and
  // the bits it read there, so that a walk can start 8 bits on.
  uint16_t jumps[34][256];
  int linbits[34];
};

const layer3_tables_t& Layer3Tables();

// Band widths as the standards give them, for the tests.
void Layer3BandWidths(int _version, int _sampling_index, const uint8_t** _long, const uint8_t** _short);

extern const uint8_t k_layer3_pretab[22];
