// A character input stream over a loaded text file: carriage returns and 0 bytes are dropped.
#pragma once

#include "core/string.h"

#include <istream>
#include <streambuf>
#include <string>
#include <string_view>
#include <vector>

class ifs_file_c;
class mbstring_c;

class text_istream_c : public std::istream {
 public:
  // Loads the file through the current loader (file_error_c when it cannot).
  explicit text_istream_c(const char* _path);
  // Takes the whole contents of an already loaded file, from its start.
  explicit text_istream_c(const ifs_file_c& _file);
  ~text_istream_c() override;

  // The characters not extracted yet, for readers that scan them in place; valid while the stream lives.
  std::string_view Unread() const { return buffer_.Unread(); }

 private:
  class buffer_c : public std::streambuf {
   public:
    void Take(std::vector<char>& _text);
    std::string_view Unread() const { return std::string_view(gptr(), static_cast<size_t>(egptr() - gptr())); }

   private:
    std::vector<char> text_;
  };
  void Build(const ifs_file_c& _file);

  buffer_c buffer_;
};

// One line up to the delimiter (consumed, not stored), at most 1023 characters. A longer line, or nothing left,
// leaves the stream failed and the string empty.
std::istream& GetLine(std::istream& _stream, string_c& _line, char _delimiter = '\n');
std::istream& GetLine(std::istream& _stream, mbstring_c& _line, char _delimiter = '\n');
std::istream& GetLine(std::istream& _stream, std::string& _line, char _delimiter = '\n');
