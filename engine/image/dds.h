// DirectDraw Surface files: "DDS ", a 124-byte little-endian header, then the levels of every face.
#pragma once

#include "image/image.h"

class ifs_file_c;
class ofs_file_c;
class texture_image_c;

// At least 128 bytes remain and the next aligned 4-byte value is "DDS "; consumes nothing.
bool IsDdsFile(const ifs_file_c& _file);

// Reads and checks the magic and the header; throws file_error_c (causes 10, 11, 12) named after the input.
void ReadDdsHeader(ifs_file_c& _file, int& _width, int& _height, format_e& _format, int& _bit_count, bool& _mipmapped,
                   bool& _cubic);
// One level's pixels into an image already created with the level's size and format; advances the file.
void ReadDdsLevel(image_c& _image, ifs_file_c& _file, int _bit_count);
// Level 0 of a file that is not a cube; the image is released on failure.
void ReadDds(image_c& _image, ifs_file_c& _file);
// Every level of every face; the texture is released on failure.
void ReadDdsTexture(texture_image_c& _texture, ifs_file_c& _file);

// The magic and the header describing _image as level 0.
void WriteDdsHeader(const image_c& _image, ofs_file_c& _file, int _levels, bool _cubic);
// Appends one level's pixels, rows padded to 4 bytes.
void WriteDdsLevel(const image_c& _image, ofs_file_c& _file);
