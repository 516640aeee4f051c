// MPEG audio (MPEG-1, MPEG-2 low sampling frequencies, MPEG-2.5; Layers I, II and III) decoded to PCM, as a
// byte stream of interleaved samples over an input stream it does not own.
#pragma once

#include "audio/buffered_stream.h"
#include "audio/mpeg/mpeg_bitstream.h"

#include <cstdint>

struct mpeg_frame_header_t {
  int layer = 0;  // 0 Layer I, 1 Layer II, 2 Layer III, 3 reserved
  int crc = 0;
  int bitrate_index = 0;
  int sampling_index = 0;
  int padding = 0;
  int mode = 0;  // 0 stereo, 1 joint stereo, 2 dual channel, 3 single channel
  int mode_extension = 0;
  int version = 0;  // 0 MPEG-1, 1 MPEG-2, 2 MPEG-2.5, 3 reserved
};

// The side information of one Layer III granule and channel.
struct layer3_granule_t {
  int granule = 0;
  int channel = 0;
  int block_type = 0;  // 0 normal, 1 start, 2 short, 3 stop
  int mixed = 0;
  uint32_t part2_start = 0;  // first bit of part 2 and 3 in the main data
  int table[3] = {};
  int count1_table = 32;  // 32 table A, 33 table B
  int region1_start = 0;  // line numbers, limited to the big values
  int region2_start = 0;
  int big_values = 0;  // lines: the field times 2
  int lines = 576;
  uint32_t part3_end = 0;     // the bit after part 2 and 3
  int subblock_gain[3] = {};  // times 4
  int preflag = 0;
  int scalefac_scale = 0;
  int global_gain = 0;
  int scalefac_compress = 0;
  int scfsi[4] = {};
  int intensity_scale = 2;  // 0 or 1 for the right channel of an MPEG-2 intensity-stereo frame
};

// Bitrate in kbit/s of a version, layer and index; 0 for free format and index 15.
int MpegBitrateKbps(int _version, int _layer, int _index);
// Sampling rate in Hz of a version and index; 0 for reserved values.
int MpegSamplingRate(int _version, int _index);

// Looks at the first frame of an input (past an ID3v2.3 tag); Layer III on random-access input averages the
// bitrate of eight frames. Returns 1 when the stream can be decoded.
int ProbeMpegStream(buffered_stream_c* _input, int* _version, int* _layer, int* _rate, bool* _stereo, int* _bitrate);

class mpeg_audio_decoder_c : public buffered_stream_c {
 public:
  static const int k_slots = 36;
  static const int k_subbands = 32;
  using subband_samples_t = float[k_slots][k_subbands];

  mpeg_audio_decoder_c();
  ~mpeg_audio_decoder_c() override;

  // Down-sampling 0..2 (full, half, quarter rate); channels 0 as the stream, 1 mono, 2 stereo, -2 stereo
  // carrying the mono mix. Returns 0, or -1 when the first frame is not found or not acceptable.
  int32_t Open(buffered_stream_c* _input, int32_t* _rate, bool* _stereo, bool _sixteen_bit, int _down_sampling,
               int _channels);
  // The next unit of 1152 samples per channel into the destination (null: synthesis only). 1, or 0 at the end.
  int32_t DecodeFrame(uint8_t* _destination);

  // 49 end, 4096 gain, 4097 matrix, 4098 subband equaliser, 4099 line equaliser, 4100/4101 fast-seek flag.
  int32_t Control(int32_t _code, void* _arg1, int32_t _arg2) override;

  // Synthesis filter bank and output options.
  void InitSynthesis();
  void ClearSynthesis();
  void SetOutputGain(float _gain) { gain_ = _gain; }
  void SetStereoMatrix(const float* _matrix);
  void SetSubbandEqualizer(const float* _gains);
  void SynthesizeUnit(uint8_t* _destination, subband_samples_t& _left, subband_samples_t& _right);

  // Layers.
  static void InitLayer12Tables();
  void DecodeLayer1Unit();
  void DecodeLayer2Unit();
  void SetFrameGeometryLayer3();
  void PrimeLayer3(int _skip);
  void DecodeLayer3Unit();
  void SetLineEqualizer(const float* _gains);
  static void InitLayer3Tables();

  bool ParseMpegFrameHeader(bool _opening);

  const mpeg_frame_header_t& Header() const { return header_; }
  int32_t UnitCount() const { return unit_count_; }
  int32_t UnitBytes() const { return unit_bytes_; }
  int32_t WholeSlots() const { return whole_slots_; }
  int32_t SlotNumerator() const { return numerator_; }
  int32_t LookBack() const { return look_back_; }
  // The subbands the synthesis uses at the current down-sampling.
  int SynthesisSubbands() const { return k_subbands >> down_sampling_; }

 protected:
  int32_t CloseStream() override;
  int32_t RawRead(void* _buffer, int32_t _count) override;
  int32_t RawPeek(void* _buffer, int32_t _count) override;
  int32_t RawSeek(int32_t _position) override;

 private:
  void DecodeLayer1Frame(int _frame);
  void ZeroSlots(int _first, int _count);
  int StreamChannels() const { return reference_mode_ == 3 ? 1 : 2; }
  int32_t HeaderStart() const { return header_start_; }
  void MoveToBit(int64_t _end);

  // Layer III stages.
  void ReadLayer3SideInfo(layer3_granule_t (*_granules)[2]);
  void ReadLayer3ScaleFactors(const layer3_granule_t& _g);
  void DecodeLayer3Spectrum(const layer3_granule_t& _g);
  void ScaleLayer3Spectrum(const layer3_granule_t& _g);
  void ProcessJointStereo(const layer3_granule_t& _right);
  void HybridSynthesis(const layer3_granule_t& _g, int _first_slot);
  void FlushLayer3Overlap(int _first_slot);

  buffered_stream_c* input_ = nullptr;
  mpeg_bit_reader_c bits_;
  mpeg_bitstream_c stream_;
  mpeg_frame_header_t header_;
  int32_t header_start_ = 0;  // bit of the current header's first bit in the input buffer (may be before it)

  bool opening_ = false;
  int reference_layer_ = 0;
  int reference_sampling_ = 0;
  int reference_version_ = 0;
  int reference_mode_ = 0;

  bool sequential_ = false;
  int32_t slot_bytes_ = 1;
  int32_t whole_slots_ = 0;
  int32_t numerator_ = 0;
  int32_t denominator_ = 1;
  int32_t look_back_ = 0;
  bool fast_seek_ = false;
  int32_t bitrate_estimate_ = 0;

  uint8_t unit_buffer_[1152 * 2 * 4] = {};
  int32_t unit_number_ = 0;
  bool buffer_current_ = false;  // the unit buffer holds unit number unit_number_
  int32_t offset_ = 0;
  int32_t unit_count_ = 0;
  int32_t unit_bytes_ = 0;
  bool end_ = false;

  alignas(16) float samples_[2][k_slots][k_subbands] = {};

  // Layer I and II state.
  int allocation_[2][k_subbands] = {};
  int scfsi_[2][k_subbands] = {};
  float scale_[2][k_subbands][3] = {};

  // Layer III state: the main-data store (4 zero bytes behind its fill for the bit reader), per channel the
  // scale factors, the spectrum and the overlap of the inverse transform.
  uint8_t store_[4096 + 4] = {};
  int32_t store_fill_ = 0;
  uint32_t store_bit_ = 0;
  mpeg_bit_reader_c main_bits_;
  layer3_granule_t granules_[2][2];
  int scalefactors_[2][39] = {};
  alignas(32) float spectrum_[2][576] = {};
  int nonzero_[2] = {};  // lines in decoding order beyond which the spectrum is zero
  alignas(32) float overlap_[2][k_subbands][18] = {};
  uint8_t intensity_[576] = {};
  int16_t line_order_[3][576] = {};  // long, short, mixed
  bool line_equalizer_on_ = false;
  float line_gains_[576] = {};
  float short_gains_[192] = {};

  // Synthesis state: per channel the matrixing output of the last 16 slots (single-precision values).
  alignas(64) double ring_[2][16][64] = {};
  int ring_position_ = 0;
  int requested_channels_ = 0;
  int down_sampling_ = 0;
  int bytes_per_sample_ = 2;
  int synth_channels_ = 1;
  bool mix_ = false;
  bool duplicate_ = false;
  float gain_ = 1.0f;
  bool equalizer_on_ = false;
  float equalizer_[k_subbands] = {};
  bool matrix_on_ = false;
  float matrix_[9] = {};
};
