// Windows bitmap files: 1 to 32 bits per pixel, uncompressed, RLE8, RLE4 and bit fields, with the 40-byte info
// header or any of its larger versions; written in one fixed layout per pixel format.
#pragma once

#include "core/ifs_file.h"
#include "core/ofs_file.h"
#include "image/image.h"

// At least 14 bytes remain and the next aligned 2-byte item is "BM"; consumes nothing.
bool IsBmpFile(const ifs_file_c& _file);
// Replaces the image with the bitmap at the read position and moves past it; file_error_c causes 10, 11, 12.
void ReadBmp(image_c& _image, ifs_file_c& _file);
// Writes the image as a bitmap at the output's position; an invalid image writes nothing.
void WriteBmp(const image_c& _image, ofs_file_c& _file);
