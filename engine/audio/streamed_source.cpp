/*
 * Fills a Read from ReadData and, for a looping stream, seeks back to the loop start as often as
 * it takes to fill the caller's buffer.
 */
#include "audio/streamed_source.h"

streamed_source_c::streamed_source_c(sound_system_c* _system, const char* _name, uint32_t _flags)
    : sound_source_c(_system, _flags), file_(_name) {}

streamed_source_c::streamed_source_c(const streamed_source_c& _other)
    : sound_source_c(_other), file_(_other.file_, true), loop_start_(_other.loop_start_), looping_(_other.looping_) {}

uint32_t streamed_source_c::Read(void* _buffer, uint32_t _bytes) {
  uint8_t* out = static_cast<uint8_t*>(_buffer);
  uint32_t n = ReadData(out, _bytes);
  // With 100 bytes asked for and 30 left before the end, n is 30 here and the pass after the seek
  // asks for 70.
  while (looping_ && n < _bytes) {
    if (!Seek(loop_start_)) break;
    const uint32_t more = ReadData(out + n, _bytes - n);
    if (!more) break;  // a stream that yields nothing after its loop start would loop for ever
    n += more;
  }
  return n;
}

bool streamed_source_c::SetLoopStart(float _seconds) {
  // NaN fails the comparison, so it becomes 0 just as a negative time does.
  loop_start_ = _seconds > 0.0f ? _seconds : 0.0f;
  return true;
}

bool streamed_source_c::SetLooping(bool _looping) {
  looping_ = _looping;
  return true;
}
