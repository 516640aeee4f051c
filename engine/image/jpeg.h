// JPEG images through libjpeg: the reader, the writer, and the error, source and destination managers that
// connect the library to the memory files. The library's errors come back as file_error_c (cause 12).
#pragma once

class ifs_file_c;
class ofs_file_c;
class image_c;

struct jpeg_common_struct;
struct jpeg_decompress_struct;
struct jpeg_compress_struct;

// Replaces the image with the decoded JPEG: grayscale or bgr (fourth byte 0).
void ReadJpeg(image_c& _image, ifs_file_c& _file);
// Writes the image as a grey or RGB JPEG at the library's default quality (75); an invalid image writes nothing.
void WriteJpeg(const image_c& _image, ofs_file_c& _file);

// Error exit of the library: formats the pending message into the error manager and jumps back to the reader
// or writer that set it up, which throws. Never returns to the library.
void JpegErrorExit(jpeg_common_struct* _info);
// The whole rest of the input file is the one buffer; the read position moves past the consumed bytes at the end.
void JpegSetSource(jpeg_decompress_struct* _info, ifs_file_c& _file);
// Output through a 4096-byte heap buffer written to the file's position.
void JpegSetDestination(jpeg_compress_struct* _info, ofs_file_c& _file);
