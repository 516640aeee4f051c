/*
 * Presents MPEG audio as a stream of PCM bytes, decoded in units of 1152 sample frames before
 * down-sampling. Open probes the input, fixes a reference header and decodes the first unit; reads
 * then drain unit_buffer_ or decode straight into the caller's memory. A seek works out the input
 * offset from the mean unit size and decodes some earlier units to rebuild the decoder's state.
 * Throughout, unit_number_ is the next unit to decode, and offset_ equal to unit_bytes_ means the
 * buffer is used up.
 */
#include "audio/mpeg/mpeg_audio_decoder.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

namespace {

// kbit/s by (version != 0) * 3 + layer and index.
const int16_t k_bitrates[6][16] = {
    {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0},
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0},
    {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0},
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0},
    {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
    {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
};
const int32_t k_rates[4] = {44100, 48000, 32000, 0};
// Version code of the two header bits.
const int k_versions[4] = {2, 3, 1, 0};

}  // namespace

// Layers count from 0, so 2 is Layer III, and versions 1 and 2 share rows. Index 9 in Layer III
// gives 128 for version 0 and 80 for the others; indices 0 and 15 give 0, which callers take as
// unusable.
int MpegBitrateKbps(int _version, int _layer, int _index) {
  if (_layer < 0 || _layer > 2 || _index < 0 || _index > 15) return 0;
  return k_bitrates[(_version != 0) * 3 + _layer][_index];
}

// Each version halves the rate: 44100, 22050, 11025. The reserved index 3 gives 0.
int MpegSamplingRate(int _version, int _index) {
  if (_version < 0 || _version > 2 || _index < 0 || _index > 3) return 0;
  return k_rates[_index] >> _version;
}

// Returns 1 with the stream's format, or 0 when a header is unusable. Headers are only peeked at,
// so decoding can still start at the first frame; on a forward-only input just the tag is
// consumed.
int ProbeMpegStream(buffered_stream_c* _input, int* _version, int* _layer, int* _rate, bool* _stereo, int* _bitrate) {
  const bool random_access = (_input->GetFlags() & buffered_stream_c::k_random_access) != 0;
  if (random_access) _input->Seek(0);
  int32_t tag_length = 0;
  uint8_t b[10] = {};
  int64_t sum = 0;
  for (int frame = 0;; ++frame) {
    uint8_t next[4] = {};
    // Past the end, b keeps the last header, so a file of three frames counts its last one for the
    // remaining five and the mean still has eight terms.
    if (_input->Peek(next, 4) < 4) {
      if (frame == 0) return 0;
    } else {
      std::memcpy(b, next, 4);
    }
    if (frame == 0 && b[0] == 0x49) {
      if (b[1] != 0x44 || b[2] != 0x33 || b[3] != 3) return 0;
      uint8_t tag[10] = {};
      if (_input->Peek(tag, 10) < 10) return 0;
      // The size holds seven bits per byte and leaves out the ten header bytes: 0, 0, 15, 118 is
      // 15 x 128 + 118 = 2038, so the audio starts at 2048.
      const int32_t size = (tag[6] & 0x7F) << 21 | (tag[7] & 0x7F) << 14 | (tag[8] & 0x7F) << 7 | (tag[9] & 0x7F);
      tag_length = ClampedSum(tag_length, int64_t(size) + 10);
      if (random_access) {
        _input->Seek(tag_length);
      } else {
        _input->Read(nullptr, tag_length);
      }
      if (_input->Peek(b, 4) < 4) return 0;
    }
    if (b[0] != 0xFF || b[1] < 0xE0) return 0;
    const int version = k_versions[(b[1] >> 3) & 3];
    // The field runs backwards: 3 is Layer I, 1 is Layer III, and 0 becomes the reserved 3.
    const int layer = 3 - ((b[1] >> 1) & 3);
    if (version == 3 || layer == 3 || (version == 2 && layer < 2)) return 0;
    const int rate = MpegSamplingRate(version, (b[2] >> 2) & 3);
    const int bitrate = MpegBitrateKbps(version, layer, b[2] >> 4) * 1000;
    if (rate == 0 || bitrate == 0) return 0;
    *_version = version;
    *_layer = layer;
    *_rate = rate;
    *_stereo = (b[3] >> 6) != 3;
    // A Layer III bit rate may change from frame to frame, so it is averaged over eight frames
    // where the input can go back; otherwise one header has to do.
    if (!random_access || layer != 2) {
      *_bitrate = bitrate;
      return 1;
    }
    sum += bitrate;
    if (frame == 7) {
      *_bitrate = int(sum / 8);
      _input->Seek(tag_length);
      return 1;
    }
    // At 128000 bit/s and 44100 Hz this is 417 bytes, 418 with padding. The factor is halved for
    // the lower versions, whose Layer III frames hold half the samples.
    const int32_t frame_bytes = int32_t(int64_t(bitrate) * (version ? 72 : 144) / rate + ((b[2] >> 1) & 1));
    _input->SeekRelative(frame_bytes);
  }
}

mpeg_audio_decoder_c::mpeg_audio_decoder_c() = default;

mpeg_audio_decoder_c::~mpeg_audio_decoder_c() { Close(); }

// The input goes first: closing must not decode anything.
int32_t mpeg_audio_decoder_c::CloseStream() {
  input_ = nullptr;
  return BaseCloseStream();
}

// Returns -1 for a null input or when no first frame can be decoded. Only the pointer to the input
// is kept, so the input must stay open as long as this stream.
int32_t mpeg_audio_decoder_c::Open(buffered_stream_c* _input, int32_t* _rate, bool* _stereo, bool _sixteen_bit,
                                   int _down_sampling, int _channels) {
  Close();
  if (!_input) return -1;
  InitLayer12Tables();
  InitLayer3Tables();
  input_ = _input;
  stream_.Reset((_input->GetFlags() & k_random_access) == 0);
  // The bit reader and the sync search share one position, so setting stream_.bit_position moves
  // both.
  bits_.Point(stream_.data, uint32_t(mpeg_bitstream_c::k_size), &stream_.bit_position);
  requested_channels_ = _channels;
  down_sampling_ = std::clamp(_down_sampling, 0, 2);
  bytes_per_sample_ = _sixteen_bit ? 2 : 4;
  fast_seek_ = false;
  // While this is set, DecodeFrame also probes the input and works out the unit sizes. The unit it
  // decodes stays in unit_buffer_ for the first read.
  opening_ = true;
  if (!DecodeFrame(unit_buffer_)) {
    opening_ = false;
    input_ = nullptr;
    return -1;
  }
  opening_ = false;
  if (_rate) *_rate = MpegSamplingRate(reference_version_, reference_sampling_) >> down_sampling_;
  if (_stereo) *_stereo = requested_channels_ == 2;
  fast_seek_ = false;
  // The size is 0 on a sequential input, where no bit rate is estimated and so no units are
  // counted.
  Init(k_readable | (sequential_ ? 0 : k_random_access), 0, unit_count_ * unit_bytes_);
  return 0;
}

bool mpeg_audio_decoder_c::ParseMpegFrameHeader(bool _opening) {
  for (;;) {
    if (!stream_.FindSync(input_)) {
      header_.bitrate_index = 0;
      return false;
    }
    header_start_ = int32_t(stream_.bit_position) - 11;
    mpeg_frame_header_t h;
    h.version = k_versions[bits_.Get(2)];
    h.layer = 3 - int(bits_.Get(2));
    // A clear bit means that a CRC follows the header; its 16 bits are skipped below without being
    // checked.
    h.crc = 1 - int(bits_.Get1());
    h.bitrate_index = int(bits_.Get(4));
    h.sampling_index = int(bits_.Get(2));
    h.padding = int(bits_.Get1());
    bits_.Skip(1);
    h.mode = int(bits_.Get(2));
    h.mode_extension = int(bits_.Get(2));
    bits_.Skip(4);
    // Joint stereo counts as plain stereo, since encoders switch between the two within a stream.
    const int mode = h.mode == 1 ? 0 : h.mode;
    // Reserved values never become the reference: they have no rate or layer to decode with.
    const bool valid = h.version != 3 && h.layer != 3 && h.sampling_index != 3 && !(h.version == 2 && h.layer < 2);
    // While opening, each valid header becomes the reference and so matches it, leaving the bit
    // rate index as the only other test. Later frames must agree with it, which weeds out sync
    // patterns that occur inside audio data.
    if (_opening && valid) {
      reference_layer_ = h.layer;
      reference_sampling_ = h.sampling_index;
      reference_version_ = h.version;
      reference_mode_ = mode;
    }
    if (valid && h.version == reference_version_ && h.layer == reference_layer_ &&
        h.sampling_index == reference_sampling_ && h.bitrate_index != 0 && h.bitrate_index != 15 &&
        mode == reference_mode_) {
      header_ = h;
      if (h.crc) bits_.Skip(16);
      return true;
    }
    // All 32 header bits have been read, so this goes back to bit 12 of the rejected header, one
    // past its sync. Going back further could find the same sync forever.
    stream_.bit_position -= 20;
  }
}

int32_t mpeg_audio_decoder_c::DecodeFrame(uint8_t* _destination) {
  if (opening_) {
    sequential_ = (input_->GetFlags() & k_random_access) == 0;
    int version = 0, layer = 0, rate = 0, bitrate = 0;
    bool stereo = false;
    if (!ProbeMpegStream(input_, &version, &layer, &rate, &stereo, &bitrate)) return 0;
    bitrate_estimate_ = sequential_ ? 0 : bitrate;
    end_ = false;
  }
  if (end_) return 0;
  // When no header is left, this call still produces one last unit; the next call stops at end_
  // and returns 0.
  if (!ParseMpegFrameHeader(opening_)) {
    if (opening_) return 0;
    end_ = true;
  }
  if (opening_) {
    look_back_ = 0;
    const int64_t rate = MpegSamplingRate(reference_version_, reference_sampling_);
    const int64_t bitrate = bitrate_estimate_;
    switch (reference_layer_) {
      case 0:
        slot_bytes_ = 4;
        whole_slots_ = int32_t(36 * bitrate / rate);
        numerator_ = int32_t(36 * bitrate % rate);
        break;
      case 1:
      case 2:
        slot_bytes_ = 1;
        whole_slots_ = int32_t(144 * bitrate / rate);
        numerator_ = int32_t(144 * bitrate % rate);
        break;
      default:
        return 0;
    }
    denominator_ = int32_t(rate);
    if (reference_layer_ == 2) {
      // A Layer III frame may draw data from the frames before it, so a seek must start early.
      // With 417 slots this is 510 / 379 + 3 = 4 units; smaller frames need more, and max keeps
      // the divisor above 0.
      look_back_ = (reference_version_ == 0 ? 510 : 254) / std::max(1, whole_slots_ - 38) + 3;
      SetFrameGeometryLayer3();
    }
    unit_count_ = 0;
    if (bitrate_estimate_ > 0) {
      const double size = input_->Control(4, nullptr, 0);
      // The input size over the mean unit size, rounded: 417959 bytes at 128000 bit/s and 44100 Hz
      // give 1000 units.
      const double units = std::floor((size + slot_bytes_) * double(rate) /
                                          (double(int64_t(whole_slots_) * rate + numerator_) * slot_bytes_) +
                                      0.5);
      unit_count_ = int32_t(std::min(units, double(INT32_MAX)));
    }
  }
  switch (reference_layer_) {
    case 0:
      DecodeLayer1Unit();
      break;
    case 1:
      DecodeLayer2Unit();
      break;
    default:
      DecodeLayer3Unit();
      break;
  }
  if (opening_) {
    InitSynthesis();
    // For 16-bit stereo this is 4608 bytes, or 2304 with one step of down-sampling.
    unit_bytes_ = (bytes_per_sample_ * requested_channels_ * 1152) >> down_sampling_;
    // The stream's size, unit count times unit bytes, must stay a signed 32-bit value.
    unit_count_ = std::min(unit_count_, INT32_MAX / unit_bytes_);
    offset_ = 0;
    unit_number_ = 1;
    buffer_current_ = _destination == unit_buffer_;
  }
  SynthesizeUnit(_destination, samples_[0], samples_[1]);
  return 1;
}

// With 4608-byte units and the buffer used up, a request for 10000 bytes decodes two units in
// place, then a third into unit_buffer_, of which 784 bytes are copied. A short count means that
// the sound has ended.
int32_t mpeg_audio_decoder_c::RawRead(void* _buffer, int32_t _count) {
  uint8_t* out = static_cast<uint8_t*>(_buffer);
  int32_t done = 0;
  while (done < _count) {
    if (offset_ >= unit_bytes_) {
      if (_count - done >= unit_bytes_) {
        if (!DecodeFrame(out + done)) break;
        ++unit_number_;
        // The unit went to the caller, so unit_buffer_ no longer matches unit_number_ - 1 and
        // RawSeek must not reuse it.
        buffer_current_ = false;
        done += unit_bytes_;
        continue;
      }
      if (!DecodeFrame(unit_buffer_)) break;
      ++unit_number_;
      buffer_current_ = true;
      offset_ = 0;
    }
    const int32_t n = std::min(unit_bytes_ - offset_, _count - done);
    std::memcpy(out + done, unit_buffer_ + offset_, size_t(n));
    offset_ += n;
    done += n;
  }
  return done;
}

// Gives at most the rest of the current unit and leaves offset_ alone, so the next read returns
// the same bytes.
int32_t mpeg_audio_decoder_c::RawPeek(void* _buffer, int32_t _count) {
  if (offset_ >= unit_bytes_) {
    if (!DecodeFrame(unit_buffer_)) return 0;
    ++unit_number_;
    buffer_current_ = true;
    offset_ = 0;
  }
  const int32_t n = std::min(unit_bytes_ - offset_, _count);
  std::memcpy(_buffer, unit_buffer_ + offset_, size_t(n));
  return n;
}

int32_t mpeg_audio_decoder_c::RawSeek(int32_t _position) {
  if (sequential_ || unit_bytes_ <= 0 || !input_) return 0;
  const int32_t p = std::clamp(_position, 0, unit_count_ * unit_bytes_);
  // With 4608-byte units, position 1000000 is byte 64 of unit 217.
  const int32_t target = p / unit_bytes_;
  const int32_t within = p % unit_bytes_;
  // Only a buffer that really holds the target unit serves the seek: after a seek to a unit start or a
  // read straight into the caller's memory it holds an older one.
  if (target == unit_number_ - 1 && buffer_current_) {
    offset_ = within;
    return p;
  }
  // One more unit is decoded ahead to fill the synthesis filter's history; a fast seek goes
  // without it.
  const int prime = fast_seek_ ? 0 : 1;
  unit_number_ = target;
  const int32_t start = target - look_back_ - prime;
  // Units before the start of the sound do not exist and are counted as skipped: with a look-back
  // of 4, target 2 starts at -3, so 3 are skipped and reading begins at unit 0.
  const int32_t skip = std::max(0, -start);
  const int64_t first = std::max(start, 0);
  // In 64 bits: numerator times unit passes 2^31 after some twenty minutes. Encoders pad their frames to the mean
  // rate but not all on the same frames: LAME's frames start one slot before this count, and a search from the
  // count itself would skip that frame and land a unit late. One slot earlier the search finds it whichever way
  // the encoder rounds.
  const int64_t input_offset =
      int64_t(slot_bytes_) * (int64_t(whole_slots_) * first + int64_t(numerator_) * first / denominator_ - 1);
  input_->Seek(int32_t(std::clamp<int64_t>(input_offset, 0, INT32_MAX)));
  // Input buffered before the move is dropped, and end_ is cleared so that a seek back from the
  // end decodes again.
  stream_.Reset(false);
  end_ = false;
  if (reference_layer_ == 2) PrimeLayer3(skip);
  if (prime) {
    // Everything was skipped, so the target is unit 0 and the filter starts from silence.
    // Otherwise the preceding unit is decoded for its effect on the state alone.
    if (skip == look_back_ + 1)
      ClearSynthesis();
    else
      DecodeFrame(nullptr);
  }
  buffer_current_ = false;
  if (within == 0) {
    // At a unit start nothing is decoded yet, so the next read can go straight to the caller's
    // memory.
    offset_ = unit_bytes_;
  } else if (DecodeFrame(unit_buffer_)) {
    ++unit_number_;
    buffer_current_ = true;
    offset_ = within;
  } else {
    offset_ = unit_bytes_;
  }
  // Correct in each case: unit_number_ is already one higher when the target was decoded; if not,
  // the full offset_ makes up that unit.
  return (unit_number_ - 1) * unit_bytes_ + offset_;
}

int32_t mpeg_audio_decoder_c::Control(int32_t _code, void* _arg1, int32_t _arg2) {
  switch (_code) {
    case 49:
      return offset_ >= unit_bytes_ && end_;
    case 4096:
      SetOutputGain(_arg1 ? *static_cast<const float*>(_arg1) : 1.0f);
      return 0;
    case 4097:
      SetStereoMatrix(static_cast<const float*>(_arg1));
      return 0;
    case 4098:
      SetSubbandEqualizer(static_cast<const float*>(_arg1));
      // The finer equalizer is reset so that the two do not act together.
      if (reference_layer_ == 2) SetLineEqualizer(nullptr);
      return 0;
    case 4099:
      if (reference_layer_ == 2) {
        SetLineEqualizer(static_cast<const float*>(_arg1));
      } else if (!_arg1) {
        SetSubbandEqualizer(nullptr);
      } else {
        // Without Layer III's 18 lines per subband, their gains are averaged: eighteen of 0.5 sum
        // to 9, and 9 / 18 gives 0.5. The caller's array must hold k_subbands x 18 values.
        const float* lines = static_cast<const float*>(_arg1);
        float gains[k_subbands];
        for (int k = 0; k < k_subbands; ++k) {
          float sum = 0;
          for (int i = 0; i < 18; ++i) sum += lines[k * 18 + i];
          gains[k] = sum * 0.055555556f;
        }
        SetSubbandEqualizer(gains);
      }
      return 0;
    case 4100: {
      const int32_t old = fast_seek_;
      fast_seek_ = _arg2 != 0;
      return old;
    }
    case 4101:
      return fast_seek_;
    default:
      return buffered_stream_c::Control(_code, _arg1, _arg2);
  }
}

// Both channels are cleared whatever the channel count; a slot is one row of k_subbands samples.
void mpeg_audio_decoder_c::ZeroSlots(int _first, int _count) {
  for (int ch = 0; ch < 2; ++ch) std::memset(samples_[ch][_first], 0, sizeof(float) * k_subbands * size_t(_count));
}

void mpeg_audio_decoder_c::MoveToBit(int64_t _end) {
  // The signed 64-bit argument lets a target before the buffer become 0 instead of wrapping to a
  // huge position, and one beyond it stops at its end.
  stream_.bit_position = uint32_t(std::clamp<int64_t>(_end, 0, int64_t(mpeg_bitstream_c::k_size) * 8));
}
