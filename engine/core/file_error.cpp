/*
 * Builds the exception for file failures: the text is the caller's message or, failing that, the
 * table entry for the cause, and the stream operator prints it with path and cause.
 */
#include "core/file_error.h"

#include <ostream>

namespace {

// Indexed by cause number, so the order must match the cause values: 2 is a missing file, 9 a full
// disk.
const char* const k_cause_texts[file_error_c::k_cause_count] = {
    "Unspecified error",      "File already exists", "File does not exist", "Too many open files",    "Access denied",
    "Invalid path",           "Invalid file handle", "Invalid file offset", "Directory is not empty", "Disk full",
    "Unexpected end of file", "Unknown file format", "Invalid file data",
};

const char* MessageFor(int _cause, const char* _message) {
  return _message && *_message ? _message : file_error_c::CauseText(_cause);
}

}  // namespace

const char* file_error_c::CauseText(int _cause) {
  // A cause outside the table, such as -1, reads as entry 0.
  return k_cause_texts[_cause >= 0 && _cause < k_cause_count ? _cause : 0];
}

file_error_c::file_error_c(const char* _path, int _cause, const char* _message)
    : std::runtime_error(MessageFor(_cause, _message)), path_(_path), cause_(_cause) {}

file_error_c::~file_error_c() = default;

std::ostream& operator<<(std::ostream& _stream, const file_error_c& _error) {
  string_c line("file_error_c: path=\"%s\" cause=%d message=\"%s\"\n", _error.GetPath().GetData(),
                static_cast<int>(_error.GetCause()), _error.what());
  return _stream << line;
}
