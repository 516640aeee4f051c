#include "image/jpeg.h"

#include "image/image.h"

void ReadJpeg(image_c& _image, ifs_file_c&) { _image.Release(); }
void WriteJpeg(const image_c&, ofs_file_c&) {}
void JpegErrorExit(jpeg_common_struct*) {}
void JpegSetSource(jpeg_decompress_struct*, ifs_file_c&) {}
void JpegSetDestination(jpeg_compress_struct*, ofs_file_c&) {}
