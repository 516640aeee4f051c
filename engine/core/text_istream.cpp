/*
 * Copies a loaded file into a buffer of its own, leaving out carriage returns and 0 bytes, and
 * hands that buffer to the base stream as its whole read area. Since the text is copied, the file
 * object is not needed after construction. The GetLine overloads share one bounded reader and
 * differ only in the string they fill.
 */
#include "core/text_istream.h"

#include <cstring>

#include "core/ifs_file.h"
#include "core/mbstring.h"

void text_istream_c::buffer_c::Take(std::vector<char>& _text) {
  text_.swap(_text);
  char* start = text_.data();
  // The stored 0 terminator is not part of the stream.
  setg(start, start, start + (text_.empty() ? 0 : text_.size() - 1));
}

text_istream_c::text_istream_c(const char* _path) : std::istream(nullptr) {
  // The base is constructed before buffer_, so it starts without a buffer; attaching one here also
  // clears the bad state that the null buffer set.
  rdbuf(&buffer_);
  ifs_file_c file(_path);
  Build(file);
}

text_istream_c::text_istream_c(const ifs_file_c& _file) : std::istream(nullptr) {
  rdbuf(&buffer_);
  Build(_file);
}

text_istream_c::~text_istream_c() = default;

void text_istream_c::Build(const ifs_file_c& _file) {
  const size_t size = _file.GetSize();
  const uint8_t* data = _file.GetData();
  std::vector<char> text(size + 1);
  char* out = text.data();
  // Most text has neither byte: one copy. Otherwise every byte is written and only the kept ones advance.
  if (size && !std::memchr(data, 13, size) && !std::memchr(data, 0, size)) {
    std::memcpy(out, data, size);
    out += size;
  } else {
    for (size_t i = 0; i < size; ++i) {
      *out = static_cast<char>(data[i]);
      // Adds 0 or 1, so a dropped byte is overwritten by the next: "a\r\nb" ends as "a\nb".
      out += data[i] != 13 && data[i] != 0;
    }
  }
  *out++ = 0;
  text.resize(static_cast<size_t>(out - text.data()));
  buffer_.Take(text);
}

namespace {

bool ReadLine(std::istream& _stream, std::string* _line, char _delimiter) {
  char buffer[1024];
  _stream.getline(buffer, sizeof buffer, _delimiter);
  // An empty line is not a failure, because its delimiter was extracted.
  if (_stream.fail() || _stream.bad()) {
    _line->clear();
    return false;
  }
  _line->assign(buffer);
  return true;
}

}  // namespace

std::istream& GetLine(std::istream& _stream, string_c& _line, char _delimiter) {
  std::string line;
  ReadLine(_stream, &line, _delimiter);
  _line.Assign(line.data(), static_cast<uint32_t>(line.size()));
  return _stream;
}

std::istream& GetLine(std::istream& _stream, mbstring_c& _line, char _delimiter) {
  std::string line;
  ReadLine(_stream, &line, _delimiter);
  _line.Assign(line.data(), static_cast<uint32_t>(line.size()));
  return _stream;
}

std::istream& GetLine(std::istream& _stream, std::string& _line, char _delimiter) {
  ReadLine(_stream, &_line, _delimiter);
  return _stream;
}
