// What the ASCII export importer's readers share.
#pragma once

#include <strings.h>

// Names from a fixed set ("Bitmap", "Omni", "Off" and the like) match without regard to letter case.
inline bool SameText(const char* _a, const char* _b) { return strcasecmp(_a, _b) == 0; }
