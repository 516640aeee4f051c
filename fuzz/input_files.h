// A set of files in one fuzz input: the text up to the first "\n---" is "main", and every "\n---name\n" starts the
// file of that name; other names are missing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>

#include "core/file_error.h"
#include "core/file_loader.h"

class input_files_c : public file_loader_c {
 public:
  input_files_c(const char* _data, size_t _size) {
    const std::string input(_data, _size);
    std::string name = "main";
    size_t begin = 0;
    while (true) {
      const size_t mark = input.find("\n---", begin);
      files_[name] = input.substr(begin, mark == std::string::npos ? std::string::npos : mark - begin);
      if (mark == std::string::npos) break;
      const size_t name_end = input.find('\n', mark + 4);
      name = input.substr(mark + 4, name_end == std::string::npos ? std::string::npos : name_end - mark - 4);
      if (name_end == std::string::npos) break;
      begin = name_end + 1;
    }
  }
  uint32_t GetSize(const char* _path) override { return static_cast<uint32_t>(Find(_path).size()); }
  uint32_t Load(const char* _path, void* _buffer, uint32_t _buffer_size) override {
    const std::string& file = Find(_path);
    if (file.size() > _buffer_size) throw file_error_c(_path, 0);
    std::memcpy(_buffer, file.data(), file.size());
    return static_cast<uint32_t>(file.size());
  }

 private:
  const std::string& Find(const char* _path) const {
    auto it = files_.find(_path);
    if (it == files_.end()) throw file_error_c(_path, 2);
    return it->second;
  }
  std::map<std::string, std::string> files_;
};
