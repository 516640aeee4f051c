/*
 * Turns waveOut result codes into exceptions: the API is asked for the failing code's text, and
 * how that second call ends decides which exception is thrown.
 */
#include "audio/waveout/waveout_error.h"

#include <new>

#include "audio/waveout.h"

std::string waveout_error_c::Printed() const {
  const std::string message = what();
  return message.empty() ? "waveout_error_c\n" : "waveout_error_c: message=\"" + message + "\"\n";
}

void CheckWaveOutResult(MMRESULT _result) {
  if (_result == MMSYSERR_NOERROR) return;
  char text[256] = {};
  const MMRESULT answer = waveOutGetErrorTextA(_result, text, sizeof(text));
  if (answer == MMSYSERR_NOERROR) throw waveout_error_c(text);
  if (answer == MMSYSERR_NOMEM) throw std::bad_alloc();
  throw waveout_error_c();
}
