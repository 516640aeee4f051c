// Helpers shared by the image library's files and its tests, not part of its interface.
#pragma once

#include "image/image.h"

// The type of a file-name ending (".bmp", ".psd", ".png", ".jpg", ".jpeg", ".dds", ignoring case); none for others.
image_base_c::type_e TypeOfEnding(const char* _ending);
