/*
 * Finds the format and the samples of a RIFF WAVE file by walking its chunks, and builds PCM
 * descriptions. The chunk pointers lead into the memory of the open file, so the constructor
 * copies the format and size out before that file closes. Read keeps nothing open: it opens the
 * file and repeats the search on each call, and turns a file error or a bad file into 0 bytes.
 */
#include "audio/wave.h"

#include <cstring>

#include "core/directory_cache.h"
#include "core/file_error.h"
#include "core/ifs_file.h"

namespace {

// Putting the value together byte by byte works at odd addresses and on a host of either byte
// order.
uint32_t U32(const uint8_t* _p) {
  return uint32_t(_p[0]) | uint32_t(_p[1]) << 8 | uint32_t(_p[2]) << 16 | uint32_t(_p[3]) << 24;
}
uint16_t U16(const uint8_t* _p) { return uint16_t(_p[0] | _p[1] << 8); }

const uint8_t* Start(const ifs_file_c& _file) { return _file.GetData() + _file.GetPosition(); }
// The subtraction is unsigned, so it relies on the position never lying past the size.
uint32_t Remaining(const ifs_file_c& _file) { return _file.GetSize() - _file.GetPosition(); }

// The fields that lie within the chunk; the others stay 0.
WAVEFORMATEX ReadFormat(const uint8_t* _chunk, uint32_t _size) {
  // The first 14 bytes are read without a check; FindWaveChunks guarantees them by refusing a
  // shorter format chunk.
  WAVEFORMATEX f{};
  f.wFormatTag = U16(_chunk);
  f.nChannels = U16(_chunk + 2);
  f.nSamplesPerSec = U32(_chunk + 4);
  f.nAvgBytesPerSec = U32(_chunk + 8);
  f.nBlockAlign = U16(_chunk + 12);
  if (_size >= 16) f.wBitsPerSample = U16(_chunk + 14);
  if (_size >= 18) f.cbSize = U16(_chunk + 16);
  return f;
}

struct wave_chunks_t {
  const uint8_t* format;
  uint32_t format_size;
  const uint8_t* data;
  uint32_t data_size;
};

bool FindChunks(const ifs_file_c& _file, wave_chunks_t* _chunks) {
  return IsRiffWave(_file) &&
         FindWaveChunks(_file, &_chunks->format, &_chunks->format_size, &_chunks->data, &_chunks->data_size);
}

}  // namespace

WAVEFORMATEX MakeWaveFormat(uint32_t _channels, uint32_t _samples_per_second, uint32_t _bits) {
  WAVEFORMATEX f{};
  f.wFormatTag = WAVE_FORMAT_PCM;
  f.nChannels = WORD(_channels);
  f.nSamplesPerSec = _samples_per_second;
  f.nBlockAlign = WORD(_bits / 8 * _channels);
  // Uses the block align after its cut to 16 bits, so the two fields agree.
  f.nAvgBytesPerSec = f.nBlockAlign * _samples_per_second;
  f.wBitsPerSample = WORD(_bits);
  f.cbSize = 0;
  return f;
}

bool IsRiffWave(const ifs_file_c& _file) {
  if (!_file.GetData() || Remaining(_file) < 12) return false;
  const uint8_t* p = Start(_file);
  return std::memcmp(p, "RIFF", 4) == 0 && std::memcmp(p + 8, "WAVE", 4) == 0;
}

bool FindWaveChunks(const ifs_file_c& _file, const uint8_t** _format, uint32_t* _format_size, const uint8_t** _data,
                    uint32_t* _data_size) {
  *_format = nullptr;
  *_format_size = 0;
  *_data = nullptr;
  *_data_size = 0;
  if (!_file.GetData() || Remaining(_file) < 12) return false;
  const uint8_t* base = Start(_file);
  // The sum is made in 64 bits, because a claimed size near 4 GiB plus 8 would wrap to a small
  // number and pass the next check.
  const uint64_t riff_end = 8 + uint64_t(U32(base + 4));
  if (riff_end > Remaining(_file) || riff_end <= 12) return false;
  for (uint64_t at = 12;;) {
    if (at + 8 > riff_end) return false;  // a chunk header must lie within the RIFF chunk
    const uint8_t* header = base + at;
    const uint32_t size = U32(header + 4);
    const uint64_t start = at + 8;
    // The check above guarantees start <= riff_end, so the subtraction cannot wrap. A chunk that
    // claims 200 bytes with 100 left gives 100.
    const uint32_t present = uint32_t(std::min<uint64_t>(size, riff_end - start));
    if (std::memcmp(header, "fmt ", 4) == 0 && !*_format) {
      // A format chunk that is too short ends the search; a later, valid one is not tried.
      if (size < 14 || present < 14) return false;
      *_format = base + start;
      *_format_size = present;
      // Reached when the data came before the format. If that data was empty, the walk goes on and
      // a later data chunk may replace it.
      if (*_data && *_data_size) return true;
    } else if (std::memcmp(header, "data", 4) == 0 && (!*_data || !*_data_size)) {
      *_data = base + start;
      *_data_size = present;
      // With the format known, even an empty data chunk ends the search, with size 0.
      if (*_format) return true;
    }
    // Steps by the claimed size, not the bytes present, and adds the pad byte of odd chunks: 9
    // bytes take up 10. In 64 bits even the largest size moves forward, so the loop must end.
    at = start + size + (size & 1);
    if (at >= riff_end) return false;
  }
}

wave_on_disk_c::wave_on_disk_c(const char* _name) : path_(GetFullPath(_name)) {
  directory_cache_c cleared;  // the full path is used as it is
  ifs_file_c file(path_.GetData());
  // This check is made apart from the chunk search so that a foreign file and a malformed wave get
  // different causes.
  if (!IsRiffWave(file)) throw file_error_c(path_.GetData(), file_error_c::unknown_format, "Unknown file format");
  wave_chunks_t chunks;
  if (!FindWaveChunks(file, &chunks.format, &chunks.format_size, &chunks.data, &chunks.data_size))
    throw file_error_c(path_.GetData(), file_error_c::invalid_data, "Invalid file data");
  format_ = ReadFormat(chunks.format, chunks.format_size);
  size_ = chunks.data_size;
}

uint32_t wave_on_disk_c::Read(void* _buffer, uint32_t _bytes) {
  try {
    directory_cache_c cleared;
    ifs_file_c file(path_.GetData());
    wave_chunks_t chunks;
    if (!FindChunks(file, &chunks)) return 0;
    const uint32_t n = std::min(chunks.data_size, _bytes);
    // With nothing to copy the buffer is not touched.
    if (n) std::memcpy(_buffer, chunks.data, n);
    return n;
  } catch (const file_error_c&) {
    return 0;
  }
}
