// What the ASCII export importer's readers share.
#pragma once

#include <strings.h>

#include <cstring>
#include <string_view>

// Names from a fixed set ("Bitmap", "Omni", "Off" and the like) match without regard to letter case.
inline bool SameText(std::string_view _a, const char* _b) {
  return _a.size() == std::strlen(_b) && strncasecmp(_a.data(), _b, _a.size()) == 0;
}
