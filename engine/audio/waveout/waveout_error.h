// The exception of the waveOut back end, with the device's error text or no message.
#pragma once

#include <stdexcept>
#include <string>

#include "win32/time_api.h"

class waveout_error_c : public std::runtime_error {
 public:
  explicit waveout_error_c(const std::string& _message = std::string()) : std::runtime_error(_message) {}

  const char* GetMessage() const { return what(); }
  // The form written to logs.
  std::string Printed() const;
};

// Nothing for MMSYSERR_NOERROR; else waveout_error_c with the error's text, std::bad_alloc when the text call
// runs out of memory, or waveout_error_c without a message when it fails otherwise.
void CheckWaveOutResult(MMRESULT _result);
