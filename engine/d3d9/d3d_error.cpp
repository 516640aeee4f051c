/*
 * Turns a cause number into one of five fixed texts, text 0 standing in for a number outside 0 to
 * 4, and writes an error as one line.
 */
#include "d3d9/d3d_error.h"

const char* d3d_error_c::Message(int32_t _cause) {
  static const char* const k_messages[] = {"Unspecified error", "Could not create device", "Could not reset device",
                                           "Could not change display mode", "Could not change window size"};
  return _cause >= 0 && _cause < 5 ? k_messages[_cause] : k_messages[0];
}

std::ostream& operator<<(std::ostream& _stream, const d3d_error_c& _error) {
  return _stream << "d3d_error_c: cause=" << _error.GetCause() << " message=\"" << _error.what() << "\"\n";
}
