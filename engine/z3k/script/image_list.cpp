/*
 * Turns a text file into a list of full image paths.
 */
#include "z3k/script/image_list.h"

#include "core/file_path.h"
#include "core/text_istream.h"

std::vector<string_c> ReadImageList(const char* _path) {
  text_istream_c stream(_path);
  std::vector<string_c> names;
  std::string line;
  while (GetLine(stream, line)) {
    const size_t first = line.find_first_not_of(" \t");
    if (first == std::string::npos) continue;
    const size_t last = line.find_last_not_of(" \t");
    // Both ends are kept, hence the + 1: "  a.tga " has first 2, last 6 and length 5.
    names.push_back(GetFullPath(line.substr(first, last - first + 1).c_str()));
  }
  return names;
}
