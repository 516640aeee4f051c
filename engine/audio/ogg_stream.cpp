/*
 * Serves Ogg Vorbis audio as 16-bit PCM by letting vorbisfile pull bytes from the file held in
 * memory. The callbacks get the stream object itself as their data source and share position_, the
 * read offset into the file. Reads and seeks both decode through Decode, which steps over damaged
 * stretches.
 */
#include "audio/ogg_stream.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "audio/mp3_stream.h"
#include "core/file_error.h"

namespace {

constexpr int k_discard_piece = 4096;
// Holes in a row with no sound between them: past this the data is taken as ending.
constexpr int k_hole_limit = 64;

}  // namespace

// Each object opens a decoder of its own, so a copy shares no decoding position with its source.
ogg_stream_c::ogg_stream_c(sound_system_c* _system, const char* _name, uint32_t _flags)
    : sound_source_c(_system, _flags), streamed_source_c(_system, _name, _flags) {
  Open();
}

ogg_stream_c::ogg_stream_c(const ogg_stream_c& _other) : sound_source_c(_other), streamed_source_c(_other) { Open(); }

ogg_stream_c::~ogg_stream_c() {
  ov_clear(&vorbis_);
  position_ = 0;
  bit_stream_ = 0;
}

void ogg_stream_c::Open() {
  position_ = 0;
  bit_stream_ = 0;
  // The offset must be 0 before this call, since vorbisfile reads the headers through the
  // callbacks while opening.
  const ov_callbacks callbacks = {&ReadCallback, &SeekCallback, &CloseCallback, &TellCallback};
  if (ov_open_callbacks(this, &vorbis_, nullptr, 0, callbacks) < 0)
    throw file_error_c(File().GetName().GetData(), file_error_c::unknown_format, "Unknown file format");
}

sound_source_c* ogg_stream_c::Clone() { return new ogg_stream_c(*this); }

size_t ogg_stream_c::ReadCallback(void* _destination, size_t _size, size_t _count, void* _source) {
  auto* s = static_cast<ogg_stream_c*>(_source);
  if (!_size || !_count) return 0;
  const ifs_file_c& file = s->File();
  // Only whole items are delivered: with 10 bytes left and items of 4, n is 2. The subtraction
  // cannot wrap because SeekCallback keeps position_ within the file.
  const size_t n = std::min<size_t>(_count, (file.GetSize() - s->position_) / _size);
  if (n) std::memcpy(_destination, file.GetData() + s->position_, n * _size);
  s->position_ += uint32_t(n * _size);
  return n;
}

int ogg_stream_c::SeekCallback(void* _source, ogg_int64_t _offset, int _whence) {
  auto* s = static_cast<ogg_stream_c*>(_source);
  // Read as signed, so 0xFFFFFFFF steps back by one byte.
  const int64_t offset = int32_t(uint32_t(uint64_t(_offset)));  // the low 32 bits
  const int64_t size = s->File().GetSize();
  int64_t position;
  switch (_whence) {
    case SEEK_SET:
      position = offset;
      break;
    case SEEK_CUR:
      position = int64_t(s->position_) + offset;
      break;
    case SEEK_END:
      position = size + offset;
      break;
    default:
      return -1;
  }
  // The end itself is a valid position; a read there returns 0, which vorbisfile takes as end of
  // data.
  if (position < 0 || position > size) return -1;
  s->position_ = uint32_t(position);
  return 0;
}

int ogg_stream_c::CloseCallback(void*) { return 0; }

long ogg_stream_c::TellCallback(void* _source) { return long(static_cast<ogg_stream_c*>(_source)->position_); }

long ogg_stream_c::Decode(char* _buffer, int _bytes) {
  for (int holes = 0;; ++holes) {
    // The arguments 0, 2, 1 ask for little-endian, two-byte, signed samples, which GetBits relies
    // on.
    const long n = ov_read(&vorbis_, _buffer, _bytes, 0, 2, 1, &bit_stream_);
    // The count restarts with each call, so only holes in a row add up; past the limit OV_HOLE
    // itself is returned, and its negative value stops the callers' loops.
    if (n != OV_HOLE || holes >= k_hole_limit) return n;
    if (!hole_logged_) {
      std::printf("[%s] Damaged Ogg data skipped\n", File().GetName().GetData());
      hole_logged_ = true;
    }
  }
}

uint32_t ogg_stream_c::ReadData(void* _buffer, uint32_t _bytes) {
  char* out = static_cast<char*>(_buffer);
  uint32_t done = 0;
  while (done < _bytes) {
    const long n = Decode(out + done, int(std::min<uint32_t>(_bytes - done, 0x7FFFFFFF)));
    // ov_read may deliver less than asked, so only 0 or an error ends the loop; what was decoded
    // before still counts.
    if (n <= 0) break;
    done += uint32_t(n);
  }
  return done;
}

bool ogg_stream_c::Seek(float _seconds) {
  if (ov_pcm_seek(&vorbis_, 0) != 0) return false;
  int64_t rest = PcmBytePosition(_seconds, GetFrequency(), GetChannels(), INT64_MAX / 4);
  char discard[k_discard_piece];
  while (rest > 0) {
    // The last piece is cut to what remains, so 10000 bytes go as at most 4096, 4096 and 1808, and
    // no wanted sound is lost.
    const long n = Decode(discard, int(std::min<int64_t>(rest, k_discard_piece)));
    if (n <= 0) return false;
    rest -= n;
  }
  return true;
}

uint32_t ogg_stream_c::GetChannels() {
  const vorbis_info* info = ov_info(&vorbis_, -1);
  return info ? uint32_t(info->channels) : 0;
}

int32_t ogg_stream_c::GetFrequency() {
  const vorbis_info* info = ov_info(&vorbis_, -1);
  return info ? int32_t(info->rate) : 0;
}

float ogg_stream_c::GetTotalTime() {
  const double total = ov_time_total(&vorbis_, -1);
  // vorbisfile reports a negative value when the length is unknown, which becomes 0 here.
  return total > 0.0 ? float(total) : 0.0f;
}
