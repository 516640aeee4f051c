/*
 * Turns an MP3 file in memory into 16-bit PCM through three layers: memory_ spans the file, range_
 * narrows it to the audio between the tags, and decoder_ decodes that range. Each layer reads from
 * the one before, so Open builds them in this order and they are closed from the decoder down.
 * Reads and seeks then deal only in the decoder's PCM bytes.
 */
#include "audio/mp3_stream.h"

#include <cmath>

#include "core/file_error.h"

namespace {

constexpr uint32_t k_id3v2 = 0x49443300;  // "ID3" and any version byte
constexpr int k_frame_search = 1024;
constexpr int32_t k_id3v1_size = 128;

// Twelve set bits are required, so 0xFFFB passes but 0xFFE3 and 0xFFFF do not.
bool FrameSync(uint16_t _bytes) { return _bytes >= 0xFFF0 && _bytes <= 0xFFFE; }

}  // namespace

int64_t PcmBytePosition(float _seconds, int32_t _rate, uint32_t _channels, int64_t _limit) {
  // Written as a negation so that NaN, which fails every comparison, also gives 0.
  if (!(_seconds > 0.0f)) return 0;
  // Truncating to whole sample frames keeps the channels in step: 0.5 s at 44100 Hz stereo is
  // 22050 frames, 88200 bytes. The limit is tested before the cast, which is undefined for values
  // out of range.
  const double frames = std::trunc(double(_rate) * double(_seconds));
  const double bytes = frames * double(_channels) * 2.0;
  return bytes >= double(_limit) ? _limit : int64_t(bytes);
}

mp3_stream_c::mp3_stream_c(sound_system_c* _system, const char* _name, uint32_t _flags)
    : sound_source_c(_system, _flags), streamed_source_c(_system, _name, _flags) {
  Open();
}

mp3_stream_c::mp3_stream_c(const mp3_stream_c& _other) : sound_source_c(_other), streamed_source_c(_other) { Open(); }

mp3_stream_c::~mp3_stream_c() {
  decoder_.Close();
  range_.Close();
  memory_.Close();
  channels_ = 0;
  rate_ = 0;
}

void mp3_stream_c::Open() {
  channels_ = 0;
  rate_ = 0;
  const ifs_file_c& file = File();
  // Opened neither writable nor owned, so the cast leads to no write and the file keeps its
  // memory.
  memory_.Open(const_cast<uint8_t*>(file.GetData()), int32_t(file.GetSize()), 0);
  int32_t start, length;
  if ((memory_.PeekU32BE() & 0xFFFFFF00u) == k_id3v2) {
    // Six bytes of mark, version and flags come before the tag's size.
    memory_.ReadS32BE();
    memory_.ReadS16BE();
    int32_t size = 0;
    for (int i = 0; i < 4; ++i) size = size << 7 | memory_.ReadU8();  // b0 x 2^21 + b1 x 2^14 + b2 x 2^7 + b3
    // One Read may skip less than asked, so the rest is tried again until nothing moves.
    while (size > 0 && !memory_.Control(2, nullptr, 0)) {
      const int32_t skipped = memory_.Read(nullptr, size);
      if (skipped <= 0) break;
      size -= skipped;
    }
    start = memory_.Control(0, nullptr, 0);
    length = memory_.Control(4, nullptr, 0) - start;
  } else {
    if (memory_.PeekU16BE() < 0xFFF0) {
      for (int i = 0; i < k_frame_search; ++i) {
        if (memory_.Control(2, nullptr, 0) || FrameSync(memory_.PeekU16BE())) break;
        memory_.Read(nullptr, 1);
      }
    }
    start = memory_.Control(0, nullptr, 0);
    char tag[3] = {};
    // An ID3v1 tag fills the last 128 bytes. The start is taken first because this seek moves the
    // position: 100000 bytes with start 10 and a tag leave 99862.
    memory_.SeekFromEnd(-k_id3v1_size);
    const bool id3v1 = memory_.Read(tag, 3) == 3 && tag[0] == 'T' && tag[1] == 'A' && tag[2] == 'G';
    length = memory_.Control(4, nullptr, 0) - (id3v1 ? k_id3v1_size : 0) - start;
  }
  if (length < 0) length = 0;
  int32_t rate = 0;
  bool stereo = false;
  if (range_.Open(&memory_, start, length) < 0 || decoder_.Open(&range_, &rate, &stereo, true, 0, 0) < 0) {
    // The destructor does not run when the constructor throws, so the layers are closed here.
    decoder_.Close();
    range_.Close();
    memory_.Close();
    throw file_error_c(file.GetName().GetData(), file_error_c::unknown_format);
  }
  channels_ = stereo ? 2 : 1;
  rate_ = rate;
}

sound_source_c* mp3_stream_c::Clone() { return new mp3_stream_c(*this); }

uint32_t mp3_stream_c::ReadData(void* _buffer, uint32_t _bytes) {
  const int32_t n = decoder_.Read(_buffer, int32_t(std::min<uint32_t>(_bytes, 0x7FFFFFFF)));
  return n > 0 ? uint32_t(n) : 0;
}

bool mp3_stream_c::Seek(float _seconds) {
  decoder_.Seek(int32_t(PcmBytePosition(_seconds, rate_, channels_, 0x7FFFFFFF)));
  return true;
}

float mp3_stream_c::GetTotalTime() {
  // The decoder's size is estimated from the bit rate, so the time is approximate when the rate
  // varies. At 44100 Hz stereo, 1764000 bytes give 10 s.
  const double bytes_per_second = double(channels_) * double(rate_) * 2.0;
  return bytes_per_second > 0.0 ? float(double(decoder_.Control(4, nullptr, 0)) / bytes_per_second) : 0.0f;
}
