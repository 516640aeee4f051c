// Image list files: the frames of an animated map, one image file name a line.
#pragma once

#include <vector>

#include "core/string.h"

// The names of the file at _path (read through the file layer), in file order: blanks and tabs around each line are
// removed, empty lines skipped, and every name resolved with GetFullPath. Reading stops at a line longer than 1023
// characters. Throws file_error_c when the file cannot be read.
std::vector<string_c> ReadImageList(const char* _path);
