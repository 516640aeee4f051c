// Layer III: until its decoder is in place, each unit reads its frames and leaves silent subband samples.
#include "audio/mpeg/mpeg_audio_decoder.h"

void mpeg_audio_decoder_c::SetFrameGeometryLayer3() {}

void mpeg_audio_decoder_c::PrimeLayer3(int) {}

void mpeg_audio_decoder_c::SetLineEqualizer(const float*) {}

void mpeg_audio_decoder_c::DecodeLayer3Unit() {
  if (header_.version != 0) ParseMpegFrameHeader(false);
  ZeroSlots(0, k_slots);
}
