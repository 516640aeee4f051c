// Photoshop documents: the merged image, a single-layer writer and the layered reader.
#pragma once

#include "image/image.h"

class ifs_file_c;
class ofs_file_c;
class layered_image_c;

// True when the next aligned 4-byte item holds "8BPS"; consumes nothing.
bool IsPsdFile(const ifs_file_c& _file);
// Replaces the image with the document's merged image; the image is empty after a failure.
void ReadPsd(image_c& _image, ifs_file_c& _file);
// Writes the image as a single-layer document at the output's position; an invalid image writes nothing.
void WritePsd(const image_c& _image, ofs_file_c& _file);
// Replaces the layered image with the document's size and layers; returns image_base_c::psd.
image_base_c::type_e LoadImageLayers(layered_image_c& _layers, ifs_file_c& _file);
image_base_c::type_e LoadImageLayers(layered_image_c& _layers, const char* _path);
