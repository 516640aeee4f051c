// Names the importers derive from paths. Only '\\' separates folders: the file layer turns '/' into it.
#pragma once

#include "core/string.h"

// The text after the last '\\', cut before the last '.' of what is left; a path without them comes back whole.
string_c GetBaseName(const char* _path);
