// PNG images through libpng: the signature probe, the reader and the writer.
// libpng's errors come back as file_error_c (cause 12, the file's name, libpng's text).
#pragma once

class ifs_file_c;
class ofs_file_c;
class image_c;

// True when the bytes at the read position (at most 8) match the PNG signature; an input with nothing left
// counts as a match. Consumes nothing.
bool IsPngFile(ifs_file_c& _file);
// Replaces the image with the decoded PNG: grayscale, bgr (with a fourth byte) or bgra, 8 bits per sample.
void ReadPng(image_c& _image, ifs_file_c& _file);
// Writes the image as an 8-bit grey, RGB or RGBA PNG; an invalid image writes nothing.
void WritePng(const image_c& _image, ofs_file_c& _file);
